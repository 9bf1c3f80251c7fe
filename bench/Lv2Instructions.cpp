// Instructions executed by the built LV2's run(), counted by callgrind: the
// same count on every run of the same build, where times on a shared machine
// drift by a third. For steady settings, each of the eight parameters moving
// (a slow sweep across its range, a new value every block) and all eight
// moving, at blocks of 32, 64 and 512 frames: instructions per frame, per
// call fitted as a + o * frames (o per frame, a the fixed cost of a call),
// and the ratios against the same settings held still (each where the sweep
// is halfway through the counted frames) with their goals; beside them
// zita-rev1's count where it is installed (Debian: guitarix-lv2), and the
// first call after activation.
//   vorlune_lv2_instructions [SECONDS]   (audio counted per case, default 0.5)
// Runs itself under valgrind --tool=callgrind (the Debian package valgrind);
// only the audio thread's run() calls are counted, the host's own loop and
// every other thread left out. Under valgrind the CPU seen has AVX2 at most.
#include "support/Lv2Host.h"
#include "support/Noise.h"

#include <valgrind/callgrind.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlocks[] = { 32, 64, 512 };
constexpr int kWarmFrames = 24000; // half a second before counting
constexpr double kSweepSeconds = 8.0;

struct Control
{
    const char* symbol;
    float lo, hi;
};
constexpr Control kControls[]
    = { { "open", 0, 100 },   { "mix", 0, 100 },     { "size", 0, 100 },   { "diffusion", 0, 100 },
        { "spread", 0, 100 }, { "feedback", 0, 99 }, { "modDepth", 0, 5 }, { "modRate", 0, 100 } };
constexpr int kCases = 10; // steady, each of the eight, all eight

const char* caseName(int c) { return c == 0 ? "steady" : (c == 9 ? "all eight" : kControls[c - 1].symbol); }
bool moves(int c, int control) { return c == 9 || c == control + 1; }

bool profiling = false;

// The sweep's position (0 to 1 across the range) `frame` frames in: a
// triangle starting at the range's middle.
double sweepAt(double frame)
{
    const double phase = std::fmod(frame / (kSweepSeconds * kRate) + 0.25, 1.0);
    return phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
}

std::string dumpName(int c, bool held, int block, int calls)
{
    char name[96];
    std::snprintf(name, sizeof name, "case=%d held=%d block=%d calls=%d", c, held ? 1 : 0, block, calls);
    return name;
}

// One case at one block: an instance warmed up, then `frames` frames counted
// (the count dumped under the case's name). Held: the case's parameters stay
// where the sweep is in the middle of the counted frames, for comparison.
// The yardstick beside Vorlune where it is installed (Debian: guitarix-lv2),
// at its defaults: case kYardstick.
constexpr int kYardstick = kCases;
constexpr const char* kYardstickUri = "http://guitarix.sourceforge.net/plugins/gx_zita_rev1_stereo#_zita_rev1_stereo";

void measure(int c, bool held, int block, int frames, const std::vector<float>& noise)
{
    const bool yardstick = c == kYardstick;
    vorlune::test::Lv2Host host(yardstick ? "" : VORLUNE_LV2_BUNDLE, yardstick ? kYardstickUri : VORLUNE_LV2_URI, kRate,
                                1024);
    LilvInstance* instance = host.found() ? host.instantiate() : nullptr;
    if (instance == nullptr && yardstick)
        return;
    if (instance == nullptr)
    {
        std::fprintf(stderr, "vorlune_lv2_instructions: no Vorlune LV2 to load in %s\n", VORLUNE_LV2_BUNDLE);
        std::exit(1);
    }
    float* values[std::size(kControls)];
    for (size_t i = 0; i < std::size(kControls); ++i)
        values[i] = yardstick ? nullptr : host.control(kControls[i].symbol);
    lilv_instance_activate(instance);
    size_t at = 0;
    long sweepFrame = 0;
    const double middle = sweepAt(kWarmFrames + frames / 2);
    const auto block1 = [&](bool counted) {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                host.input(ch)[i] = noise[(at + size_t(i) + size_t(ch) * 7919) % noise.size()];
        at += size_t(block);
        const double where = held ? middle : sweepAt(double(sweepFrame));
        sweepFrame += block;
        for (size_t i = 0; i < std::size(kControls); ++i)
            if (moves(c, int(i)) && values[i] != nullptr)
                *values[i] = float(double(kControls[i].lo) + double(kControls[i].hi - kControls[i].lo) * where);
        if (counted && ! profiling)
            CALLGRIND_TOGGLE_COLLECT;
        host.run(instance, block);
        if (counted && ! profiling)
            CALLGRIND_TOGGLE_COLLECT;
    };
    // The first call after activation, counted alone once.
    const bool first = c == 0 && ! held && block == 64 && ! profiling;
    block1(first);
    if (first)
        CALLGRIND_DUMP_STATS_AT("first call");
    for (int done = block; done < kWarmFrames; done += block)
        block1(false);
    // (Zeroing loses callgrind's call contexts: a profile counts the warm-up too.)
    if (! profiling)
        CALLGRIND_ZERO_STATS;
    for (int done = 0; done < frames; done += block)
        block1(true);
    const std::string name = dumpName(c, held, block, frames / block);
    if (! profiling)
        CALLGRIND_DUMP_STATS_AT(name.c_str());
    lilv_instance_deactivate(instance);
}

// The instructions each dump counted, by its name.
std::map<std::string, double> readDumps(const std::filesystem::path& folder)
{
    std::map<std::string, double> counted;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::ifstream in(entry.path());
        std::string line, trigger;
        double total = -1.0;
        while (std::getline(in, line))
        {
            if (line.rfind("desc: Trigger: Client Request: ", 0) == 0)
                trigger = line.substr(std::strlen("desc: Trigger: Client Request: "));
            else if (line.rfind("summary: ", 0) == 0 || (total < 0 && line.rfind("totals: ", 0) == 0))
                total = std::atof(line.c_str() + line.find(' ') + 1);
        }
        if (! trigger.empty() && total >= 0)
            counted[trigger] = total;
    }
    return counted;
}

int report(const std::map<std::string, double>& counted, int frames)
{
    // [case][block]: instructions per call, moving and held.
    double perCall[kCases][std::size(kBlocks)] {}, heldPerCall[kCases][std::size(kBlocks)] {};
    for (int c = 0; c < kCases; ++c)
        for (size_t b = 0; b < std::size(kBlocks); ++b)
            for (const bool held : { false, true })
            {
                const auto name = dumpName(c, held, kBlocks[b], frames / kBlocks[b]);
                const auto found = counted.find(name);
                if (found == counted.end())
                {
                    std::fprintf(stderr, "vorlune_lv2_instructions: no count for %s\n", name.c_str());
                    return 1;
                }
                (held ? heldPerCall : perCall)[c][b] = found->second / double(frames / kBlocks[b]);
            }
    // Least squares of instructions per call against frames per call.
    const auto fit = [&](int c) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t b = 0; b < std::size(kBlocks); ++b)
        {
            const double x = kBlocks[b], y = perCall[c][b];
            n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
        }
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        return std::pair { (sy - slope * sx) / n, slope };
    };
    std::printf("instructions in the LV2's run() (callgrind), 48 kHz, %d frames counted per case\n\n", frames);
    std::printf("%-10s", "moving");
    for (const int block : kBlocks)
        std::printf("%11s%-4d", "per frame @", block);
    std::printf("%12s%12s%10s\n", "per call", "per frame", "x held");
    std::printf("%-10s%45s%12s%10s\n", "", "", "(fitted)", "@ 64");
    for (int c = 0; c < kCases; ++c)
    {
        std::printf("%-10s", caseName(c));
        for (size_t b = 0; b < std::size(kBlocks); ++b)
            std::printf("%15.1f", perCall[c][b] / kBlocks[b]);
        const auto [fixed, slope] = fit(c);
        std::printf("%12.0f%12.1f%10.3f\n", fixed, slope, perCall[c][1] / heldPerCall[c][1]);
    }
    // The yardstick's own count, steady, and Vorlune's against it.
    double yardstick[std::size(kBlocks)] {};
    bool haveYardstick = true;
    for (size_t b = 0; b < std::size(kBlocks); ++b)
    {
        const auto found = counted.find(dumpName(kYardstick, false, kBlocks[b], frames / kBlocks[b]));
        haveYardstick = haveYardstick && found != counted.end();
        if (found != counted.end())
            yardstick[b] = found->second / double(frames / kBlocks[b]);
    }
    if (haveYardstick)
    {
        std::printf("%-10s", "zita-rev1");
        for (size_t b = 0; b < std::size(kBlocks); ++b)
            std::printf("%15.1f", yardstick[b] / kBlocks[b]);
        std::printf("   (its defaults)\n%-10s", "x zita");
        for (size_t b = 0; b < std::size(kBlocks); ++b)
            std::printf("%15.2f", perCall[0][b] / yardstick[b]);
        std::printf("   (Vorlune steady)\n%-10s", "x zita");
        for (size_t b = 0; b < std::size(kBlocks); ++b)
            std::printf("%15.2f", perCall[1][b] / yardstick[b]);
        std::printf("   (Vorlune, OPENING moving)\n");
    }
    else
        std::printf("zita-rev1 is not installed (Debian: guitarix-lv2): nothing beside Vorlune\n");
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    std::printf("\ngoals (block 64)\n");
    double worst = 0.0;
    int worstCase = 2;
    for (int c = 2; c <= 8; ++c)
        if (perCall[c][1] / heldPerCall[c][1] > worst)
            worst = perCall[c][1] / heldPerCall[c][1], worstCase = c;
    const double opening = perCall[1][1] / heldPerCall[1][1], all = perCall[9][1] / heldPerCall[9][1];
    const double fixed = fit(0).first;
    const auto firstCall = counted.find("first call");
    const double firstRatio = firstCall != counted.end() ? firstCall->second / perCall[0][1] : 1e9;
    std::printf("  each of the seven moving      %6.3f x  (%s; at most 1.10)  %s\n", worst, caseName(worstCase),
                verdict(worst <= 1.10));
    std::printf("  OPENING moving                %6.3f x  (at most 1.15)  %s\n", opening, verdict(opening <= 1.15));
    std::printf("  all eight moving              %6.3f x  (at most 1.30)  %s\n", all, verdict(all <= 1.30));
    std::printf("  fixed cost of a call, steady  %6.0f    (at most 7500)  %s\n", fixed, verdict(fixed <= 7500.0));
    std::printf("  first call after activation   %6.2f x  (of a steady call; at most 3)  %s\n", firstRatio,
                verdict(firstRatio <= 3.0));
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
    // A whole number of the largest block.
    const int frames = std::max(1, int(seconds * kRate) / 512) * 512;
    if (RUNNING_ON_VALGRIND)
    {
        // VORLUNE_INSTRUCTIONS_ONLY=CASE,BLOCK runs that one alone, counting
        // everything, to profile it by function:
        //   VORLUNE_INSTRUCTIONS_ONLY=3,64 valgrind --tool=callgrind vorlune_lv2_instructions
        int onlyCase = -1, onlyBlock = -1;
        if (const char* only = std::getenv("VORLUNE_INSTRUCTIONS_ONLY"))
            profiling = std::sscanf(only, "%d,%d", &onlyCase, &onlyBlock) == 2;
        const std::vector<float> noise = vorlune::test::noise(size_t(kRate), 3);
        for (int c = 0; c <= kYardstick; ++c)
            for (const int block : kBlocks)
                for (const bool held : { false, true })
                    if ((onlyCase < 0 || c == onlyCase) && (onlyBlock < 0 || block == onlyBlock)
                        && ! (profiling && held) && ! (c == kYardstick && held))
                        measure(c, held, block, frames, noise);
        return 0;
    }
    char folderTemplate[] = "/tmp/vorlune-instructions-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr)
        return 1;
    const std::filesystem::path folder = folderTemplate;
    std::ostringstream command;
    command << "valgrind --tool=callgrind --collect-atstart=no --dump-line=no --compress-strings=no "
            << "--callgrind-out-file='" << (folder / "dump").string() << "' '"
            << std::filesystem::canonical("/proc/self/exe").string() << "' " << seconds << " >/dev/null 2>&1";
    std::printf("counting under callgrind (a minute or two)...\n");
    std::fflush(stdout);
    const int status = std::system(command.str().c_str());
    const auto counted = readDumps(folder);
    std::filesystem::remove_all(folder);
    if (status != 0)
    {
        std::fprintf(stderr, "vorlune_lv2_instructions: valgrind failed (is the package valgrind installed?)\n");
        return 1;
    }
    return report(counted, frames);
}
