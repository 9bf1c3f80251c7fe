// vorlune demo: example renders, an impulse response and its plot, and
// pictures of the editor.
#include "Cli.h"

#include "editor/Palette.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdio>

namespace vorlune::cli
{
namespace
{
// The record a processor renders with, settled at the given settings.
void renderThrough(VorluneProcessor& processor, juce::AudioBuffer<float>& audio, double rate)
{
    // The size given here is the largest block the loop below passes, so the two 512s must change
    // together. Settings have to be on the processor before this call.
    processor.prepareToPlay(rate, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        const int n = std::min(512, audio.getNumSamples() - start);
        // The view refers to the channel memory of audio without copying it, so processBlock
        // replaces the input with the output in place. The buffer must have two channels.
        juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), 2, start, n);
        processor.processBlock(view, midi);
    }
}

void writeWav(const juce::AudioBuffer<float>& audio, double rate, const juce::File& file)
{
    // FileOutputStream opens an existing file at its end, so without this a second run would
    // append to the old WAV.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (stream->failedToOpen())
        throw Error(("cannot write " + file.getFullPathName()).toStdString());
    juce::WavAudioFormat wav;
    // At 32 bits the WAV writer stores floats, so peaks above 1.0 are not clipped.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        throw Error(("cannot write " + file.getFullPathName()).toStdString());
    // The writer has owned the stream since its creation succeeded, and releasing it here prevents
    // a double delete. On the failure path above, the unique_ptr still owns and frees it.
    stream.release();
    writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

// A few drum-like hits and a chord: deterministic, no assets.
juce::AudioBuffer<float> demoInput(double rate)
{
    const int n = static_cast<int>(rate * 4.0);
    juce::AudioBuffer<float> audio(2, n);
    audio.clear();
    // The fixed seed repeats the same noise on each run. All hits draw from this one generator in
    // turn, so reordering them or changing a length alters the noise of the later ones.
    juce::Random random(4242);
    // Mixes one hit into both channels: at and decay are in seconds, freq in Hz, and noise is the
    // share from 0 (pure tone) to 1 (pure noise). Samples are added, so overlapping hits sum. A
    // hit ends after one second or at the end of the buffer.
    const auto hit = [&](double at, float freq, float decay, float noise, float gain) {
        const int start = static_cast<int>(at * rate);
        for (int i = 0; start + i < n && i < static_cast<int>(rate); ++i)
        {
            const float t = static_cast<float>(i / rate);
            const float env = std::exp(-t / decay);
            // The extra phase term bends the pitch downwards: a 60 Hz hit starts at 90 Hz, dips to
            // about 56 Hz near 50 ms and then settles at 60 Hz.
            const float tone
                = std::sin(2.0f * juce::MathConstants<float>::pi * freq * t * (1.0f + 0.5f * std::exp(-t * 40.0f)));
            const float x = gain * env * ((1.0f - noise) * tone + noise * (random.nextFloat() * 2.0f - 1.0f));
            audio.addSample(0, start + i, x);
            audio.addSample(1, start + i, x);
        }
    };
    hit(0.00, 60.0f, 0.12f, 0.1f, 0.8f);  // kick
    hit(0.50, 190.0f, 0.08f, 0.7f, 0.5f); // snare
    hit(1.00, 60.0f, 0.12f, 0.1f, 0.8f);
    hit(1.25, 60.0f, 0.12f, 0.1f, 0.6f);
    hit(1.50, 190.0f, 0.08f, 0.7f, 0.5f);
    // A chord (A minor 9), slowly fading, panned slightly apart.
    const float notes[] = { 220.0f, 261.63f, 329.63f, 392.0f, 493.88f };
    const int chordStart = static_cast<int>(2.0 * rate);
    for (int i = 0; chordStart + i < n; ++i)
    {
        const float t = static_cast<float>(i / rate);
        // Attack of 20 ms to avoid a click, then a decay with a time constant of 0.7 s. The left
        // weights below sum to 4.2, so the chord stays under 4.2 * 0.12 = 0.504.
        const float env = std::min(1.0f, t * 50.0f) * std::exp(-t / 0.7f) * 0.12f;
        float l = 0.0f, r = 0.0f;
        for (size_t k = 0; k < 5; ++k)
        {
            const float v = std::sin(2.0f * juce::MathConstants<float>::pi * notes[k] * t);
            l += v * (k % 2 == 0 ? 1.0f : 0.6f);
            r += v * (k % 2 == 0 ? 0.6f : 1.0f);
        }
        audio.addSample(0, chordStart + i, env * l);
        audio.addSample(1, chordStart + i, env * r);
    }
    return audio;
}

// Envelope in dB over time (top) and a spectrogram (bottom) of a stereo IR.
juce::Image plotImpulseResponse(const juce::AudioBuffer<float>& ir, double rate, const juce::String& caption)
{
    const int width = 1000, height = 640, left = 60, right = 20, top = 40;
    const int plotW = width - left - right;
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(vorlune::palette::background);
    g.setColour(vorlune::palette::title);
    g.setFont(juce::FontOptions(16.0f, juce::Font::bold));
    g.drawText(caption, juce::Rectangle<float>(0, 8, float(width), 24), juce::Justification::centred, false);

    const double seconds = ir.getNumSamples() / rate;
    // Shared by the envelope and the time labels, so that they line up: with 8 seconds of audio, t
    // = 4 lands at 60 + 460 = 520.
    const auto xFor = [&](double t) { return float(left + t / seconds * plotW); };

    // Envelope: RMS over 10 ms windows, -100..0 dB.
    const juce::Rectangle<float> env(float(left), float(top), float(plotW), 220.0f);
    g.setColour(vorlune::palette::panelBack);
    g.fillRect(env);
    g.setFont(juce::FontOptions(11.0f));
    for (int db = 0; db >= -100; db -= 20)
    {
        const float y = env.getY() + float(-db) / 100.0f * env.getHeight();
        g.setColour(vorlune::palette::track);
        g.drawHorizontalLine(int(y), env.getX(), env.getRight());
        g.setColour(vorlune::palette::dimText);
        g.drawText(juce::String(db) + " dB", juce::Rectangle<float>(0, y - 7, float(left - 6), 14),
                   juce::Justification::centredRight, false);
    }
    const int window = int(rate * 0.01);
    juce::Path envelope;
    bool first = true;
    // A last window that is not full is left out.
    for (int start = 0; start + window <= ir.getNumSamples(); start += window)
    {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < window; ++i)
                sum += double(ir.getSample(c, start + i)) * double(ir.getSample(c, start + i));
        // The mean square over both channels, hence 2 * window; 10 * log10 of it equals 20 * log10
        // of the RMS. The tiny offset keeps silence from reaching log10(0), and the clamp then
        // puts it at -100 dB.
        const double db = juce::jlimit(-100.0, 0.0, 10.0 * std::log10(sum / (2.0 * window) + 1e-30));
        const juce::Point<float> p(xFor(start / rate), env.getY() + float(-db / 100.0) * env.getHeight());
        if (first)
            envelope.startNewSubPath(p);
        else
            envelope.lineTo(p);
        first = false;
    }
    g.setColour(vorlune::palette::title);
    g.strokePath(envelope, juce::PathStrokeType(1.5f));

    // Spectrogram: 2048-point FFT of the mono sum, hop 512, log frequency 50 Hz..20 kHz.
    const juce::Rectangle<float> area(float(left), env.getBottom() + 30.0f, float(plotW),
                                      float(height) - env.getBottom() - 70.0f);
    constexpr int order = 11, size = 1 << order;
    juce::dsp::FFT fft(order);
    // The transform needs twice the FFT size as working space and leaves the magnitudes in the
    // same array, overwriting the samples.
    std::vector<float> frame(size * 2);
    const int hop = 512;
    // For 384000 samples this gives 746 columns; the last one reads up to sample 383488, inside
    // the buffer.
    const int columns = std::max(1, (ir.getNumSamples() - size) / hop);
    const double fLow = 50.0, fHigh = std::min(20000.0, rate * 0.5);
    for (int col = 0; col < columns; ++col)
    {
        std::fill(frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < size; ++i)
        {
            // Hann window. Its mean of 0.5 makes a full-scale sine peak near size / 4, which is
            // why the level below is divided by size * 0.25 to read 0 dB.
            const float w = 0.5f - 0.5f * std::cos(2.0f * juce::MathConstants<float>::pi * float(i) / float(size));
            const int s = col * hop + i;
            frame[size_t(i)] = w * 0.5f * (ir.getSample(0, s) + ir.getSample(1, s));
        }
        fft.performFrequencyOnlyForwardTransform(frame.data());
        const float x0 = area.getX() + float(col) / float(columns) * area.getWidth();
        // One pixel wider than the column step, so that neighbouring columns overlap and leave no
        // seams.
        const float cw = area.getWidth() / float(columns) + 1.0f;
        for (int row = 0; row < int(area.getHeight()); row += 2)
        {
            // Row 0 is the highest frequency. With 310 rows and a 20 kHz top, row 155 is sqrt(50 *
            // 20000) = 1000 Hz.
            const double f = fLow * std::pow(fHigh / fLow, 1.0 - double(row) / double(area.getHeight()));
            // At 48 kHz, 1000 Hz falls in bin 42. The clamp leaves out DC and stays below the
            // Nyquist bin.
            const int bin = juce::jlimit(1, size / 2 - 1, int(f / rate * size));
            const double db = 20.0 * std::log10(double(frame[size_t(bin)]) / (size * 0.25) + 1e-12);
            // Maps -110 dB to 0 and -20 dB to 1. Above 0.8, which is -38 dB, the colour also
            // blends towards white.
            const float level = float(juce::jlimit(0.0, 1.0, (db + 110.0) / 90.0));
            g.setColour(vorlune::palette::background.interpolatedWith(vorlune::palette::title, level)
                            .interpolatedWith(juce::Colours::white, std::max(0.0f, level - 0.8f) * 5.0f));
            g.fillRect(x0, area.getY() + float(row), cw, 2.0f);
        }
    }
    g.setColour(vorlune::palette::dimText);
    for (double f : { 100.0, 1000.0, 10000.0 })
    {
        // The inverse of the row formula above, so both must change together.
        const float y = area.getY() + float(1.0 - std::log(f / fLow) / std::log(fHigh / fLow)) * area.getHeight();
        g.drawText(f >= 1000.0 ? juce::String(int(f / 1000.0)) + " kHz" : juce::String(int(f)) + " Hz",
                   juce::Rectangle<float>(0, y - 7, float(left - 6), 14), juce::Justification::centredRight, false);
    }
    for (int t = 0; t <= int(seconds); ++t)
        g.drawText(juce::String(t) + " s", juce::Rectangle<float>(xFor(t) - 20, float(height) - 30, 40, 14),
                   juce::Justification::centred, false);
    return image;
}
} // namespace

// Writes all sounds and pictures into one directory, collecting a line for each in made. An Error
// stops it at once and leaves the files already written.
int demo(const juce::StringArray& args)
{
    if (args.size() != 1)
        throw Error("usage: vorlune demo DIR");
    // A relative DIR is resolved against the working directory; an absolute path is used as it is.
    const juce::File dir = juce::File::getCurrentWorkingDirectory().getChildFile(args[0]);
    if (! dir.createDirectory())
        throw Error(("cannot create " + dir.getFullPathName()).toStdString());
    const double rate = 48000.0;
    juce::StringArray made;

    const auto input = demoInput(rate);
    writeWav(input, rate, dir.getChildFile("input.wav"));
    made.add("input.wav                 the dry demo input (drum hits and a chord)");
    for (int opening : { 10, 35, 80 })
    {
        // A new processor for each render, so no reverb tail or setting carries over from the one
        // before.
        VorluneProcessor processor;
        applySettings(processor, { { "open", float(opening) } });
        // Four seconds of silence after the input leave room for the tail.
        juce::AudioBuffer<float> audio(2, input.getNumSamples() + int(rate * 4.0));
        audio.clear();
        for (int c = 0; c < 2; ++c)
            audio.copyFrom(c, 0, input, c, 0, input.getNumSamples());
        renderThrough(processor, audio, rate);
        const auto name = "opening-" + juce::String(opening) + ".wav";
        writeWav(audio, rate, dir.getChildFile(name));
        // The padding to 26 characters matches the hand-spaced lines. MIX is not among the
        // settings passed above, so the 50 is fixed text that does not follow the processor.
        made.add(name.paddedRight(' ', 26) + "the input at OPENING " + juce::String(opening) + ", MIX 50");
    }

    {
        VorluneProcessor processor;
        applySettings(processor, { { "open", 35.0f }, { "mix", 100.0f } });
        juce::AudioBuffer<float> ir(2, int(rate * 8.0));
        ir.clear();
        // A single 1.0 in each channel is the whole input; after the in-place render the buffer
        // holds the response, which both the WAV and the plot then read.
        ir.setSample(0, 0, 1.0f);
        ir.setSample(1, 0, 1.0f);
        renderThrough(processor, ir, rate);
        writeWav(ir, rate, dir.getChildFile("impulse-response-35.wav"));
        made.add("impulse-response-35.wav   the reverb's impulse response at OPENING 35 (wet only)");
        writePng(plotImpulseResponse(ir, rate, "Vorlune impulse response, OPENING 35: envelope (dB) and spectrogram"),
                 dir.getChildFile("impulse-response-35.png"));
        made.add("impulse-response-35.png   its envelope and spectrogram");
    }

    const struct
    {
        const char* file;
        bool safe, advanced;
        const char* what;
    } shots[] = { { "editor.png", false, false, "the editor" },
                  { "editor-safe.png", true, false, "the editor in safe mode" },
                  { "editor-advanced.png", false, true, "the editor with the advanced panel" } };
    for (const auto& s : shots)
    {
        VorluneProcessor processor;
        // Both flags must be set before renderEditor draws from this processor. The other
        // arguments are the same for each shot, so the pictures differ only by these flags.
        processor.safeMode = s.safe;
        processor.advancedVisible = s.advanced;
        writePng(renderEditor(processor, 600, 1.0f, {}, {}, false, false), dir.getChildFile(s.file));
        made.add(juce::String(s.file).paddedRight(' ', 26) + s.what);
    }

    // Reached only when every file was made, since a thrown Error skips the list.
    std::printf("made in %s:\n", dir.getFullPathName().toRawUTF8());
    for (const auto& line : made)
        std::printf("  %s\n", line.toRawUTF8());
    return 0;
}
} // namespace vorlune::cli
