// Writes the LV2 bundle's description beside its binary (a step of the
// build): manifest.ttl, dsp.ttl (the plug-in and its ports, from the
// processor's own parameters), ui.ttl (the editor) and presets.ttl (the
// factory presets: label, bank, every port's value and the processor's whole
// state). Hosts apply a preset as lilv does: the state first, then the ports.
//   vorlune_lv2_bundle BUNDLE_DIR BINARY_NAME
#include "Cli.h"
#include "lv2/Lv2Ports.h"
#include "plugin/ParameterIds.h"
#include "plugin/Presets.h"

#include "VorluneBuildSettings.h"

#include <charconv>
#include <cstdio>
#include <iterator>
#include <set>

namespace presets = vorlune::presets;
namespace lv2 = vorlune::lv2;

namespace
{
// Builds four Turtle texts in memory and writes them into one folder, each text returned whole by
// its own function. The URIs made here tie the files together: the manifest names the plug-in, the
// editor and each preset and points to the file describing it, so a URI has to come out the same
// in both places. Ports take their numbers and symbols from the tables in lv2, and the presets
// refer to them by those symbols. JUCE has to be initialised before the texts are made, because
// making them constructs processors.
const juce::String kPluginUri = VORLUNE_LV2_URI;
// This and the state key are built from kPluginUri, so they have to stay below it: objects at
// namespace scope in one source file are initialised in the order they are defined.
const juce::String kUiUri = kPluginUri + lv2::uiSuffix;
const juce::String kStateKey = kPluginUri + lv2::stateKeySuffix;

// Turtle prefixes hold for one document only, so each of the four files starts with this whole
// list. A prefix that a file does not use does no harm; one used but not declared here makes the
// file unparsable.
const char* const kPrefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                              "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                              "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                              "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                              "@prefix owl:   <http://www.w3.org/2002/07/owl#> .\n"
                              "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                              "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                              "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                              "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                              "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                              "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                              "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n";

// Called for both the manifest and presets.ttl, so a preset is announced and described under one
// URI. Two presets with the same slug would merge into one subject.
juce::String presetUri(const presets::Preset& preset) { return kPluginUri + "#" + presets::slug(preset); }
juce::String bankUri(const char* bank) { return kPluginUri + "#bank-" + juce::String(bank).toLowerCase(); }
juce::String groupUri(const char* group) { return kPluginUri + "#" + group; }

// The shortest text that reads back as the same float: a host that starts
// a port at its default starts it at the parameter's own.
juce::String number(float value)
{
    // The longest shortest-form float, such as -1.1754944e-38, fits easily in 32 characters.
    // to_chars writes no terminating zero, so the length comes from result.ptr. It also ignores
    // the locale, so the decimal mark is a point as Turtle requires: 0.1f gives 0.1, not
    // 0.100000001.
    char text[32] {};
    const auto result = std::to_chars(std::begin(text), std::end(text), value);
    return juce::String(text, size_t(result.ptr - text));
}

// The processor's state with the preset's eight values, as the plug-in
// stores it. The editor's two flags are left out: a preset sets the sound,
// not the user's safe mode (taken from their preferences) or panel.
juce::String stateText(const presets::Preset& preset)
{
    // A new processor for each preset, so nothing set by one preset can carry over into the state
    // of the next.
    VorluneProcessor processor;
    vorlune::cli::applyPreset(processor, preset);
    juce::MemoryBlock block;
    processor.saveState(block, VorluneProcessor::StateScope::preset);
    // JUCE's own base64 form, which puts the byte count and a point before the data, so it is read
    // back with fromBase64Encoding and not with a standard decoder. It contains no quotes or
    // backslashes and can stand in a Turtle string unescaped.
    return block.toBase64Encoding();
}

juce::String presetsTtl()
{
    juce::String ttl = kPrefixes;
    // The one property of the state, as the plug-in saves it.
    ttl << "\n<" << kStateKey << ">\n\ta rdf:Property , owl:DatatypeProperty ;\n"
        << "\trdfs:label \"Vorlune state\" ;\n\trdfs:range xsd:string .\n";
    std::set<std::string> banks;
    // insert gives true in second just the first time a bank is seen, so a bank shared by several
    // presets is declared once, in the order the presets introduce it.
    for (const auto& preset : presets::factory())
        if (banks.insert(preset.bank).second)
            ttl << "\n<" << bankUri(preset.bank) << ">\n\ta pset:Bank ;\n\trdfs:label \"" << preset.bank << "\" .\n";
    for (const auto& preset : presets::factory())
    {
        const auto values = presets::values(preset);
        ttl << "\n<" << presetUri(preset) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << kPluginUri
            << "> ;\n\trdfs:label \"" << preset.name << "\" ;\n\tpset:bank <" << bankUri(preset.bank) << "> ;\n";
        juce::StringArray ports;
        // Ports and values are paired by position: values[i] has to belong to the parameter named
        // by parameterPorts[i]. Reordering one without the other would give ports each other's
        // values.
        for (size_t i = 0; i < lv2::parameterPorts.size(); ++i)
            ports.add("[\n\t\tlv2:symbol \"" + juce::String(lv2::parameterPorts[i]) + "\" ;\n\t\tpset:value "
                      + number(values[i]) + "\n\t]");
        ttl << "\tlv2:port " << ports.joinIntoString(" , ") << " ;\n";
        // The state comes last because its line ends the preset's description with a full stop; a
        // property added after it would need this one to end in a semicolon.
        ttl << "\tstate:state [\n\t\t<" << kStateKey << "> \"" << stateText(preset) << "\"\n\t] .\n";
    }
    return ttl;
}

juce::String manifestTtl(const juce::String& binary)
{
    juce::String ttl = kPrefixes;
    ttl << "\n<" << kPluginUri << ">\n\ta lv2:Plugin , lv2:ReverbPlugin ;\n\tlv2:binary <" << binary
        << "> ;\n\trdfs:seeAlso <dsp.ttl> .\n";
    // The editor names the same binary as the plug-in: one shared library serves both.
    ttl << "\n<" << kUiUri << ">\n\ta ui:X11UI ;\n\tlv2:binary <" << binary << "> ;\n\trdfs:seeAlso <ui.ttl> .\n";
    // Presets are listed here as well because hosts read the manifest first and open the other
    // files only through rdfs:seeAlso. A preset missing from this list would not be discovered.
    for (const auto& preset : presets::factory())
        ttl << "\n<" << presetUri(preset) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << kPluginUri
            << "> ;\n\trdfs:seeAlso <presets.ttl> .\n";
    return ttl;
}

// A parameter's label as an LV2 unit, or nothing.
juce::String unitFor(const juce::String& label)
{
    if (label == "%")
        return "units:pc";
    if (label == "ms")
        return "units:ms";
    if (label == "Hz")
        return "units:hz";
    // Empty for a label with no match, and dspTtl then writes no unit for that port. The
    // comparison is exact, so "hz" would not match.
    return {};
}

juce::String audioPort(lv2::Port index, bool input, int channel)
{
    const juce::String direction = input ? "In" : "Out";
    juce::String ttl;
    // Input channel 1, for example, becomes the symbol audio_in_1, designated left; a channel
    // other than 1 is designated right. Hosts may save connections by symbol, so changing this
    // text can break saved sessions.
    ttl << "[\n\t\ta lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n\t\tlv2:index " << int(index)
        << " ;\n\t\tlv2:symbol \"audio_" << direction.toLowerCase() << "_" << channel << "\" ;\n\t\tlv2:name \"Audio "
        << direction << " " << channel << "\" ;\n\t\tpg:group <" << groupUri(input ? "input" : "output")
        << "> ;\n\t\tlv2:designation pg:" << (channel == 1 ? "left" : "right") << " ;\n\t]";
    return ttl;
}

juce::String dspTtl()
{
    VorluneProcessor processor;
    // A version of 1.4.2 splits into 1, 4 and 2, giving minorVersion 4 and microVersion 2; the
    // first number is not written. StringArray returns an empty string for an index past its end,
    // so a missing part reads as 0.
    const juce::StringArray version = juce::StringArray::fromTokens(vorlune::build::version, ".", "");
    juce::String ttl = kPrefixes;
    ttl << "\n<" << groupUri("input") << ">\n\ta pg:StereoGroup , pg:InputGroup ;\n\tlv2:symbol \"input\" ;\n"
        << "\tlv2:name \"Input\" .\n";
    ttl << "\n<" << groupUri("output") << ">\n\ta pg:StereoGroup , pg:OutputGroup ;\n\tlv2:symbol \"output\" ;\n"
        << "\tlv2:name \"Output\" .\n";

    // This description stays open, each property ending in a semicolon, until the port list below
    // closes it with a full stop.
    ttl << "\n<" << kPluginUri << ">\n\ta lv2:Plugin , lv2:ReverbPlugin , doap:Project ;\n"
        << "\tdoap:name \"" << vorlune::build::productName << "\" ;\n"
        << "\trdfs:comment \"Stereo algorithmic reverb\" ;\n"
        << "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name \"" << vorlune::build::companyName
        << "\" ;\n\t\tfoaf:homepage <" << vorlune::build::websiteUrl << "> ;\n\t] ;\n"
        << "\tlv2:minorVersion " << version[1].getIntValue() << " ;\n"
        << "\tlv2:microVersion " << version[2].getIntValue() << " ;\n"
        << "\tui:ui <" << kUiUri << "> ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable , bufs:boundedBlockLength , opts:options , urid:map ;\n"
        << "\topts:supportedOption bufs:maxBlockLength , bufs:nominalBlockLength ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tpg:mainInput <" << groupUri("input") << "> ;\n"
        << "\tpg:mainOutput <" << groupUri("output") << "> ;\n";

    // The order of this array is only the order in the text. A host goes by the lv2:index each
    // port carries, which has to agree with the numbers the binary uses.
    juce::StringArray ports { audioPort(lv2::audioIn1, true, 1), audioPort(lv2::audioIn2, true, 2),
                              audioPort(lv2::audioOut1, false, 1), audioPort(lv2::audioOut2, false, 2) };
    const auto atomPort = [](lv2::Port index, bool input) {
        juce::String t;
        t << "[\n\t\ta lv2:" << (input ? "InputPort" : "OutputPort")
          << " , atom:AtomPort ;\n\t\tatom:bufferType atom:Sequence ;\n\t\tlv2:index " << int(index)
          << " ;\n\t\tlv2:symbol \"" << (input ? "in" : "out") << "\" ;\n\t\tlv2:name \"" << (input ? "In" : "Out")
          << "\" ;\n\t\tlv2:portProperty lv2:connectionOptional , pprop:notOnGUI ;\n\t]";
        return t;
    };
    ports.add(atomPort(lv2::atomIn, true));
    ports.add(atomPort(lv2::atomOut, false));
    // The host reads the delay from this output, counted in frames.
    ports.add("[\n\t\ta lv2:OutputPort , lv2:ControlPort ;\n\t\tlv2:index " + juce::String(int(lv2::latency))
              + " ;\n\t\tlv2:symbol \"latency\" ;\n\t\tlv2:name \"Latency\" ;\n\t\tlv2:designation lv2:latency ;\n"
                "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
                "\t\tunits:unit units:frame ;\n\t]");
    // A switch of the host's. `enabled` is an integer 0 or 1 rather than a
    // toggle: GStreamer starts every toggle off whatever its default, which
    // would bypass Vorlune in every pipeline; hosts find it by designation.
    const auto toggle = [](lv2::Port index, const char* symbol, const char* name, const char* designation, int value,
                           const char* kind) {
        juce::String t;
        t << "[\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " << int(index) << " ;\n\t\tlv2:symbol \""
          << symbol << "\" ;\n\t\tlv2:name \"" << name << "\" ;\n\t\tlv2:designation lv2:" << designation
          << " ;\n\t\tlv2:default " << value << " ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1 ;\n"
          << "\t\tlv2:portProperty lv2:" << kind << " , lv2:connectionOptional , pprop:notOnGUI ;\n\t]";
        return t;
    };
    ports.add(toggle(lv2::freeWheeling, "freeWheeling", "Free Wheeling", "freeWheeling", 0, "toggled"));
    ports.add(toggle(lv2::enabled, "enabled", "Enabled", "enabled", 1, "integer"));

    // The eight controls, OPENING and MIX first (also by display priority).
    // No port group: GStreamer takes every port in a group for an audio
    // channel of that group, and would not link.
    for (size_t position = 0; position < lv2::parameterPorts.size(); ++position)
    {
        // The string that looks up the parameter is also written as the port's symbol, so the two
        // cannot drift apart.
        const auto* parameter = &processor.parameter(lv2::parameterPorts[position]);
        const auto& range = parameter->getNormalisableRange();
        juce::String t;
        // Parameter ports are numbered without gaps from firstParameter, so moving an entry in
        // parameterPorts renumbers the ports. Default, minimum and maximum are all in the
        // parameter's own units, not normalised. The short name is cut to 16 characters, the
        // length LV2 recommends at most.
        t << "[\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " << int(lv2::firstParameter + position)
          << " ;\n\t\tlv2:symbol \"" << lv2::parameterPorts[position] << "\" ;\n\t\tlv2:name \""
          << parameter->getName(64) << "\" ;\n\t\tlv2:shortName \"" << parameter->getName(16) << "\" ;\n"
          << "\t\tlv2:default " << number(parameter->plainDefault()) << " ;\n\t\tlv2:minimum " << number(range.start)
          << " ;\n\t\tlv2:maximum " << number(range.end) << " ;\n"
          << "\t\tpprop:displayPriority " << lv2::displayPriority(uint32_t(position)) << " ;\n";
        if (const auto unit = unitFor(parameter->getLabel()); unit.isNotEmpty())
            t << "\t\tunits:unit " << unit << " ;\n";
        t << "\t]";
        ports.add(t);
    }
    ttl << "\tlv2:port " << ports.joinIntoString(" , ") << " .\n";
    return ttl;
}

juce::String uiTtl()
{
    juce::String ttl = kPrefixes;
    // instance-access hands the editor a pointer to the running plug-in, so both have to live in
    // one process. Its URI is spelled out because kPrefixes has no prefix for it.
    ttl << "\n<" << kUiUri << ">\n"
        << "\tlv2:requiredFeature ui:idleInterface , ui:parent , urid:map ,\n"
        << "\t\t<http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "\tlv2:optionalFeature ui:resize , ui:touch , opts:options ;\n"
        << "\tlv2:extensionData ui:idleInterface , ui:resize , opts:interface ;\n"
        << "\topts:supportedOption ui:scaleFactor .\n";
    return ttl;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: vorlune_lv2_bundle BUNDLE_DIR BINARY_NAME\n");
        return 2;
    }
    // Has to stay above the texts and live until main returns, since the processors they construct
    // rely on JUCE being initialised.
    juce::ScopedJuceInitialiser_GUI juce;
    // getChildFile takes an absolute path as it is and resolves a relative one against the working
    // directory.
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    const juce::String binary = argv[2];
    // All four texts are complete before the first file is written, so an exception while making
    // one leaves the folder untouched.
    const std::pair<const char*, juce::String> files[] = {
        { "manifest.ttl", manifestTtl(binary) },
        { "dsp.ttl", dspTtl() },
        { "ui.ttl", uiTtl() },
        { "presets.ttl", presetsTtl() },
    };
    // Written as UTF-8 without a byte order mark, with \n line ends. The first failure stops the
    // loop with status 1, and files already written stay; a wrong argument count gives 2 instead.
    for (const auto& [name, text] : files)
        if (! bundle.getChildFile(name).replaceWithText(text, false, false, "\n"))
        {
            std::fprintf(stderr, "vorlune_lv2_bundle: cannot write %s into %s\n", name,
                         bundle.getFullPathName().toRawUTF8());
            return 1;
        }
    return 0;
}
