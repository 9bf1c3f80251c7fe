// Writes the factory presets as VST3 preset files (.vstpreset), one per
// preset, into a folder: what VST3 hosts list in their preset browsers from
// the standard folders. Each holds, as its component state, the processor's
// own state for the preset (its eight values, not the editor's flags), as
// the LV2 presets do. Run by the build.
//
//   vorlune_vst3_presets DIR
#include "PluginProcessor.h"
#include "plugin/Presets.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
// The component's class id as JUCE's VST3 wrapper declares it (two fixed
// words, then the manufacturer and plug-in codes), in the file's ASCII form.
std::string componentClassId()
{
    char text[33];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", 0xABCDEF01u, 0x9182FAEBu,
                  static_cast<unsigned>(JucePlugin_ManufacturerCode), static_cast<unsigned>(JucePlugin_PluginCode));
    return text;
}

void put32(juce::MemoryOutputStream& out, std::uint32_t v) { out.writeInt(static_cast<int>(v)); }
void put64(juce::MemoryOutputStream& out, std::uint64_t v) { out.writeInt64(static_cast<juce::int64>(v)); }

// The VST3 preset file layout: "VST3", version 1, the class id, the offset
// of the chunk list; the component state ("Comp"); the list of one chunk.
juce::MemoryBlock presetFile(const juce::MemoryBlock& state)
{
    juce::MemoryOutputStream out;
    constexpr std::uint64_t kHeader = 4 + 4 + 32 + 8;
    out.write("VST3", 4);
    put32(out, 1);
    const auto id = componentClassId();
    out.write(id.data(), 32);
    put64(out, kHeader + state.getSize());
    out.write(state.getData(), state.getSize());
    out.write("List", 4);
    put32(out, 1);
    out.write("Comp", 4);
    put64(out, kHeader);
    put64(out, state.getSize());
    return out.getMemoryBlock();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: vorlune_vst3_presets DIR\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File dir(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    // The whole folder is written again: no preset of an older table stays.
    dir.deleteRecursively();
    if (! dir.createDirectory())
    {
        std::fprintf(stderr, "vorlune_vst3_presets: cannot make %s\n", dir.getFullPathName().toRawUTF8());
        return 1;
    }
    for (const auto& preset : vorlune::presets::factory())
    {
        VorluneProcessor processor;
        juce::MemoryBlock state;
        if (! processor.loadFactoryPreset(preset))
            return 1;
        processor.saveState(state, VorluneProcessor::StateScope::preset);
        const auto file = dir.getChildFile(juce::String(preset.name) + ".vstpreset");
        if (! file.replaceWithData(presetFile(state).getData(), presetFile(state).getSize()))
        {
            std::fprintf(stderr, "vorlune_vst3_presets: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    return 0;
}
