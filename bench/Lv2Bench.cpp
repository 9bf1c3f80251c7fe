// Vorlune beside other LV2 reverbs, through the same small LV2 host:
//  1. at several host block sizes: the cost per stereo frame at 48 kHz with
//     the host's own cost (filling the input, the run call's surroundings)
//     measured alone and subtracted;
//  2. many instances, each with its own buffers, run one after another per
//     block on one thread (a session with a reverb on many tracks): the cost
//     of each at 1, 4 and 16 instances, measured in alternating phases;
//  3. silence: 16 instances whose input has been silent for a minute after
//     a one-second burst, against 16 fed noise.
// Plug-ins that are not installed are left out.
//   vorlune_lv2_bench [SECONDS]    (Debian: guitarix-lv2, dragonfly-reverb-lv2)
//
// With "fit", Vorlune (and zita-rev1 where it is installed, and Vorlune with
// OPENING sweeping its range, a new value every block) instead at blocks
// from 1 to 1024 frames, measured in alternation, round after round (the best
// round of each kept), and each one's cost fitted as a + o / block over
// blocks 32 to 1024: a per frame, o the fixed cost of every block; then the
// goals for small blocks and for OPENING moving.
//   vorlune_lv2_bench fit [SECONDS]    (SECONDS of audio per measurement, default 20)
// VORLUNE_BENCH_BESIDE=BUNDLE adds another build's Vorlune bundle to the
// fit, steady and with OPENING moving, measured in the same rounds (a
// change's before and after in one run).
#include "support/Lv2Host.h"
#include "support/Noise.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlocks[] = { 64, 128, 256, 512, 1024 };

struct Contender
{
    const char* name;
    std::string bundle; // empty: from the system's LV2 path
    std::string uri;
    const char* swept = nullptr; // a control symbol moved every block
};

// Where a swept control stands `frame` frames in: a triangle across 0 to
// 100 every 8 s, from the middle (as OPENING moving in
// vorlune_lv2_instructions).
float sweptAt(long frame)
{
    const double phase = std::fmod(double(frame) / (8.0 * kRate) + 0.25, 1.0);
    return float(100.0 * (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase));
}

// Seconds of wall time to render `frames` frames in blocks of `block`, best
// of three; with no instance, the host's loop alone. A control given as
// `swept` takes a new value every block.
double timeRun(vorlune::test::Lv2Host& host, LilvInstance* instance, int block, long frames,
               const std::vector<float>& noise, float* swept = nullptr)
{
    double best = 1e9;
    for (int round = 0; round < 3; ++round)
    {
        const auto start = std::chrono::steady_clock::now();
        size_t at = 0;
        for (long done = 0; done < frames; done += block)
        {
            for (int c = 0; c < 2; ++c)
            {
                float* x = host.input(c);
                for (int i = 0; i < block; ++i)
                    x[i] = noise[(at + size_t(i)) % noise.size()];
            }
            at += size_t(block);
            if (swept != nullptr)
                *swept = sweptAt(done);
            if (instance != nullptr)
                host.run(instance, block);
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// One instance in a host of its own, with its own buffers.
struct Track
{
    std::unique_ptr<vorlune::test::Lv2Host> host;
    LilvInstance* instance = nullptr;
};

std::vector<Track> tracks(const Contender& c, int count)
{
    std::vector<Track> made;
    for (int i = 0; i < count; ++i)
    {
        Track t { std::make_unique<vorlune::test::Lv2Host>(c.bundle, c.uri, kRate, 1024), nullptr };
        t.instance = t.host->found() ? t.host->instantiate() : nullptr;
        if (t.instance == nullptr)
            return {};
        lilv_instance_activate(t.instance);
        made.push_back(std::move(t));
    }
    return made;
}

void release(std::vector<Track>& made)
{
    for (auto& t : made)
        lilv_instance_deactivate(t.instance);
    made.clear();
}

// One block of `block` frames for the first `count` tracks, one after
// another: each track's input filled from `source` at `at` (or silence when
// source is null), then, when `run`, the instance run.
void blockRound(std::vector<Track>& made, size_t count, int block, const std::vector<float>* source, size_t at,
                bool run)
{
    for (size_t i = 0; i < count; ++i)
    {
        auto& host = *made[i].host;
        for (int c = 0; c < 2; ++c)
        {
            float* x = host.input(c);
            for (int k = 0; k < block; ++k)
                x[k] = source != nullptr ? (*source)[(at + size_t(k) + 977 * i) % source->size()] : 0.0f;
        }
        if (run)
            host.run(made[i].instance, block);
    }
}

// ns per stereo frame and instance at 1, 4 and 16 instances, host cost
// subtracted; the counts alternate in phases of 32 blocks (the first 4
// untimed) until `seconds` have passed, so that all see the same machine.
void instancesTable(const std::vector<Contender>& contenders, double seconds, const std::vector<float>& noise)
{
    constexpr int kCounts[] = { 1, 4, 16 };
    constexpr int kPhase = 32, kWarm = 4;
    std::printf("\nmany instances on one thread: ns per stereo frame and instance, host cost subtracted\n");
    std::printf("%-16s%7s%9s%9s%9s%10s%10s\n", "", "block", "x1", "x4", "x16", "x4/x1", "x16/x1");
    std::vector<std::vector<double>> table; // [contender * 2 + block index][count index]
    for (const auto& c : contenders)
        for (int block : { 64, 256 })
        {
            auto made = tracks(c, 16);
            if (made.empty())
            {
                std::printf("%-16s not installed\n", c.name);
                table.emplace_back();
                break;
            }
            using Clock = std::chrono::steady_clock;
            std::vector<double> busy(3, 0.0), host(3, 0.0);
            long phases = 0;
            size_t at = 0;
            const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
            while (Clock::now() < deadline || phases == 0)
            {
                for (size_t n = 0; n < 3; ++n)
                    for (bool run : { false, true })
                        for (int b = 0; b < kPhase; ++b)
                        {
                            const auto t0 = Clock::now();
                            blockRound(made, size_t(kCounts[n]), block, &noise, at, run);
                            if (b >= kWarm)
                                (run ? busy : host)[n] += std::chrono::duration<double>(Clock::now() - t0).count();
                            at += size_t(block);
                        }
                ++phases;
            }
            std::vector<double> each;
            for (size_t n = 0; n < 3; ++n)
                each.push_back((busy[n] - host[n]) / double(phases * (kPhase - kWarm) * block * kCounts[n]) * 1e9);
            std::printf("%-16s%7d%9.1f%9.1f%9.1f%10.2f%10.2f\n", c.name, block, each[0], each[1], each[2],
                        each[1] / each[0], each[2] / each[0]);
            std::fflush(stdout);
            table.push_back(each);
            release(made);
        }
    // Vorlune beside zita-rev1 at each count.
    if (table.size() >= 4 && ! table[0].empty() && ! table[2].empty())
        for (size_t b = 0; b < 2; ++b)
            std::printf("%-16s%7d%9.2f%9.2f%9.2f\n", "Vorlune / zita", b == 0 ? 64 : 256, table[b][0] / table[2 + b][0],
                        table[b][1] / table[2 + b][1], table[b][2] / table[2 + b][2]);
}

// 16 instances fed silence for a minute after a one-second burst, against 16
// fed noise all along: ns per frame and instance of each, and the ratio.
void silenceTable(const std::vector<Contender>& contenders, double seconds, const std::vector<float>& noise)
{
    constexpr int kBlock = 256, kCount = 16;
    std::printf("\nsilence: 16 instances, %d-sample blocks, a minute after a 1 s burst, against noise\n", kBlock);
    std::printf("%-16s%10s%10s%10s\n", "", "busy", "silent", "ratio");
    const long second = long(kRate) / kBlock;
    for (const auto& c : contenders)
    {
        auto busy = tracks(c, kCount), silent = tracks(c, kCount);
        if (busy.empty() || silent.empty())
        {
            std::printf("%-16s not installed\n", c.name);
            continue;
        }
        size_t at = 0;
        for (long b = 0; b < 61 * second; ++b, at += kBlock)
        {
            blockRound(silent, kCount, kBlock, b < second ? &noise : nullptr, at, true);
            if (b < second)
                blockRound(busy, kCount, kBlock, &noise, at, true);
        }
        using Clock = std::chrono::steady_clock;
        double inBusy = 0.0, inSilent = 0.0, inHost = 0.0;
        long rounds = 0;
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline || rounds == 0)
        {
            for (int b = 0; b < 32; ++b, at += kBlock)
            {
                auto t0 = Clock::now();
                blockRound(busy, kCount, kBlock, &noise, at, true);
                auto t1 = Clock::now();
                blockRound(silent, kCount, kBlock, nullptr, at, true);
                auto t2 = Clock::now();
                blockRound(silent, kCount, kBlock, nullptr, at, false);
                auto t3 = Clock::now();
                inBusy += std::chrono::duration<double>(t1 - t0).count();
                inSilent += std::chrono::duration<double>(t2 - t1).count();
                inHost += std::chrono::duration<double>(t3 - t2).count();
            }
            ++rounds;
        }
        const double frames = double(rounds * 32 * kBlock * kCount);
        // The host's cost of filling noise and silence is about the same.
        const double busyNs = (inBusy - inHost) / frames * 1e9, silentNs = (inSilent - inHost) / frames * 1e9;
        std::printf("%-16s%10.1f%10.1f%9.1f%%\n", c.name, busyNs, silentNs, 100.0 * silentNs / busyNs);
        std::fflush(stdout);
        release(busy);
        release(silent);
    }
}
// Vorlune first, then the others in the order the tables give them.
const std::vector<Contender>& contenders()
{
    static const std::vector<Contender> all = {
        { "Vorlune", VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI },
        { "zita-rev1", "", "http://guitarix.sourceforge.net/plugins/gx_zita_rev1_stereo#_zita_rev1_stereo" },
        { "Dragonfly Hall", "", "https://github.com/michaelwillis/dragonfly-reverb" },
        { "Dragonfly Room", "", "urn:dragonfly:room" },
    };
    return all;
}

// Noise for a quarter of every second, silence for the rest.
std::vector<float> quarterNoise()
{
    std::vector<float> noise = vorlune::test::noise(size_t(kRate), 3);
    std::fill(noise.begin() + long(kRate / 4), noise.end(), 0.0f);
    return noise;
}

// ns per frame, host cost subtracted, of one instance at `block` frames.
double costPerFrame(vorlune::test::Lv2Host& host, LilvInstance* instance, int block, long frames,
                    const std::vector<float>& noise, float* swept = nullptr)
{
    const long blocks = std::max(1L, frames / block);
    const double alone = timeRun(host, nullptr, block, blocks * block, noise, swept);
    const double with = timeRun(host, instance, block, blocks * block, noise, swept);
    return (with - alone) / double(blocks * block) * 1e9;
}

// Least squares of cost per frame against 1 / block: cost = a + o / block.
struct Fit
{
    double a = 0.0, o = 0.0;
};
Fit fitOf(const std::vector<int>& blocks, const std::vector<double>& cost)
{
    double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i] >= 32)
        {
            const double x = 1.0 / blocks[i];
            n += 1.0, sx += x, sy += cost[i], sxx += x * x, sxy += x * cost[i];
        }
    Fit f;
    f.o = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    f.a = (sy - f.o * sx) / n;
    return f;
}

int fitMode(double seconds, const std::vector<float>& noise)
{
    const std::vector<int> blocks = { 1, 8, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024 };
    std::vector<Contender> wanted(contenders().begin(), contenders().begin() + 2); // Vorlune, zita-rev1
    wanted.push_back({ "OPENING moves", VORLUNE_LV2_BUNDLE, VORLUNE_LV2_URI, "open" });
    if (const char* beside = std::getenv("VORLUNE_BENCH_BESIDE"); beside != nullptr && *beside != 0)
    {
        wanted.push_back({ "beside", beside, VORLUNE_LV2_URI });
        wanted.push_back({ "beside moves", beside, VORLUNE_LV2_URI, "open" });
    }
    std::vector<const Contender*> found;
    std::vector<std::unique_ptr<vorlune::test::Lv2Host>> hosts;
    std::vector<LilvInstance*> instances;
    std::vector<float*> swept;
    for (const auto& c : wanted)
    {
        auto host = std::make_unique<vorlune::test::Lv2Host>(c.bundle, c.uri, kRate, 1024);
        LilvInstance* instance = host->found() ? host->instantiate() : nullptr;
        if (instance == nullptr)
        {
            std::printf("%s is not installed\n", c.name);
            if (found.empty())
                return 1;
            continue;
        }
        lilv_instance_activate(instance);
        found.push_back(&c);
        swept.push_back(c.swept != nullptr ? host->control(c.swept) : nullptr);
        hosts.push_back(std::move(host));
        instances.push_back(instance);
    }
    const size_t count = found.size();
    // The ratios and goals are against zita-rev1, where it is installed.
    const bool zita = count > 1 && std::string(found[1]->name) == "zita-rev1";

    constexpr int kRounds = 3;
    const long frames = long(seconds * kRate);
    std::vector<std::vector<double>> costs(count, std::vector<double>(blocks.size(), 1e30)); // [contender][block]
    for (int round = 0; round < kRounds; ++round)
        for (size_t b = 0; b < blocks.size(); ++b)
            for (size_t c = 0; c < count; ++c)
            {
                // The smallest blocks render fewer frames, in about the same time.
                const long n = blocks[b] < 32 ? frames * blocks[b] / 32 : frames;
                costs[c][b]
                    = std::min(costs[c][b], costPerFrame(*hosts[c], instances[c], blocks[b], n, noise, swept[c]));
            }

    std::printf("ns per stereo frame at 48 kHz, host cost subtracted (best of %d rounds of %.0f s)\n", kRounds,
                seconds);
    std::printf("%8s", "block");
    for (const auto* c : found)
        std::printf("%15s", c->name);
    std::printf(zita ? "%12s\n" : "\n", "ratio");
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        std::printf("%8d", blocks[b]);
        for (size_t c = 0; c < count; ++c)
            std::printf("%15.1f", costs[c][b]);
        if (zita)
            std::printf("%12.2f", costs[0][b] / costs[1][b]);
        std::printf("\n");
    }
    std::printf("\nfitted over blocks 32 to 1024: cost per frame = a + o / block\n");
    std::vector<Fit> fits;
    for (size_t c = 0; c < count; ++c)
    {
        fits.push_back(fitOf(blocks, costs[c]));
        std::printf("%-14s a %6.1f ns per frame   o %6.2f us per block\n", found[c]->name, fits[c].a, fits[c].o * 1e-3);
    }

    const auto at = [&](size_t c, int block) {
        return costs[c][size_t(std::find(blocks.begin(), blocks.end(), block) - blocks.begin())];
    };
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    const double small = at(0, 64) / at(0, 512);
    std::printf("\ngoals\n");
    std::printf("  fixed cost per block          %6.2f us   (at most 0.40)  %s\n", fits[0].o * 1e-3,
                verdict(fits[0].o <= 400.0));
    std::printf("  64-frame / 512-frame blocks   %6.2f x    (at most 1.08)  %s\n", small, verdict(small <= 1.08));
    if (zita)
    {
        for (const auto& [block, most] : { std::pair { 512, 1.00 }, std::pair { 64, 1.10 }, std::pair { 32, 1.35 } })
        {
            const double versus = at(0, block) / at(1, block);
            std::printf("  Vorlune / zita-rev1 at %-4d   %6.2f x    (at most %.2f)  %s\n", block, versus, most,
                        verdict(versus <= most));
        }
        for (size_t c = 2; c < count; ++c)
            if (found[c]->swept != nullptr)
            {
                const double versus = at(c, 64) / at(1, 64);
                std::printf("  %-13s / zita-rev1 at 64 %6.2f x    (at most 1.50)  %s\n", found[c]->name, versus,
                            verdict(versus <= 1.50));
            }
        std::printf("  the aim, cheaper than zita-rev1 at every block from 32 to 1024:");
        bool everywhere = true;
        for (size_t b = 0; b < blocks.size(); ++b)
            if (blocks[b] >= 32 && costs[0][b] >= costs[1][b])
            {
                std::printf(" %d", blocks[b]);
                everywhere = false;
            }
        std::printf(everywhere ? " yes\n" : " (not at these)\n");
    }
    for (auto* instance : instances)
        lilv_instance_deactivate(instance);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::vector<float> noise = quarterNoise();
    if (argc > 1 && std::string(argv[1]) == "fit")
        return fitMode(argc > 2 ? std::max(1.0, std::atof(argv[2])) : 20.0, noise);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    const long frames = long(seconds * kRate);

    std::printf("ns per stereo frame at 48 kHz, host cost subtracted (%.0f s per measurement, best of 3)\n", seconds);
    std::printf("%-16s", "block");
    for (int block : kBlocks)
        std::printf("%8d", block);
    std::printf("\n");
    std::vector<std::vector<double>> costs;
    for (const auto& c : contenders())
    {
        vorlune::test::Lv2Host host(c.bundle, c.uri, kRate, 1024);
        LilvInstance* instance = host.found() ? host.instantiate() : nullptr;
        if (instance == nullptr)
        {
            std::printf("%-16s not installed\n", c.name);
            costs.emplace_back();
            continue;
        }
        lilv_instance_activate(instance);
        std::printf("%-16s", c.name);
        std::vector<double> row;
        for (int block : kBlocks)
        {
            row.push_back(costPerFrame(host, instance, block, frames, noise));
            std::printf("%8.1f", row.back());
            std::fflush(stdout);
        }
        std::printf("\n");
        lilv_instance_deactivate(instance);
        costs.push_back(row);
    }
    for (size_t other = 1; other < contenders().size(); ++other)
    {
        if (costs[0].empty() || costs[other].empty())
            continue;
        std::printf("%-16s", (std::string(contenders()[other].name) + " / Vorlune").c_str());
        for (size_t b = 0; b < costs[0].size(); ++b)
            std::printf("%8.2f", costs[other][b] / costs[0][b]);
        std::printf("\n");
    }
    const std::vector<Contender> peers(contenders().begin(), contenders().begin() + 3);
    const std::vector<float> busy = vorlune::test::noise(size_t(kRate), 4);
    instancesTable(peers, seconds, busy);
    silenceTable(peers, seconds, busy);
    return 0;
}
