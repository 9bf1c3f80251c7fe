// vorlune render: audio files through the real processor, as a host would.
// One file (IN OUT) or many (IN... --out-dir DIR) on several threads; each
// file streams through in blocks, so memory does not grow with its length.
#include "CheckedOutput.h"
#include "Cli.h"
#include "InputFile.h"
#include "PartialFiles.h"
#include "dsp/Targets.h"
#include "plugin/HostLimits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vorlune::cli
{
namespace
{
// AIFF keeps its sizes in 32 bits.
constexpr std::int64_t kAiffMaxBytes = 0xffffffffLL;
// Frames read from the input file at a time.
constexpr int kReadFrames = 16384;
// Where the automatic tail is over: far below anything a listener hears or
// 24-bit audio holds. Measured after a second of full-scale noise: the
// defaults end 11 s after the input (7 s at -90 dBFS), OPENING 70 after
// 26 s, OPENING 100 only at the cap.
constexpr float kTailFloorDb = -120.0f;
// The level JUCE's decibel conversions take for silence; its default of
// -100 dB would turn the floor above into a gain of 0, which nothing is below.
constexpr float kSilenceDb = -200.0f;

struct Options
{
    juce::StringArray sets;
    juce::String preset; // a factory preset's name, applied before the sets
    int block = 512;
    std::optional<double> tailSeconds, rate;
    // The longest automatic tail: where it stops, a tail not yet below the
    // floor is cut (and the user told).
    double tailCap = 60.0;
    // A truncated input fails the render (after rendering what it holds).
    bool strict = false;
};

// The sample rates the render serves, as its messages name them.
std::string servedRates()
{
    return std::to_string(int(limits::kMinSampleRate)) + " to " + std::to_string(int(limits::kMaxSampleRate)) + " Hz";
}

// True when both names refer to the same existing file (also through links).
bool sameFile(const juce::File& a, const juce::File& b)
{
    struct stat sa
    {
    }, sb {};
    if (stat(a.getFullPathName().toRawUTF8(), &sa) != 0 || stat(b.getFullPathName().toRawUTF8(), &sb) != 0)
        return a == b;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::unique_ptr<juce::AudioFormat> formatFor(const juce::File& file)
{
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".wav")
        return std::make_unique<juce::WavAudioFormat>();
    if (ext == ".aif" || ext == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
#if JUCE_USE_FLAC
    if (ext == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
#endif
    return nullptr;
}

// The input as a stream of blocks at the render's rate: read from the file a
// chunk at a time, samples that are no audio (non-finite, or beyond the
// engine's input ceiling, +80 dBFS) read as silence (and counted), and
// resampled on the way where a rate is asked for. The resampler is fed the
// same samples, in the same order, as it would be over the whole file, so the
// result does not depend on the block sizes.
class InputStream
{
public:
    InputStream(juce::AudioFormatReader& fileReader, const juce::File& file, std::optional<double> rate)
        : reader(fileReader), name(file.getFullPathName()), channels(static_cast<int>(fileReader.numChannels)),
          fileRate(fileReader.sampleRate), chunk(channels, kReadFrames)
    {
        if (rate && std::abs(*rate - fileRate) > 1e-9)
        {
            ratio = fileRate / *rate;
            outRate = *rate;
            interpolators.resize(static_cast<size_t>(channels));
            pending.assign(static_cast<size_t>(channels), {});
        }
        else
            outRate = fileRate;
        // Converted, the input lasts until the resampler has given out its
        // last sample, which it holds back by its latency.
        const auto fileLength = reader.lengthInSamples;
        outLength = ratio ? static_cast<std::int64_t>(std::ceil(
                        (double(fileLength) + double(juce::WindowedSincInterpolator::getBaseLatency())) / *ratio))
                          : fileLength;
    }

    double sampleRate() const noexcept { return outRate; }
    // Frames at the render's rate.
    std::int64_t length() const noexcept { return outLength; }
    // Samples that are no audio, read as silence so far.
    std::int64_t replaced() const noexcept { return replacedCount; }

    // The next n frames into channels 0.. of dest (n within the length).
    void read(juce::AudioBuffer<float>& dest, int n)
    {
        if (! ratio)
        {
            readFile(dest, 0, n);
            return;
        }
        // Enough input for n outputs at any phase; past the file's end the
        // resampler reads silence.
        const auto wanted = static_cast<size_t>(std::ceil(double(n) * *ratio)) + 2;
        while (pending[0].size() - consumed < wanted)
        {
            const int m = static_cast<int>(std::min<std::int64_t>(kReadFrames, reader.lengthInSamples - filePosition));
            if (m > 0)
                readFile(chunk, 0, m);
            for (int c = 0; c < channels; ++c)
            {
                auto& queue = pending[static_cast<size_t>(c)];
                queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(consumed));
                if (m > 0)
                    queue.insert(queue.end(), chunk.getReadPointer(c), chunk.getReadPointer(c) + m);
                else
                    queue.resize(wanted, 0.0f);
            }
            consumed = 0;
        }
        int used = 0;
        for (int c = 0; c < channels; ++c)
            used = interpolators[static_cast<size_t>(c)].process(
                *ratio, pending[static_cast<size_t>(c)].data() + consumed, dest.getWritePointer(c), n);
        consumed += static_cast<size_t>(used);
    }

private:
    // Frames straight from the file, those that are no audio as silence.
    void readFile(juce::AudioBuffer<float>& dest, int start, int n)
    {
        if (! reader.read(&dest, start, n, filePosition, true, true))
            throw Error(("cannot read " + name + ": read error").toStdString());
        filePosition += n;
        for (int c = 0; c < channels; ++c)
        {
            float* x = dest.getWritePointer(c, start);
            for (int i = 0; i < n; ++i)
                if (! (std::abs(x[i]) <= vq::kInputCeiling)) // NaN fails the comparison too
                {
                    x[i] = 0.0f;
                    ++replacedCount;
                }
        }
    }

    juce::AudioFormatReader& reader;
    const juce::String name;
    const int channels;
    const double fileRate;
    double outRate = 0.0;
    std::optional<double> ratio; // input frames per output frame, when resampling
    std::int64_t outLength = 0;
    std::int64_t filePosition = 0;
    std::int64_t replacedCount = 0;
    juce::AudioBuffer<float> chunk;
    std::vector<juce::WindowedSincInterpolator> interpolators;
    std::vector<std::vector<float>> pending; // read, not yet consumed by the resampler (from `consumed`)
    size_t consumed = 0;
};

// One bar for the whole batch on a terminal, shown once it has run for a
// second: finished files plus the running files' fractions.
class Progress
{
public:
    explicit Progress(size_t files) : total(static_cast<int>(files)), enabled(isatty(STDERR_FILENO)), fractions(files)
    {
    }

    // Any worker: a file's share done, 0..1.
    std::atomic<double>& slot(size_t file) { return fractions[file]; }

    // The drawing thread.
    void draw()
    {
        if (! enabled)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start < std::chrono::seconds(1))
            return;
        double done = 0.0;
        for (const auto& f : fractions)
            done += f.load();
        const double fraction = juce::jlimit(0.0, 1.0, done / std::max(1, total));
        const int width = 40;
        const int filled = static_cast<int>(std::round(fraction * width));
        const std::lock_guard<std::mutex> lock(printing);
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(width - filled), ' ').c_str(), static_cast<int>(fraction * 100.0));
        if (total > 1)
            std::fprintf(stderr, "  %d/%d files", finished.load(), total);
        std::fflush(stderr);
        shown = true;
    }

    // Any worker: prints a line above the bar.
    void say(std::FILE* stream, const std::string& line)
    {
        const std::lock_guard<std::mutex> lock(printing);
        clearLocked();
        std::fprintf(stream, "%s\n", line.c_str());
        std::fflush(stream);
    }

    void fileDone() { finished.fetch_add(1); }

    void finish()
    {
        const std::lock_guard<std::mutex> lock(printing);
        clearLocked();
    }

private:
    void clearLocked()
    {
        if (shown)
            std::fprintf(stderr, "\r%70s\r", "");
        shown = false;
    }

    const int total;
    const bool enabled;
    std::vector<std::atomic<double>> fractions;
    bool shown = false;
    std::atomic<int> finished { 0 };
    std::mutex printing;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// A whole number from lo to hi.
bool parseWholeNumber(const juce::String& text, int lo, int hi, int& out)
{
    double number = 0.0;
    if (! parseNumber(text, number) || number < lo || number > hi || number != std::floor(number))
        return false;
    out = static_cast<int>(number);
    return true;
}

// JUCE's processors, readers and preference files are made and destroyed
// one at a time; the rendering itself runs in parallel.
std::mutex& lifecycle()
{
    static std::mutex m;
    return m;
}

std::string describe(double seconds, double rate, float peak, double wall, std::int64_t replaced)
{
    char line[160];
    std::snprintf(line, sizeof line, "%.2f s stereo at %.0f Hz, peak %.1f dBFS, %.0fx realtime", seconds, rate,
                  double(juce::Decibels::gainToDecibels(peak, kSilenceDb)), seconds / std::max(wall, 1e-6));
    std::string text = line;
    if (replaced > 0)
        text += "; " + std::to_string(replaced)
            + " input samples that are no audio (non-finite, or beyond +80 dBFS) read as silence";
    return text;
}

// Renders one file; throws Error. Nothing partial is left on failure.
void renderFile(const juce::File& in, const juce::File& out, const Options& options, std::atomic<double>& progress,
                Progress& report)
{
    // A folder at OUT is the user's: never replaced by the render.
    if (out.isDirectory())
        throw Error(("cannot write " + out.getFullPathName() + ": it is a folder").toStdString());
    if (sameFile(in, out))
        throw Error("OUT is the same file as IN; refusing to overwrite the input");
    auto outFormat = formatFor(out);
    if (outFormat == nullptr)
        throw Error(
            ("unknown output format '" + out.getFileExtension() + "' (use .wav, .aiff or .flac)").toStdString());

    InputFile opened;
    {
        const std::lock_guard<std::mutex> lock(lifecycle());
        opened = openInput(in);
    }
    // What is read or written less well than the user may think: said, and
    // the render goes on.
    const auto warn = [&report](const juce::String& about, const std::string& text) {
        report.say(stderr, "vorlune render: warning: " + about.toStdString() + ": " + text);
    };
    auto& reader = opened.reader;
    if (! opened.note.empty())
        warn(in.getFullPathName(), opened.note);
    const int channels = static_cast<int>(reader->numChannels);
    if (channels < 1 || channels > 2)
        throw Error(
            ("the input has " + juce::String(channels) + " channels; Vorlune takes mono or stereo").toStdString());

    if (! options.rate && ! limits::servesRate(reader->sampleRate))
        throw Error(in.getFullPathName().toStdString() + " is at " + std::to_string(std::int64_t(reader->sampleRate))
                    + " Hz; Vorlune renders from " + servedRates() + ": convert it with --rate HZ");
    InputStream input(*reader, in, options.rate);
    const double sampleRate = input.sampleRate();
    const std::int64_t inputLength = input.length();
    const std::int64_t maxTail
        = static_cast<std::int64_t>((options.tailSeconds ? *options.tailSeconds : options.tailCap) * sampleRate);
    // WAV switches to its 64-bit variant past 4 GB by itself; AIFF cannot.
    const bool isWav = dynamic_cast<juce::WavAudioFormat*>(outFormat.get()) != nullptr;
    if (dynamic_cast<juce::AiffAudioFormat*>(outFormat.get()) != nullptr
        && (inputLength + maxTail) * 2 * 3 > kAiffMaxBytes - 1024)
        throw Error("the render could exceed AIFF's 4 GB limit; write .wav (which grows to RF64) or .flac instead");

    // Written to a temporary file next to OUT and renamed at the end, so a
    // failed render never leaves a truncated OUT or destroys an existing one.
    if (! out.getParentDirectory().isDirectory())
        throw Error(("cannot write " + out.getFullPathName() + ": no such folder").toStdString());
    const juce::File partial = out.getSiblingFile("." + out.getFileName() + ".partial-" + juce::String(getpid()));
    // An interruption removes it; forgotten once it is renamed or removed.
    const struct Ticket
    {
        int number;
        ~Ticket() { partial::forget(number); }
    } ticket { partial::add(partial.getFullPathName().toStdString()) };

    std::unique_ptr<VorluneProcessor> processor;
    {
        const std::lock_guard<std::mutex> lock(lifecycle());
        processor = std::make_unique<VorluneProcessor>();
    }
    const auto destroy = [&processor] {
        const std::lock_guard<std::mutex> lock(lifecycle());
        processor.reset();
    };

    bool ok = true;
    // Any write to OUT that failed, its last flush's included.
    const auto writeFailed = std::make_shared<std::atomic<bool>>(false);
    float peak = 0.0f, lastLevel = 0.0f;
    std::int64_t clipped = 0;
    bool tailCut = false;
    std::int64_t position = 0;
    const auto wallStart = std::chrono::steady_clock::now();
    try
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        processor->setBusesLayout(layout);
        applySetOptions(*processor, options.sets, options.preset);
        processor->setRateAndBufferSizeDetails(sampleRate, options.block);
        processor->prepareToPlay(sampleRate, options.block);

        std::unique_ptr<juce::AudioFormatWriter> writer;
        {
            auto stream = std::make_unique<CheckedFileOutput>(partial, writeFailed);
            if (! stream->openedOk())
                throw Error(("cannot write " + out.getFullPathName() + ": " + stream->getStatus().getErrorMessage())
                                .toStdString());
            // 32-bit WAV is IEEE float; AIFF and FLAC get 24-bit integers.
            writer.reset(outFormat->createWriterFor(stream.get(), sampleRate, 2, isWav ? 32 : 24, {}, 0));
            if (writer == nullptr)
                throw Error(("cannot write " + out.getFullPathName() + " in this format").toStdString());
            stream.release(); // now owned by the writer
        }

        // The automatic tail ends once the output has stayed below the floor
        // for a tenth of a second.
        const std::int64_t quietNeeded = static_cast<std::int64_t>(0.1 * sampleRate);
        const float quietLevel = juce::Decibels::decibelsToGain(kTailFloorDb, kSilenceDb);
        const double expected = double(
            inputLength + (options.tailSeconds ? maxTail : std::min<std::int64_t>(maxTail, inputLength / 2 + 1)));
        juce::AudioBuffer<float> buffer(2, options.block);
        juce::MidiBuffer midi;
        std::int64_t quietRun = 0;
        while (true)
        {
            const std::int64_t tailDone = position - inputLength;
            if (tailDone >= maxTail)
                break;
            if (! options.tailSeconds && tailDone >= 0 && quietRun >= quietNeeded)
                break;
            const int n = static_cast<int>(
                std::min<std::int64_t>(options.block, tailDone < 0 ? inputLength - position : maxTail - tailDone));
            buffer.setSize(2, n, false, false, true);
            buffer.clear();
            // A block that straddles the input's end takes what is left of it.
            if (position < inputLength)
                input.read(buffer, static_cast<int>(std::min<std::int64_t>(n, inputLength - position)));
            processor->processBlock(buffer, midi);
            lastLevel = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                const float left = std::abs(buffer.getSample(0, i)), right = std::abs(buffer.getSample(1, i));
                const float level = std::max(left, right);
                peak = std::max(peak, level);
                lastLevel = std::max(lastLevel, level);
                clipped += (left > 1.0f) + (right > 1.0f);
                if (position + i >= inputLength)
                    quietRun = level < quietLevel ? quietRun + 1 : 0;
            }
            if (! writer->writeFromAudioSampleBuffer(buffer, 0, n))
            {
                ok = false;
                break;
            }
            position += n;
            progress.store(std::min(1.0, double(position) / expected));
        }
        writer.reset(); // finishes the file (headers, last frames)
        tailCut = ! options.tailSeconds && quietRun < quietNeeded;
    }
    catch (...)
    {
        partial.deleteFile();
        destroy();
        throw;
    }
    destroy();

    ok = ok && ! writeFailed->load() && partial.getSize() > 0;
    // rename(2) replaces an existing OUT in one step: it is never missing.
    if (! ok || std::rename(partial.getFullPathName().toRawUTF8(), out.getFullPathName().toRawUTF8()) != 0)
    {
        partial.deleteFile();
        throw Error(("cannot write " + out.getFullPathName() + " (disk full or no permission?); nothing was changed")
                        .toStdString());
    }
    progress.store(1.0);

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    report.say(stdout,
               out.getFileName().toStdString() + ": "
                   + describe(double(position) / sampleRate, sampleRate, peak, wall, input.replaced()));
    if (tailCut)
    {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the tail was cut at %.0f s while still at %.0f dBFS; --tail-max SECONDS lets it run longer",
                      options.tailCap, double(juce::Decibels::gainToDecibels(lastLevel, kSilenceDb)));
        warn(out.getFileName(), text);
    }
    if (clipped > 0 && ! isWav)
        warn(out.getFileName(),
             std::to_string(clipped)
                 + " samples above 0 dBFS were clipped to fit 24-bit samples; write .wav (32-bit float) to keep them");
    if (opened.truncated && options.strict)
        throw Error("the input is truncated (--strict); " + out.getFileName().toStdString()
                    + " holds the render of what it has");
}
} // namespace

int render(const juce::StringArray& args)
{
    juce::StringArray positional;
    Options options;
    std::optional<juce::File> outDir;
    int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const char* usageText
        = "usage: vorlune render IN OUT [options], or vorlune render IN... --out-dir DIR [--jobs N] "
          "[options]; options: [--preset NAME] [--set ID=VALUE ...] [--block N] [--tail SECONDS] [--tail-max "
          "SECONDS] [--rate HZ] [--strict]";
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto needValue = [&] { return optionValue(args, i); };
        double number = 0.0;
        if (a == "--set")
            options.sets.add(needValue());
        else if (a == "--preset")
            options.preset = needValue();
        else if (a == "--block")
        {
            if (! parseWholeNumber(needValue(), 1, 65536, options.block))
                throw Error("--block expects a whole number of samples from 1 to 65536");
        }
        else if (a == "--tail")
        {
            if (! parseNumber(needValue(), number) || number < 0 || number > 3600)
                throw Error("--tail expects seconds from 0 to 3600");
            options.tailSeconds = number;
        }
        else if (a == "--rate")
        {
            if (! parseNumber(needValue(), number) || ! limits::servesRate(number))
                throw Error("--rate expects a sample rate from " + servedRates());
            options.rate = number;
        }
        else if (a == "--tail-max")
        {
            if (! parseNumber(needValue(), number) || number < 1 || number > 86400)
                throw Error("--tail-max expects seconds from 1 to 86400");
            options.tailCap = number;
        }
        else if (a == "--strict")
            options.strict = true;
        else if (a == "--out-dir")
            outDir = juce::File::getCurrentWorkingDirectory().getChildFile(needValue());
        else if (a == "--jobs")
        {
            if (! parseWholeNumber(needValue(), 1, 256, jobs))
                throw Error("--jobs expects a whole number from 1 to 256");
        }
        else if (a.startsWith("--"))
            throw Error(("unknown option " + a).toStdString());
        else
            positional.add(a);
    }

    partial::removeOnInterruption();

    // Settings are checked once, before any file is touched.
    {
        VorluneProcessor probe;
        applySetOptions(probe, options.sets, options.preset);
    }

    // What goes where: IN OUT, or every input into the folder under its own name.
    std::vector<std::pair<juce::File, juce::File>> files;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (outDir)
    {
        if (positional.isEmpty())
            throw Error(usageText);
        if (! outDir->isDirectory() && ! outDir->createDirectory())
            throw Error(("cannot create the folder " + outDir->getFullPathName()).toStdString());
        for (const auto& name : positional)
        {
            const auto in = cwd.getChildFile(name);
            files.emplace_back(in, outDir->getChildFile(in.getFileName()));
        }
    }
    else if (positional.size() == 2)
        files.emplace_back(cwd.getChildFile(positional[0]), cwd.getChildFile(positional[1]));
    else
        throw Error(usageText);

    const bool batch = outDir.has_value();
    Progress progress(files.size());
    std::atomic<size_t> next { 0 };
    std::atomic<int> failures { 0 };
    const auto fail = [&](size_t index, const std::string& message) {
        failures.fetch_add(1);
        progress.say(stderr,
                     "vorlune render: "
                         + (batch ? files[index].first.getFileName().toStdString() + ": " : std::string()) + message);
    };
    const auto work = [&] {
        for (size_t index; (index = next.fetch_add(1)) < files.size();)
        {
            // Two inputs of the same name would overwrite each other's output.
            const auto clash = std::find_if(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(index),
                                            [&](const auto& f) { return f.second == files[index].second; });
            if (clash != files.begin() + static_cast<std::ptrdiff_t>(index))
                fail(index, "has the same output name as " + clash->first.getFullPathName().toStdString());
            else
                try
                {
                    renderFile(files[index].first, files[index].second, options, progress.slot(index), progress);
                }
                catch (const std::exception& e)
                {
                    fail(index, e.what());
                }
            progress.slot(index).store(1.0);
            progress.fileDone();
        }
    };

    std::vector<std::thread> workers;
    const int threads = std::min(jobs, static_cast<int>(files.size()));
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(work);
    std::atomic<bool> running { true };
    std::thread drawer([&] {
        while (running.load())
        {
            progress.draw();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    for (auto& w : workers)
        w.join();
    running.store(false);
    drawer.join();
    progress.finish();

    if (batch && failures.load() > 0)
        std::fprintf(stderr, "vorlune render: %d of %zu files failed\n", failures.load(), files.size());
    return failures.load() > 0 ? 1 : 0;
}
} // namespace vorlune::cli
