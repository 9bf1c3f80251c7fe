// How often this process's threads wake: each thread's sleeps ended (its
// voluntary context switches, from /proc/self/task), counted over a span.
// Plain C++; for the idle checks of every format.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace vorlune::test
{
// A loaded Vorlune that nobody plays, with no editor, wakes no more than
// its timers need: its own four times a second and JUCE's timer thread.
inline constexpr double kIdleWakeupsBudget = 40.0; // a second, the whole process

struct ThreadWakes
{
    std::string name;
    long switches = 0;
};

// Every thread of this process, by id: its name and its sleeps ended so far.
inline std::map<std::string, ThreadWakes> threadWakes()
{
    std::map<std::string, ThreadWakes> all;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream status(task.path() / "status");
        ThreadWakes t;
        for (std::string line; std::getline(status, line);)
        {
            if (line.rfind("Name:", 0) == 0)
                t.name = line.substr(line.find_first_not_of(" \t", 5));
            else if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                t.switches = std::atol(line.c_str() + line.find(':') + 1);
        }
        all[task.path().filename().string()] = t;
    }
    return all;
}

// The wake-ups between two counts, each thread's (a thread that began
// between them counts all of its own), and their sum.
inline long wakesBetween(const std::map<std::string, ThreadWakes>& before,
                         const std::map<std::string, ThreadWakes>& after, std::map<std::string, long>* each = nullptr)
{
    long total = 0;
    for (const auto& [tid, t] : after)
    {
        const auto was = before.find(tid);
        const long woke = t.switches - (was != before.end() ? was->second.switches : 0);
        total += woke;
        if (each != nullptr)
            (*each)[tid + " " + t.name] = woke;
    }
    return total;
}

// Wake-ups a second of this whole process over `seconds` in which the caller
// does nothing, after half a second left to whatever starting up did; each
// thread's count into *each.
inline double idleWakeRate(double seconds, std::map<std::string, long>* each)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto before = threadWakes();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return double(wakesBetween(before, threadWakes(), each)) / seconds;
}
} // namespace vorlune::test
