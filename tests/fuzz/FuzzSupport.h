// What the fuzz targets share: a processor that lives for the whole run,
// set to values of its own before each input, and the invariant every
// boundary keeps: an input that is refused changes nothing.
#pragma once

#include "PluginProcessor.h"
#include "plugin/ParameterIds.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // JUCE's Linux message loop
}

namespace vorlune::fuzz
{
inline void check(bool ok, const char* what)
{
    if (! ok)
    {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }
}

// Every parameter's plain value and the two flags.
struct Snapshot
{
    std::vector<float> values;
    bool advancedVisible = false, safeMode = false;
    bool operator==(const Snapshot& o) const
    {
        return values == o.values && advancedVisible == o.advancedVisible && safeMode == o.safeMode;
    }
};

inline Snapshot snapshot(VorluneProcessor& p)
{
    Snapshot s;
    for (const char* id : ids::all)
        s.values.push_back(p.parameter(id).plain());
    s.advancedVisible = p.advancedVisible.load();
    s.safeMode = p.safeMode.load();
    return s;
}

struct Harness
{
    juce::ScopedJuceInitialiser_GUI juce;
    VorluneProcessor processor;
    juce::MemoryBlock custom; // a state of values of its own, none at its default

    Harness()
    {
        processor.prepareToPlay(48000.0, 64);
        const float values[] = { 70.0f, 40.0f, 12.0f, 34.0f, 56.0f, 78.0f, 2.5f, 61.0f };
        for (size_t i = 0; i < ids::all.size(); ++i)
        {
            auto* parameter = processor.apvts.getParameter(ids::all[i]);
            parameter->setValueNotifyingHost(parameter->convertTo0to1(values[i]));
        }
        processor.settleMacro();
        processor.advancedVisible = true;
        processor.getStateInformation(custom);
    }

    // The processor at the custom state, as before each input.
    VorluneProcessor& reset()
    {
        check(processor.restoreState(custom.getData(), int(custom.getSize())), "the custom state was refused");
        return processor;
    }

    // What the restores posted to the message thread, delivered as a host's
    // loop would; otherwise it piles up over millions of inputs.
    static void deliverMessages()
    {
        while (juce::detail::dispatchNextMessageOnSystemQueue(true))
        {
        }
    }
};

inline Harness& harness()
{
    static auto* h = new Harness(); // lives for the whole run
    return *h;
}

// A restore that says it took nothing changed nothing.
inline void checkRefusalChangesNothing(bool taken, const Snapshot& before, VorluneProcessor& p)
{
    if (! taken)
        check(snapshot(p) == before, "a refused input changed the instance");
}
} // namespace vorlune::fuzz
