// vorlune render: an audio file through the real processor, as a host would.
#include "Cli.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlune::cli
{
namespace
{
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

// A one-line progress bar on a terminal, shown once the render has run for a second.
class Progress
{
public:
    explicit Progress(bool wanted) : enabled(wanted && isatty(STDERR_FILENO)) {}
    ~Progress() { finish(); }

    void update(double fraction)
    {
        if (! enabled)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start < std::chrono::seconds(1) || now - last < std::chrono::milliseconds(100))
            return;
        last = now;
        shown = true;
        const int width = 40;
        const int filled = static_cast<int>(std::round(juce::jlimit(0.0, 1.0, fraction) * width));
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(width - filled), ' ').c_str(), static_cast<int>(fraction * 100.0));
        std::fflush(stderr);
    }
    void finish()
    {
        if (shown)
            std::fprintf(stderr, "\r%60s\r", "");
        shown = false;
    }

private:
    bool enabled;
    bool shown = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last = start;
};

juce::AudioBuffer<float> resample(const juce::AudioBuffer<float>& in, double fromRate, double toRate)
{
    const double ratio = fromRate / toRate;
    const int outLength = static_cast<int>(std::ceil(in.getNumSamples() / ratio));
    juce::AudioBuffer<float> out(in.getNumChannels(), outLength);
    for (int c = 0; c < in.getNumChannels(); ++c)
    {
        juce::WindowedSincInterpolator interpolator;
        // Feed a padded copy so that the last output samples have input to read.
        std::vector<float> padded(static_cast<size_t>(in.getNumSamples() + 256), 0.0f);
        std::copy(in.getReadPointer(c), in.getReadPointer(c) + in.getNumSamples(), padded.begin());
        interpolator.process(ratio, padded.data(), out.getWritePointer(c), outLength);
    }
    return out;
}
} // namespace

int render(const juce::StringArray& args)
{
    juce::StringArray positional;
    juce::StringArray sets;
    int block = 512;
    std::optional<double> tailSeconds, rate;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto needValue = [&] { return optionValue(args, i); };
        double number = 0.0;
        if (a == "--set")
            sets.add(needValue());
        else if (a == "--block")
        {
            if (! parseNumber(needValue(), number) || number < 1 || number > 65536 || number != std::floor(number))
                throw Error("--block expects a whole number of samples from 1 to 65536");
            block = static_cast<int>(number);
        }
        else if (a == "--tail")
        {
            if (! parseNumber(needValue(), number) || number < 0 || number > 3600)
                throw Error("--tail expects seconds from 0 to 3600");
            tailSeconds = number;
        }
        else if (a == "--rate")
        {
            if (! parseNumber(needValue(), number) || number < 8000 || number > 768000)
                throw Error("--rate expects a sample rate from 8000 to 768000 Hz");
            rate = number;
        }
        else if (a.startsWith("--"))
            throw Error(("unknown option " + a).toStdString());
        else
            positional.add(a);
    }
    if (positional.size() != 2)
        throw Error("usage: vorlune render IN OUT [--set ID=VALUE ...] [--block N] [--tail SECONDS] [--rate HZ]");

    const juce::File in = juce::File::getCurrentWorkingDirectory().getChildFile(positional[0]);
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile(positional[1]);
    if (! in.existsAsFile())
        throw Error(("cannot read " + in.getFullPathName() + ": no such file").toStdString());
    if (sameFile(in, out))
        throw Error("OUT is the same file as IN; refusing to overwrite the input");
    auto outFormat = formatFor(out);
    if (outFormat == nullptr)
        throw Error(
            ("unknown output format '" + out.getFileExtension() + "' (use .wav, .aiff or .flac)").toStdString());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(in));
    if (reader == nullptr)
        throw Error(
            ("cannot read " + in.getFullPathName() + ": not a WAV, AIFF or FLAC file, or damaged").toStdString());
    const int channels = static_cast<int>(reader->numChannels);
    if (channels < 1 || channels > 2)
        throw Error(
            ("the input has " + juce::String(channels) + " channels; Vorlune takes mono or stereo").toStdString());
    if (reader->lengthInSamples > std::int64_t(3600) * 768000)
        throw Error("the input is longer than an hour");

    juce::AudioBuffer<float> input(channels, static_cast<int>(reader->lengthInSamples));
    if (! reader->read(&input, 0, input.getNumSamples(), 0, true, true))
        throw Error(("cannot read " + in.getFullPathName() + ": read error").toStdString());
    double sampleRate = reader->sampleRate;
    if (rate && std::abs(*rate - sampleRate) > 1e-9)
    {
        input = resample(input, sampleRate, *rate);
        sampleRate = *rate;
    }

    VorluneProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    processor.setBusesLayout(layout);
    applySetOptions(processor, sets);
    processor.setRateAndBufferSizeDetails(sampleRate, block);
    processor.prepareToPlay(sampleRate, block);

    // Written to a temporary file next to OUT and renamed at the end, so a
    // failed render never leaves a truncated OUT or destroys an existing one.
    const juce::File partial = out.getSiblingFile("." + out.getFileName() + ".partial-" + juce::String(getpid()));
    if (! out.getParentDirectory().isDirectory())
        throw Error(("cannot write " + out.getFullPathName() + ": no such folder").toStdString());
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(partial);
        if (stream->failedToOpen())
            throw Error(
                ("cannot write " + out.getFullPathName() + ": " + stream->getStatus().getErrorMessage()).toStdString());
        // 32-bit WAV is IEEE float; AIFF and FLAC get 24-bit integers.
        const bool isWav = dynamic_cast<juce::WavAudioFormat*>(outFormat.get()) != nullptr;
        writer.reset(outFormat->createWriterFor(stream.get(), sampleRate, 2, isWav ? 32 : 24, {}, 0));
        if (writer != nullptr)
            stream.release(); // now owned by the writer
        if (writer == nullptr)
        {
            partial.deleteFile();
            throw Error(("cannot write " + out.getFullPathName() + " in this format").toStdString());
        }
    }

    const auto wallStart = std::chrono::steady_clock::now();
    const std::int64_t inputLength = input.getNumSamples();
    const std::int64_t maxTail = static_cast<std::int64_t>((tailSeconds ? *tailSeconds : 60.0) * sampleRate);
    const std::int64_t quietNeeded = static_cast<std::int64_t>(0.1 * sampleRate);
    const float quietLevel = juce::Decibels::decibelsToGain(-90.0f);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    std::int64_t position = 0, quietRun = 0;
    float peak = 0.0f;
    bool ok = true;
    Progress progress(true);
    while (true)
    {
        const std::int64_t tailDone = position - inputLength;
        if (tailDone >= maxTail)
            break;
        if (! tailSeconds && tailDone >= 0 && quietRun >= quietNeeded)
            break;
        int n = block;
        if (tailDone < 0)
            n = static_cast<int>(std::min<std::int64_t>(block, inputLength - position));
        else
            n = static_cast<int>(std::min<std::int64_t>(block, maxTail - tailDone));
        buffer.setSize(2, n, false, false, true);
        buffer.clear();
        for (int c = 0; c < channels; ++c)
        {
            const auto from = position;
            const int available
                = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(n, inputLength - from)));
            if (available > 0)
                buffer.copyFrom(c, 0, input, c, static_cast<int>(from), available);
        }
        processor.processBlock(buffer, midi);
        for (int i = 0; i < n; ++i)
        {
            const float level = std::max(std::abs(buffer.getSample(0, i)), std::abs(buffer.getSample(1, i)));
            peak = std::max(peak, level);
            if (position + i >= inputLength)
                quietRun = level < quietLevel ? quietRun + 1 : 0;
        }
        if (! writer->writeFromAudioSampleBuffer(buffer, 0, n))
        {
            ok = false;
            break;
        }
        position += n;
        const double expected
            = double(inputLength + (tailSeconds ? maxTail : std::min<std::int64_t>(maxTail, inputLength / 2 + 1)));
        progress.update(double(position) / expected);
    }
    progress.finish();
    writer.reset(); // finishes the file (headers, last frames)
    ok = ok && partial.getSize() > 0;
    if (! ok || ! partial.moveFileTo(out))
    {
        partial.deleteFile();
        throw Error(("cannot write " + out.getFullPathName() + " (disk full or no permission?); nothing was changed")
                        .toStdString());
    }

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double seconds = double(position) / sampleRate;
    std::printf("%s: %.2f s stereo at %.0f Hz, peak %.1f dBFS, %.0fx realtime\n", out.getFileName().toRawUTF8(),
                seconds, sampleRate, double(juce::Decibels::gainToDecibels(peak, -200.0f)),
                seconds / std::max(wall, 1e-6));
    return 0;
}

} // namespace vorlune::cli
