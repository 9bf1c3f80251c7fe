// Deterministic white noise for the tests and benchmarks: uniform in
// [-amplitude, amplitude) from a seeded Mersenne twister, the same values on
// every machine. Plain C++.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace vorlune::test
{
class Noise
{
public:
    explicit Noise(unsigned seed, float amplitude = 0.5f) : rng(seed), dist(-amplitude, amplitude) {}

    float operator()() { return dist(rng); }

    // The next raw 32-bit draw of the generator (for random sizes and choices).
    unsigned draw() { return static_cast<unsigned>(rng()); }

private:
    std::mt19937 rng;
    std::uniform_real_distribution<float> dist;
};

// n samples of noise from a fresh generator.
inline std::vector<float> noise(std::size_t n, unsigned seed, float amplitude = 0.5f)
{
    Noise source(seed, amplitude);
    std::vector<float> v(n);
    for (auto& x : v)
        x = source();
    return v;
}
} // namespace vorlune::test
