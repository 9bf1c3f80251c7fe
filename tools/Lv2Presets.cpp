// Writes the factory presets into the built LV2 bundle (a step of the build,
// after JUCE's helper has written the bundle's other files): presets.ttl,
// with each preset's label, bank, the values of the parameters that are
// control ports and the processor's whole state, and their entries in
// manifest.ttl in place of the one nameless preset JUCE's helper lists; and
// the plug-in's class there, a reverb.
// Hosts apply a preset as lilv does: the state first, then the ports.
//   vorlune_lv2_presets BUNDLE_DIR
#include "Cli.h"
#include "plugin/Lv2Ports.h"
#include "plugin/ParameterIds.h"
#include "plugin/Presets.h"

#include <cstdio>
#include <set>

namespace presets = vorlune::presets;
namespace ids = vorlune::ids;

namespace
{
const juce::String kPluginUri = VORLUNE_LV2_URI;

juce::String presetUri(const presets::Preset& preset) { return kPluginUri + "#" + presets::slug(preset); }
juce::String bankUri(const char* bank) { return kPluginUri + "#bank-" + juce::String(bank).toLowerCase(); }

// The processor's state with the preset's eight values, as JUCE's LV2 wrapper
// stores it. The editor's two flags are left out: a preset sets the sound,
// not the user's safe mode (taken from their preferences) or panel.
juce::String stateText(const presets::Preset& preset)
{
    VorluneProcessor processor;
    vorlune::cli::applyPreset(processor, preset);
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), int(block.getSize()));
    xml->removeAttribute("advancedVisible");
    xml->removeAttribute("safeMode");
    juce::MemoryBlock bare;
    juce::AudioProcessor::copyXmlToBinary(*xml, bare);
    return bare.toBase64Encoding();
}

juce::String number(float value) { return juce::String(value, 6, false); }

juce::String presetsTtl()
{
    juce::String ttl = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix owl:   <http://www.w3.org/2002/07/owl#> .\n"
                       "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                       "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                       "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                       "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n";
    // The one property of the state, as the plug-in saves it.
    ttl << "\n<" << kPluginUri << ":StateString>\n\ta rdf:Property , owl:DatatypeProperty ;\n"
        << "\trdfs:label \"Vorlune state\" ;\n\trdfs:range xsd:string .\n";
    std::set<std::string> banks;
    for (const auto& preset : presets::factory())
        if (banks.insert(preset.bank).second)
            ttl << "\n<" << bankUri(preset.bank) << ">\n\ta pset:Bank ;\n\trdfs:label \"" << preset.bank << "\" .\n";
    for (const auto& preset : presets::factory())
    {
        const auto values = presets::values(preset);
        ttl << "\n<" << presetUri(preset) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << kPluginUri
            << "> ;\n\trdfs:label \"" << preset.name << "\" ;\n\tpset:bank <" << bankUri(preset.bank) << "> ;\n";
        juce::StringArray ports;
        for (const char* id : vorlune::lv2::portParameters)
            for (size_t i = 0; i < ids::all.size(); ++i)
                if (juce::String(ids::all[i]) == id)
                    ports.add("[\n\t\tlv2:symbol \"" + juce::String(id) + "\" ;\n\t\tpset:value " + number(values[i])
                              + "\n\t]");
        if (! ports.isEmpty())
            ttl << "\tlv2:port " << ports.joinIntoString(" , ") << " ;\n";
        ttl << "\tstate:state [\n\t\t<" << kPluginUri << ":StateString> \"" << stateText(preset) << "\"\n\t] .\n";
    }
    return ttl;
}

// manifest.ttl without its preset entries (blocks of lines separated by
// blank lines), with ours appended, and the plug-in's class: a reverb, which
// hosts' browsers file it under (JUCE's helper states only lv2:Plugin).
juce::String manifestTtl(const juce::String& written)
{
    juce::StringArray kept;
    for (const auto& block : juce::StringArray::fromTokens(written.replace("\n\n", "\x01"), "\x01", ""))
        if (block.trim().isNotEmpty() && ! block.contains("a pset:Preset") && ! block.contains("lv2:ReverbPlugin"))
            kept.add(block.trimEnd());
    juce::String ttl = kept.joinIntoString("\n\n") + "\n";
    // (A project too, as its maintainer and release say it is.)
    ttl << "\n<" << kPluginUri << ">\n\ta lv2:ReverbPlugin , <http://usefulinc.com/ns/doap#Project> .\n";
    for (const auto& preset : presets::factory())
        ttl << "\n<" << presetUri(preset) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << kPluginUri
            << "> ;\n\trdfs:seeAlso <presets.ttl> .\n";
    return ttl;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: vorlune_lv2_presets BUNDLE_DIR\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    const auto manifest = bundle.getChildFile("manifest.ttl");
    if (! manifest.existsAsFile())
    {
        std::fprintf(stderr, "vorlune_lv2_presets: no %s\n", manifest.getFullPathName().toRawUTF8());
        return 1;
    }
    if (! bundle.getChildFile("presets.ttl").replaceWithText(presetsTtl(), false, false, "\n")
        || ! manifest.replaceWithText(manifestTtl(manifest.loadFileAsString()), false, false, "\n"))
    {
        std::fprintf(stderr, "vorlune_lv2_presets: cannot write into %s\n", bundle.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
