#include "dsp/EngineState.h"

#include "dsp/Targets.h"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <iterator>

namespace vq
{
EngineState::EngineState() noexcept : tables(delayTables()) {}

LineSizes EngineState::prepareLines(double hostSampleRate)
{
    sampleRate = static_cast<float>(hostSampleRate);

    const LineSizes sizes = lineSizes(tables, sampleRate);
    sizeLine(preDelay, sizes.preDelay);
    sizeLine(loopL, sizes.loop);
    sizeLine(loopR, sizes.loop);
    for (int i = 0; i < 8; ++i)
        sizeLine(fbDiffusers[i], sizes.fbDiffuser[i]);

    rewind();

    lowpassCoeff = vq::lowpassCoeff(sampleRate);
    glides.setRate(sampleRate);
    return sizes;
}

void EngineState::rewind() noexcept
{
    // Same LFO pattern after every preparation or reset.
    const LfoSeeds seeds = lfoSeeds();
    std::copy(std::begin(seeds.phase), std::end(seeds.phase), lfoPhase);
    std::copy(std::begin(seeds.rate), std::end(seeds.rate), lfoRate);
    for (DelayLine* line : { &preDelay, &loopL, &loopR })
        line->writeIndex = 0;
    for (AllpassStage& st : fbDiffusers)
        st.writeIndex = 0;
}

void EngineState::settle() noexcept
{
    prepared = true;
    applyParams(params);
    glides.snap();
}

void EngineState::applyParams(const Params& p) noexcept
{
    params = p;
    // Asleep, nothing reads the targets: waking derives them from the
    // stored record, as preparation does.
    if (! prepared || watch.asleep)
        return;

    // A record and rate bit for bit those of the last derivation give the
    // same targets: most blocks skip the derivation and its libm calls.
    if (derivedFrom.matches(p, sampleRate))
        return;
    derivedFrom.store(p, sampleRate);

    const Targets t = targetsFor(p, sampleRate);
    glides.setTargets(t);
    driveGain = t.drive;
    invDrive = 1.0f / driveGain;
    modRateHz = t.modRateHz;

    // The shelves depend on these four values only: redesigned when one moves.
    const float shelfKey[4] = { p.lowShelfDb, p.highShelfDb, p.shelfShape, sampleRate };
    if (! std::equal(shelfKey, shelfKey + 4, designedFor))
    {
        shelves.design(p.lowShelfDb, p.highShelfDb, p.shelfShape, sampleRate);
        std::copy(shelfKey, shelfKey + 4, designedFor);
    }
}

void EngineState::DerivedFrom::bitsOf(const Params& p, float rate, std::uint32_t* out) noexcept
{
    // Every field of the record: a field added to it must be added here.
    static_assert(sizeof(Params) == 16 * sizeof(float));
    const float numbers[] = { p.mix,     p.preDelayMs,      p.size,         p.diffusion,   p.feedback,   p.modDepthMs,
                              p.modRate, p.spread,          p.lowShelfDb,   p.highShelfDb, p.shelfShape, p.loopDelayMs,
                              p.drive,   p.feedbackRouting, p.lowDiffusion, rate };
    static_assert(std::size(numbers) + 1 == kWords);
    for (size_t i = 0; i < std::size(numbers); ++i)
        out[i] = std::bit_cast<std::uint32_t>(numbers[i]);
    out[kWords - 1] = (p.freeze ? 1u : 0u) | (p.muteInput ? 2u : 0u);
}

bool EngineState::DerivedFrom::matches(const Params& p, float rate) const noexcept
{
    std::uint32_t now[kWords];
    bitsOf(p, rate, now);
    std::uint32_t differ = 0; // every word compared, without a library call
    for (int i = 0; i < kWords; ++i)
        differ |= now[i] ^ bits[i];
    return valid && differ == 0;
}

void EngineState::DerivedFrom::store(const Params& p, float rate) noexcept
{
    bitsOf(p, rate, bits);
    valid = true;
}

void EngineState::clearShared() noexcept
{
    for (DelayLine* line : { &preDelay, &loopL, &loopR })
        std::fill(line->buffer.begin(), line->buffer.end(), 0.0f);
    for (AllpassStage& st : fbDiffusers)
        std::fill(st.buffer.begin(), st.buffer.end(), 0.0f);
    shelves.clear();
    for (int c = 0; c < 2; ++c)
        dcIn[c] = dcOut[c] = loopOut[c] = 0.0f;
}

bool EngineState::sharedDead() const noexcept
{
    for (const DelayLine* line : { &preDelay, &loopL, &loopR })
        if (! allDead(line->buffer.data(), line->buffer.size()))
            return false;
    for (const AllpassStage& st : fbDiffusers)
        if (! allDead(st.buffer.data(), st.buffer.size()))
            return false;
    for (const Biquad* q : { &shelves.wetLow[0], &shelves.wetLow[1], &shelves.wetHigh[0], &shelves.wetHigh[1],
                             &shelves.loopLowL, &shelves.loopHighL, &shelves.loopLowR, &shelves.loopHighR })
    {
        const float held[2] = { q->z1, q->z2 };
        if (! allDead(held, 2))
            return false;
    }
    return allDead(dcIn, 2) && allDead(dcOut, 2) && allDead(loopOut, 2);
}
} // namespace vq
