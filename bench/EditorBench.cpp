// Cost of the editor's paint with JUCE's software renderer: one full paint,
// and one repaint of only the animated core (what the 30 fps timer asks for).
#include "PluginEditor.h"

#include <benchmark/benchmark.h>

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
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.reduceClipRegion(area);
        editor->paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(width / 2, width / 3));
    }
}

void fullPaint(benchmark::State& state) { paint(state, false); }
void corePaint(benchmark::State& state) { paint(state, true); }
BENCHMARK(fullPaint)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK(corePaint)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);
} // namespace
