// Cost of the reverb: ns per stereo frame of the engine alone and through the
// processor's processBlock, at 48 kHz, on noise.
#include "PluginProcessor.h"
#include "dsp/ScratchPool.h"
#include "dsp/VelquinReverb.h"
#include "reference/ReferenceReverb.h"
#include "support/Noise.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::vector<float> noise(int n, unsigned seed) { return vorlune::test::noise(static_cast<size_t>(n), seed); }

// The record the processor builds for an OPENING (macro curve) and MIX 50.
vq::Params recordFor(float opening) { return vorlune::macro::engineParams(0.5f, vorlune::macro::curve(opening)); }

// Sets the vector unit numbered by a benchmark argument (0 baseline x86-64,
// 1 AVX2, 2 AVX-512); false, with the run marked skipped, where the CPU lacks it.
bool useUnit(benchmark::State& state, vq::VelquinReverb& reverb, std::int64_t number)
{
    const auto unit = static_cast<vq::VelquinReverb::VectorUnit>(number);
    if (! vq::VelquinReverb::isAvailable(unit))
    {
        state.SkipWithError("this CPU lacks the vector unit");
        return false;
    }
    reverb.useVectorUnit(unit);
    return true;
}

// Runs first() and second() (each renders one block of `block` frames)
// alternately in the benchmark loop, timing each, so that both see the same
// machine state; reports each one's ns per frame and second/first.
template <typename First, typename Second>
void alternate(benchmark::State& state, int block, First&& first, Second&& second, const char* firstName,
               const char* secondName, const char* ratioName)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration inFirst {}, inSecond {};
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        first();
        const auto t1 = Clock::now();
        second();
        const auto t2 = Clock::now();
        inFirst += t1 - t0;
        inSecond += t2 - t1;
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    const double firstNs = std::chrono::duration<double, std::nano>(inFirst).count() / frames;
    const double secondNs = std::chrono::duration<double, std::nano>(inSecond).count() / frames;
    state.counters[firstName] = firstNs;
    state.counters[secondName] = secondNs;
    state.counters[ratioName] = secondNs / firstNs;
}

template <typename Engine>
void engine(benchmark::State& state)
{
    Engine reverb;
    if constexpr (std::is_same_v<Engine, vq::VelquinReverb>)
        if (! useUnit(state, reverb, state.range(1)))
            return;
    const vq::Params p = recordFor(static_cast<float>(state.range(0)));
    reverb.setParams(p);
    reverb.prepare(kRate);
    const auto inL = noise(kBlock, 1), inR = noise(kBlock, 2);
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state)
    {
        l = inL;
        r = inR;
        reverb.setParams(p);
        reverb.process(l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ns/frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Side by side in one run: the reference per-sample engine and the product's.
// Arguments: OPENING, and for the product's engine the vector unit (0
// baseline x86-64, 1 AVX2, 2 AVX-512).
BENCHMARK_TEMPLATE(engine, vq::reference::ReferenceReverb)
    ->Name("reference")
    ->Arg(35)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(engine, vq::VelquinReverb)
    ->Name("engine")
    ->ArgsProduct({ { 35, 100 }, { 0, 1, 2 } })
    ->Unit(benchmark::kMicrosecond);

// The speedup: reference and product engine alternate block by block
// in one loop, so both see the same machine state; the counters give each
// one's ns per stereo frame and their ratio (arguments: OPENING, unit,
// block size).
void compare(benchmark::State& state, const vq::Params& p, std::int64_t unit, int block)
{
    vq::reference::ReferenceReverb reference;
    vq::VelquinReverb fast;
    if (! useUnit(state, fast, unit))
        return;
    reference.setParams(p);
    fast.setParams(p);
    reference.prepare(kRate);
    fast.prepare(kRate);
    const auto inL = noise(block, 1), inR = noise(block, 2);
    std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
    const auto render = [&](auto& reverb) {
        std::copy(inL.begin(), inL.end(), l.begin());
        std::copy(inR.begin(), inR.end(), r.begin());
        reverb.setParams(p);
        reverb.process(l.data(), r.data(), block);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    };
    // (The counter "ratio" is the reference's time over the engine's.)
    alternate(
        state, block, [&] { render(fast); }, [&] { render(reference); }, "engine_ns/frame", "reference_ns/frame",
        "ratio");
}

void speedup(benchmark::State& state)
{
    compare(state, recordFor(static_cast<float>(state.range(0))), state.range(1), static_cast<int>(state.range(2)));
}
BENCHMARK(speedup)
    ->ArgsProduct({ { 35, 100 }, { 0, 1, 2 }, { kBlock } })
    ->ArgsProduct({ { 35 }, { 1, 2 }, { 64, 128 } }) // the small blocks some hosts use
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Small host blocks against 512-frame blocks: the same 512 frames of noise
// rendered by two instances alternating in one loop, one in blocks of the
// small size, the other in one block; the counters give both costs per frame
// and their ratio, the fixed cost of a block made visible. part(small, left,
// right, n) renders n frames through the small-block instance (small) or the
// other.
template <typename Part>
void againstWholeBlocks(benchmark::State& state, int block, Part&& part)
{
    const auto inL = noise(kBlock, 1), inR = noise(kBlock, 2);
    std::vector<float> l(kBlock), r(kBlock);
    const auto render = [&](bool small, int size) {
        std::copy(inL.begin(), inL.end(), l.begin());
        std::copy(inR.begin(), inR.end(), r.begin());
        for (int at = 0; at < kBlock; at += size)
            part(small, l.data() + at, r.data() + at, std::min(size, kBlock - at));
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    };
    alternate(
        state, kBlock, [&] { render(false, kBlock); }, [&] { render(true, block); }, "512_ns/frame", "small_ns/frame",
        "small/512");
}

// The engine (arguments: unit, small block size). Goal at 64 frames: at
// most 1.10.
void smallBlocks(benchmark::State& state)
{
    const vq::Params p = recordFor(35.0f);
    vq::VelquinReverb small, whole;
    for (vq::VelquinReverb* reverb : { &small, &whole })
    {
        if (! useUnit(state, *reverb, state.range(0)))
            return;
        reverb->setParams(p);
        reverb->prepare(kRate);
    }
    againstWholeBlocks(state, static_cast<int>(state.range(1)), [&](bool isSmall, float* l, float* r, int n) {
        vq::VelquinReverb& reverb = isSmall ? small : whole;
        reverb.setParams(p);
        reverb.process(l, r, n);
    });
}
BENCHMARK(smallBlocks)->ArgsProduct({ { 1, 2 }, { 1, 8, 32, 64, 128 } })->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The smallest rooms (advanced Size 0 to 10 %, argument 2), where the tank's
// shortest delays are a few dozen samples (argument 1: the unit).
void smallRoom(benchmark::State& state)
{
    vq::Params p = recordFor(35.0f);
    p.size = static_cast<float>(state.range(1)) * 0.01f;
    compare(state, p, state.range(0), kBlock);
}
BENCHMARK(smallRoom)->ArgsProduct({ { 1, 2 }, { 0, 2, 5, 10 } })->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Silence: one engine renders noise, the other a tail two minutes into
// silence, block by block in one loop; the counters give both and their
// ratio. By then the tail has died and the engine sleeps (a few per cent of
// audio); before that, denormals are flushed (as processBlock does), so a
// decaying tail never costs more than audio.
void silentTail(benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const vq::Params p = recordFor(35.0f);
    vq::VelquinReverb audio, tail;
    for (vq::VelquinReverb* reverb : { &audio, &tail })
    {
        reverb->setParams(p);
        reverb->prepare(kRate);
    }
    const auto inL = noise(kBlock, 1), inR = noise(kBlock, 2);
    std::vector<float> l = inL, r = inR;
    const auto render = [&](vq::VelquinReverb& reverb, bool silent) {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        if (! silent)
        {
            std::copy(inL.begin(), inL.end(), l.begin());
            std::copy(inR.begin(), inR.end(), r.begin());
        }
        reverb.setParams(p);
        reverb.process(l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize(l.data());
    };
    render(tail, false);
    for (int i = 0; i < int(kRate * 120.0) / kBlock; ++i)
        render(tail, true);
    alternate(
        state, kBlock, [&] { render(audio, false); }, [&] { render(tail, true); }, "audio_ns/frame", "tail_ns/frame",
        "tail/audio");
}
BENCHMARK(silentTail)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Many instances on one audio thread, one after another per block, as a
// session with a reverb on many tracks runs them, against one instance
// alone. The two alternate in phases of kPhase blocks in one loop, so that
// both see the same machine state, and the first kWarm blocks of each phase
// are not timed: "alone" is one engine that has the caches to itself, as a
// session with one reverb gives it. The counters give the cost per frame of
// the one, of each of the N, and the ratio (goal: at most 1.25). Arguments:
// N, block size, scratch (1: shared, as the product runs; 0: every frame of
// the shared pool held elsewhere, so that each engine uses a frame of its
// own, as engines did before they shared one).
void instances(benchmark::State& state)
{
    constexpr int kPhase = 16, kWarm = 3;
    const auto count = static_cast<size_t>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const bool shared = state.range(2) != 0;
    const vq::Params p = recordFor(35.0f);
    struct Track
    {
        vq::VelquinReverb reverb;
        std::vector<float> inL, inR, l, r;
    };
    std::vector<std::unique_ptr<Track>> tracks;
    for (size_t i = 0; i <= count; ++i) // tracks[0] plays alone
    {
        auto t = std::make_unique<Track>();
        t->reverb.setParams(p);
        t->reverb.prepare(kRate);
        t->inL = noise(block, unsigned(2 * i + 1));
        t->inR = noise(block, unsigned(2 * i + 2));
        t->l.resize(size_t(block));
        t->r.resize(size_t(block));
        tracks.push_back(std::move(t));
    }
    std::vector<vq::RunFrame*> held;
    if (! shared)
        while (auto* f = vq::ScratchPool::acquire())
            held.push_back(f);
    const auto render = [&](Track& t) {
        std::copy(t.inL.begin(), t.inL.end(), t.l.begin());
        std::copy(t.inR.begin(), t.inR.end(), t.r.begin());
        t.reverb.setParams(p);
        t.reverb.process(t.l.data(), t.r.data(), block);
        benchmark::DoNotOptimize(t.l.data());
    };
    using Clock = std::chrono::steady_clock;
    Clock::duration alone {}, together {};
    for (auto _ : state)
    {
        for (int b = 0; b < kPhase; ++b)
        {
            const auto t0 = Clock::now();
            render(*tracks[0]);
            if (b >= kWarm)
                alone += Clock::now() - t0;
        }
        for (int b = 0; b < kPhase; ++b)
        {
            const auto t0 = Clock::now();
            for (size_t i = 1; i <= count; ++i)
                render(*tracks[i]);
            if (b >= kWarm)
                together += Clock::now() - t0;
        }
    }
    for (auto* f : held)
        vq::ScratchPool::release(f);
    const double frames = static_cast<double>(state.iterations()) * (kPhase - kWarm) * block;
    const double oneNs = std::chrono::duration<double, std::nano>(alone).count() / frames;
    const double eachNs = std::chrono::duration<double, std::nano>(together).count() / frames / double(count);
    state.counters["one_ns/frame"] = oneNs;
    state.counters["each_ns/frame"] = eachNs;
    state.counters["each/one"] = eachNs / oneNs;
}
BENCHMARK(instances)->ArgsProduct({ { 4, 16 }, { 64, 256 }, { 1, 0 } })->Unit(benchmark::kMillisecond)->MinTime(2.0);

void processor(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VorluneProcessor proc;
    proc.getParameters()[0]->setValueNotifyingHost(0.35f);
    proc.prepareToPlay(kRate, kBlock);
    const auto inL = noise(kBlock, 1), inR = noise(kBlock, 2);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        buffer.copyFrom(0, 0, inL.data(), kBlock);
        buffer.copyFrom(1, 0, inR.data(), kBlock);
        proc.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.counters["ns/frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(processor)->Unit(benchmark::kMicrosecond);

// The same through the processor's processBlock (argument: small block
// size): what the processor adds to a block shows beside the engine's own
// figure (smallBlocks).
void processorSmallBlocks(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VorluneProcessor small, whole;
    for (VorluneProcessor* proc : { &small, &whole })
    {
        proc->getParameters()[0]->setValueNotifyingHost(0.35f);
        proc->prepareToPlay(kRate, kBlock);
    }
    juce::MidiBuffer midi;
    againstWholeBlocks(state, static_cast<int>(state.range(0)), [&](bool isSmall, float* l, float* r, int n) {
        float* channels[] = { l, r };
        juce::AudioBuffer<float> part(channels, 2, n);
        (isSmall ? small : whole).processBlock(part, midi);
    });
}
BENCHMARK(processorSmallBlocks)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

BENCHMARK_MAIN();
