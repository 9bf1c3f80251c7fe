// Cost of the reverb: ns per stereo frame of the engine alone and through the
// processor's processBlock, at 48 kHz, on noise.
#include "PluginProcessor.h"
#include "dsp/VelquinReverb.h"
#include "dsp/reference/ReferenceReverb.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <type_traits>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// The record the processor builds for an OPENING (macro curve) and MIX 50.
vq::Params recordFor(float opening)
{
    const AdvancedValues a = VorluneProcessor::macroCurve(opening);
    vq::Params p;
    p.mix = 0.5f;
    p.size = a.size;
    p.diffusion = a.diffusion;
    p.feedback = a.feedback;
    p.modDepthMs = a.modDepthMs;
    p.modRate = a.modRate;
    p.spread = a.spread;
    p.feedbackRouting = 1.0f;
    p.loopDelayMs = 350.0f;
    p.drive = 2.0f;
    p.lowDiffusion = std::max(0.0f, 1.0f - p.feedback / 0.4f);
    return p;
}

template <typename Engine>
void engine(benchmark::State& state)
{
    Engine reverb;
    if constexpr (std::is_same_v<Engine, vq::VelquinReverb>)
    {
        const auto unit = static_cast<vq::VelquinReverb::VectorUnit>(state.range(1));
        if (! vq::VelquinReverb::isAvailable(unit))
        {
            state.SkipWithError("this CPU lacks the vector unit");
            return;
        }
        reverb.useVectorUnit(unit);
    }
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
BENCHMARK_TEMPLATE(engine, vq::reference::ReferenceReverb)->Name("reference")->Arg(35)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(engine, vq::VelquinReverb)
    ->Name("engine")
    ->ArgsProduct({ { 35, 100 }, { 0, 1, 2 } })
    ->Unit(benchmark::kMicrosecond);

// The goal's figure: reference and product engine alternate block by block
// in one loop, so both see the same machine state; the counters give each
// one's ns per stereo frame and their ratio (arguments: OPENING, unit,
// block size).
void speedup(benchmark::State& state)
{
    vq::reference::ReferenceReverb reference;
    vq::VelquinReverb fast;
    const auto unit = static_cast<vq::VelquinReverb::VectorUnit>(state.range(1));
    if (! vq::VelquinReverb::isAvailable(unit))
    {
        state.SkipWithError("this CPU lacks the vector unit");
        return;
    }
    fast.useVectorUnit(unit);
    const vq::Params p = recordFor(static_cast<float>(state.range(0)));
    reference.setParams(p);
    fast.setParams(p);
    reference.prepare(kRate);
    fast.prepare(kRate);
    const int block = static_cast<int>(state.range(2));
    const auto inL = noise(block, 1), inR = noise(block, 2);
    std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
    using Clock = std::chrono::steady_clock;
    Clock::duration inReference {}, inFast {};
    for (auto _ : state)
    {
        l = inL;
        r = inR;
        auto t0 = Clock::now();
        reference.setParams(p);
        reference.process(l.data(), r.data(), block);
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(l.data());
        l = inL;
        r = inR;
        auto t2 = Clock::now();
        fast.setParams(p);
        fast.process(l.data(), r.data(), block);
        auto t3 = Clock::now();
        benchmark::DoNotOptimize(l.data());
        inReference += t1 - t0;
        inFast += t3 - t2;
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    const double refNs = std::chrono::duration<double, std::nano>(inReference).count() / frames;
    const double fastNs = std::chrono::duration<double, std::nano>(inFast).count() / frames;
    state.counters["reference_ns/frame"] = refNs;
    state.counters["engine_ns/frame"] = fastNs;
    state.counters["ratio"] = refNs / fastNs;
}
BENCHMARK(speedup)
    ->ArgsProduct({ { 35, 100 }, { 0, 1, 2 }, { kBlock } })
    ->ArgsProduct({ { 35 }, { 1, 2 }, { 64, 128 } }) // the small blocks some hosts use
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// A tail decaying into silence must cost no more than audio: denormals are
// flushed (as processBlock does), so the recursion never slows down. One
// engine renders noise, the other a tail two minutes into silence, block by
// block in one loop; the counters give both and their ratio.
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
    auto l = inL, r = inR;
    tail.process(l.data(), r.data(), kBlock);
    std::vector<float> zl(kBlock), zr(kBlock);
    for (int i = 0; i < int(kRate * 120.0) / kBlock; ++i)
    {
        std::fill(zl.begin(), zl.end(), 0.0f);
        std::fill(zr.begin(), zr.end(), 0.0f);
        tail.setParams(p);
        tail.process(zl.data(), zr.data(), kBlock);
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration inAudio {}, inTail {};
    for (auto _ : state)
    {
        l = inL;
        r = inR;
        auto t0 = Clock::now();
        audio.setParams(p);
        audio.process(l.data(), r.data(), kBlock);
        auto t1 = Clock::now();
        std::fill(zl.begin(), zl.end(), 0.0f);
        std::fill(zr.begin(), zr.end(), 0.0f);
        auto t2 = Clock::now();
        tail.setParams(p);
        tail.process(zl.data(), zr.data(), kBlock);
        auto t3 = Clock::now();
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(zl.data());
        inAudio += t1 - t0;
        inTail += t3 - t2;
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    const double audioNs = std::chrono::duration<double, std::nano>(inAudio).count() / frames;
    const double tailNs = std::chrono::duration<double, std::nano>(inTail).count() / frames;
    state.counters["audio_ns/frame"] = audioNs;
    state.counters["tail_ns/frame"] = tailNs;
    state.counters["tail/audio"] = tailNs / audioNs;
}
BENCHMARK(silentTail)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
} // namespace

BENCHMARK_MAIN();
