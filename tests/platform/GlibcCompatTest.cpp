// The arc4random that the shipped binaries carry for their C++ runtime: it
// must give the kernel's randomness, not a constant or an unfilled value.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

extern "C" std::uint32_t arc4random(void); // the linked-in object's, ahead of glibc's

TEST(GlibcCompat, Arc4randomDrawsFromTheKernel)
{
    std::set<std::uint32_t> values;
    std::uint32_t ones = 0, zeros = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const std::uint32_t v = arc4random();
        values.insert(v);
        ones |= v;
        zeros |= ~v;
    }
    // 1000 uniform 32-bit draws: a repeat has odds of about 1 in 10^4, and a
    // bit that never changes about 1 in 10^299.
    EXPECT_GE(values.size(), 998u);
    EXPECT_EQ(ones, 0xffffffffu);
    EXPECT_EQ(zeros, 0xffffffffu);
}
