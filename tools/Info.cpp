// vorlune info: what this build is, its parameters, and what is installed.
#include "Cli.h"

#include "VorluneBuildSettings.h"
#include "plugin/ParameterIds.h"
#include "plugin/Presets.h"

#include <cstdio>

namespace vorlune::cli
{
// Prints a plain-text report in four parts: the build's name, version and formats, the parameter
// table, the factory presets, and the copies found on disk. One processor is constructed at the
// start and asked for the parameters' texts, so the second and third parts show values worded as
// the parameters themselves word them. An argument is refused before anything is built or printed,
// and a finished report returns 0.
int info(const juce::StringArray& args)
{
    if (! args.isEmpty())
        throw Error("info takes no arguments");
    VorluneProcessor processor;
    std::printf("%s %s, a stereo algorithmic reverb by %s\n", build::productName, build::version, build::companyName);
    juce::StringArray formats;
#if VORLUNE_LV2
    formats.add("LV2");
#endif
    // Used as a value in a plain if, this macro has to be defined, if only as 0. The VORLUNE_ ones
    // are tested by the preprocessor, where an undefined name counts as 0.
    if (JucePlugin_Build_VST3)
        formats.add("VST3");
#if VORLUNE_CLAP
    formats.add("CLAP");
#endif
    if (JucePlugin_Build_AU)
        formats.add("AU");
    if (JucePlugin_Build_Standalone)
        formats.add("Standalone");
    std::printf("formats built: %s\n\nparameters (id, name, range, default):\n",
                formats.joinIntoString(", ").toRawUTF8());
    for (auto* p : processor.getParameters())
    {
        // Unchecked: a parameter added to the processor that is not a RangedAudioParameter would
        // make this cast undefined behaviour.
        auto* ranged = static_cast<juce::RangedAudioParameter*>(p);
        std::printf("  %-10s %-10s %-16s %s %s\n", ranged->getParameterID().toRawUTF8(),
                    ranged->getName(32).toRawUTF8(), rangeText(*ranged).toRawUTF8(),
                    ranged->getText(ranged->getDefaultValue(), 16).toRawUTF8(), ranged->getLabel().toRawUTF8());
    }
    // Each preset's OPENING and MIX, and those of the six it moves off the
    // curve.
    std::printf("\nfactory presets (render --preset NAME):\n");
    for (const auto& preset : presets::factory())
    {
        const auto values = presets::values(preset);
        juce::String text;
        for (size_t i = 0; i < values.size(); ++i)
            if (i < 2 || ! presets::followsCurve(preset.advanced[i - 2]))
            {
                auto* p = processor.apvts.getParameter(ids::all[i]);
                // The preset's values are in the parameter's own units, while getText takes a
                // normalised 0 to 1, hence the conversion.
                text << (text.isEmpty() ? "" : ", ") << ids::all[i] << " "
                     << p->getText(p->convertTo0to1(values[i]), 16) << " " << p->getLabel();
            }
        std::printf("  %-16s %-7s %s\n", preset.name, preset.bank, text.toRawUTF8());
    }
    // Where make demo and the archive's install.sh put it for the user, where
    // install.sh --system puts it, and where the Debian package puts it.
    std::printf("\ninstalled copies:\n");
    int found = 0;
    for (const char* path :
         { "~/.lv2/Vorlune.lv2", "~/.vst3/Vorlune.vst3", "~/.clap/Vorlune.clap", "~/.local/bin/vorlune",
           "/usr/local/lib/lv2/Vorlune.lv2", "/usr/local/lib/vst3/Vorlune.vst3", "/usr/local/lib/clap/Vorlune.clap",
           "/usr/local/bin/vorlune", "/usr/lib/lv2/Vorlune.lv2", "/usr/lib/vst3/Vorlune.vst3",
           "/usr/lib/clap/Vorlune.clap", "/usr/bin/vorlune" })
    {
        // juce::File expands the leading ~ to the user's home folder.
        const juce::File f(path);
        if (f.exists())
        {
            std::printf("  %s\n", f.getFullPathName().toRawUTF8());
            ++found;
        }
    }
    if (found == 0)
        std::printf("  none\n");
    return 0;
}
} // namespace vorlune::cli
