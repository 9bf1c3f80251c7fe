// The tank's shape: 32 modulated allpass stages stored side by side as
// vector lanes. The trunk's 16 stages run in signal order, then the left
// branch's 8 and the right branch's 8; both branches take the trunk's last
// output. Lane j is driven by LFO j. Every renderer names lanes through this
// file, never by bare arithmetic.
#pragma once

namespace vq::topology
{
inline constexpr int kTrunkStages = 16;
inline constexpr int kBranchStages = 8;
inline constexpr int kStages = kTrunkStages + 2 * kBranchStages;

inline constexpr int kTrunkFirst = 0;
inline constexpr int kTrunkLast = kTrunkFirst + kTrunkStages - 1;
inline constexpr int kLeftFirst = kTrunkLast + 1;
inline constexpr int kLeftLast = kLeftFirst + kBranchStages - 1;
inline constexpr int kRightFirst = kLeftLast + 1;
inline constexpr int kRightLast = kRightFirst + kBranchStages - 1;

constexpr bool isTrunk(int j) noexcept { return j <= kTrunkLast; }
constexpr bool isRightBranch(int j) noexcept { return j >= kRightFirst; }

// The lane whose output feeds lane j (-1: the trunk's input).
constexpr int feeder(int j) noexcept
{
    return j == kTrunkFirst ? -1 : (j == kLeftFirst || j == kRightFirst ? kTrunkLast : j - 1);
}

// In the wavefront, lane j renders time s - skew(j) at step s: each trunk
// stage one sample behind the one before it, and the two branches side by
// side behind the trunk's last stage.
constexpr int skew(int j) noexcept { return isRightBranch(j) ? j - kBranchStages : j; }
inline constexpr int kSkewSpan = skew(kRightLast); // the largest skew
// A branch's first stage renders time s - kBranchLag at step s: the branches'
// feedback shares are stored that many steps late.
inline constexpr int kBranchLag = skew(kLeftFirst);
static_assert(kBranchLag == skew(kRightFirst));

// The widest vector unit, in lanes.
inline constexpr int kMaxLanes = 16;
} // namespace vq::topology
