// Cost of the editor's paint with JUCE's software renderer: one full paint,
// and one repaint of only the animated core (what the 30 fps timer asks for),
// also as the share of a core that 30 of them a second take.
#include "PluginEditor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
void paint(benchmark::State& state, bool coreOnly)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VorluneProcessor processor;
    auto* open = processor.apvts.getParameter("open");
    open->setValueNotifyingHost(open->convertTo0to1(60.0f));
    std::unique_ptr<VorluneEditor> editor(static_cast<VorluneEditor*>(processor.createEditor()));
    const int width = static_cast<int>(state.range(0));
    editor->setSize(width, width * 400 / 600);
    juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
    const auto area = coreOnly ? editor->coreRepaintArea() : editor->getLocalBounds();
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        juce::Graphics g(image);
        g.reduceClipRegion(area);
        editor->paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(width / 2, width / 3));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // What the animation costs: the editor's timer asks for a core repaint
    // 30 times a second.
    if (coreOnly)
        state.counters["core_at_30Hz_%"] = seconds / double(state.iterations()) * 30.0 * 100.0;
}

void fullPaint(benchmark::State& state) { paint(state, false); }
void corePaint(benchmark::State& state) { paint(state, true); }
BENCHMARK(fullPaint)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK(corePaint)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);
} // namespace
