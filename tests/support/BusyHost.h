// A host at its busiest: one thread automates every parameter, one saves and
// restores the state, one runs the timer, while the caller processes audio.
#pragma once

#include "PluginProcessor.h"

#include <atomic>
#include <random>
#include <thread>

class BusyHost
{
public:
    explicit BusyHost(VorluneProcessor& p) : processor(p)
    {
        // The threads start in the constructor's body, when all members are initialised, including
        // the stop flag and counters declared further down.
        automation = std::thread([this] {
            std::mt19937 rng(1);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            auto params = processor.getParameters();
            while (! stop.load())
            {
                // Draws from the first eight parameters, so the processor needs at least that
                // many. The value is normalised, from 0 to 1.
                params[int(rng() % 8u)]->setValueNotifyingHost(unit(rng));
                automations.fetch_add(1);
                std::this_thread::yield();
            }
        });
        state = std::thread([this] {
            while (! stop.load())
            {
                juce::MemoryBlock block;
                // The state goes back exactly as saved, but automation may have moved parameters
                // in between, so a restore can really change them.
                processor.getStateInformation(block);
                processor.setStateInformation(block.getData(), int(block.getSize()));
                restores.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        timer = std::thread([this] {
            while (! stop.load())
            {
                processor.timerCallback();
                ticks.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    ~BusyHost() { finish(); }

    // May be called more than once: joined threads are no longer joinable, so the destructor's
    // call does nothing after an explicit one.
    void finish()
    {
        stop = true;
        for (auto* t : { &automation, &state, &timer })
            if (t->joinable())
                t->join();
    }

    std::atomic<long> automations { 0 }, restores { 0 }, ticks { 0 };

private:
    // Held by reference, so the processor must outlive the threads.
    VorluneProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread automation, state, timer;
};
