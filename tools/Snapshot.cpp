// vorlune snapshot: a picture of the editor in any state.
#include "Cli.h"

#include "PluginEditor.h"
#include "editor/Layout.h"
#include "editor/Palette.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdio>

namespace vorlune::cli
{
namespace
{
// Splits the text at its first colon and matches the part before it, case included, against the
// table. Empty text gives a default Target, and an unmatched name throws with the valid list.
Target parseTarget(const juce::String& text)
{
    if (text.isEmpty())
        return {};
    const auto name = text.upToFirstOccurrenceOf(":", false, false);
    // Without a colon the index is -1, which lets the range check below reject a bare
    // "advancedColumn"; "advancedColumn:3" gives 3.
    const int index = text.contains(":") ? text.fromFirstOccurrenceOf(":", false, false).getIntValue() : -1;
    const std::pair<const char*, TargetKind> kinds[] = {
        { "none", TargetKind::none },
        { "centre", TargetKind::centre },
        { "openLabel", TargetKind::openLabel },
        { "mixLabel", TargetKind::mixLabel },
        { "versionBox", TargetKind::versionBox },
        { "safeButton", TargetKind::safeButton },
        { "advancedButton", TargetKind::advancedButton },
        { "advancedColumn", TargetKind::advancedColumn },
    };
    for (const auto& [n, kind] : kinds)
        if (name == n)
        {
            if (kind == TargetKind::advancedColumn && (index < 0 || index > 5))
                throw Error("advancedColumn needs an index 0..5, e.g. advancedColumn:3");
            // Only advancedColumn keeps its index, so "centre:4" yields centre with -1.
            return { kind, kind == TargetKind::advancedColumn ? index : -1 };
        }
    throw Error(("unknown target '" + text
                 + "'; valid: none, centre, openLabel, mixLabel, versionBox, "
                   "safeButton, advancedButton, advancedColumn:0..5")
                    .toStdString());
}

} // namespace

// Encodes into a temporary file beside the target and moves it into place only once complete, so a
// failed encode leaves an earlier picture untouched. Failures throw Error.
void writePng(const juce::Image& image, const juce::File& file)
{
    // For "out.png" this is ".out.png.partial"; staying in the same folder lets the move be a
    // plain rename.
    const juce::File partial = file.getSiblingFile("." + file.getFileName() + ".partial");
    {
        juce::FileOutputStream stream(partial);
        // FileOutputStream opens an existing file at its end, so a leftover partial must be
        // rewound and cut to zero length before writing.
        if (stream.failedToOpen() || ! stream.setPosition(0) || ! stream.truncate().wasOk())
            throw Error(("cannot write " + file.getFullPathName()).toStdString());
        juce::PNGImageFormat png;
        if (! png.writeImageToStream(image, stream))
            throw Error(("cannot write " + file.getFullPathName()).toStdString());
    }
    // The inner scope has closed the stream by now, so the data is flushed and no open handle
    // blocks the move.
    if (! partial.moveFileTo(file))
    {
        partial.deleteFile();
        throw Error(("cannot write " + file.getFullPathName()).toStdString());
    }
}

juce::Image renderEditor(VorluneProcessor& processor, int width, float clockSeconds, const juce::String& hover,
                         const juce::String& pressed, bool credits, bool linkHover)
{
    // The caller's processor must outlive this editor; the unique_ptr destroys it on return or
    // when a bad target name throws below.
    std::unique_ptr<VorluneEditor> editor(static_cast<VorluneEditor*>(processor.createEditor()));
    const int h = vorlune::layout::designHeight(processor.advancedVisible);
    // Height scales by the same factor as width: a width of twice kWidth doubles the design
    // height, which itself depends on advancedVisible.
    editor->setSize(width, juce::roundToInt(float(h) * float(width) / vorlune::layout::kWidth));
    editor->presentForSnapshot(parseTarget(hover), parseTarget(pressed), credits, linkHover, double(clockSeconds));
    return editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
}

int snapshot(const juce::StringArray& args)
{
    juce::String outName, hover, pressed;
    juce::StringArray sets;
    int width = 600;
    float seconds = 0.0f;
    bool safe = false, advanced = false, credits = false, linkHover = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto needValue = [&] { return optionValue(args, i); };
        if (a == "--width")
        {
            width = needValue().getIntValue();
            // getIntValue returns 0 for text without a number, so "--width abc" is rejected here
            // too.
            if (width < 450 || width > 1200)
                throw Error("--width must be 450 to 1200 pixels");
        }
        else if (a == "--set")
            sets.add(needValue());
        else if (a == "--safe")
            safe = true;
        else if (a == "--advanced")
            advanced = true;
        else if (a == "--credits")
            credits = true;
        else if (a == "--hover")
            hover = needValue();
        else if (a == "--pressed")
            pressed = needValue();
        else if (a == "--link-hover")
            linkHover = true;
        else if (a == "--time")
            seconds = needValue().getFloatValue();
        else if (a.startsWith("--"))
            throw Error(("unknown option " + a).toStdString());
        else if (outName.isEmpty())
            outName = a;
        else
            throw Error("snapshot takes one output file");
    }
    if (outName.isEmpty())
        throw Error("usage: vorlune snapshot OUT.png [options]");

    VorluneProcessor processor;
    // Parameters and both flags must be set before renderEditor, which builds the editor from this
    // processor and reads advancedVisible for its height.
    applySetOptions(processor, sets);
    processor.safeMode = safe;
    processor.advancedVisible = advanced;
    const auto image = renderEditor(processor, width, seconds, hover, pressed, credits, linkHover);
    // A relative name resolves against the working directory, while an absolute path is taken as
    // it stands.
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile(outName);
    writePng(image, out);
    std::printf("%s: %d x %d\n", out.getFileName().toRawUTF8(), image.getWidth(), image.getHeight());
    return 0;
}

} // namespace vorlune::cli
