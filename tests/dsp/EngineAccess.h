// White-box access to the engine's members for the tests.
#pragma once

#include "dsp/VelquinReverb.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace vq
{
struct VelquinReverbAccess
{
    using R = VelquinReverb;
    static const float* trunkMs(const R& r) { return r.tables.trunkMs; }
    static const float* branchMs(const R& r) { return r.tables.branchMs; }
    static const float* spreadMs(const R& r) { return r.tables.spreadMs; }
    static const R::DelayLine& preDelay(const R& r) { return r.preDelay; }
    static const R::DelayLine& loopL(const R& r) { return r.loopL; }
    static const R::DelayLine& loopR(const R& r) { return r.loopR; }
    static const R::AllpassStage* fbDiffusers(const R& r) { return r.fbDiffusers; }
    // Line lengths of the tank's stages: trunk 0-15, left branch 0-7, right branch 0-7.
    static int trunkLength(const R& r, int i) { return r.tank.length(topology::kTrunkFirst + i); }
    static int branchLLength(const R& r, int i) { return r.tank.length(topology::kLeftFirst + i); }
    static int branchRLength(const R& r, int i) { return r.tank.length(topology::kRightFirst + i); }
    static std::uint64_t waveRuns(const R& r) { return r.waveRuns; }
    static float* lfoPhase(R& r) { return r.lfoPhase; }
    static const float* lfoRate(const R& r) { return r.lfoRate; }
    static float sampleRate(const R& r) { return r.sampleRate; }
    static float eqNormGain(const R& r) { return r.shelves.eqNormGain; }
    static float modRateHz(const R& r) { return r.modRateHz; }
    static float lowpassCoeff(const R& r) { return r.lowpassCoeff; }
    static const R::Biquad& wetLow(const R& r, int c) { return r.shelves.wetLow[c]; }
    static const R::Biquad& wetHigh(const R& r, int c) { return r.shelves.wetHigh[c]; }
    static const R::Biquad& loopLowL(const R& r) { return r.shelves.loopLowL; }
    static const R::Smoother& sizeScale(const R& r) { return r.glides.sizeScale; }
    static const R::Smoother& dryBlend(const R& r) { return r.glides.dryBlend; }
    static const R::Smoother& wetMix(const R& r) { return r.glides.wetMix; }
    static const R::Smoother& diffusionCoeff(const R& r) { return r.glides.diffusionCoeff; }
    static const R::Smoother& feedbackGain(const R& r) { return r.glides.feedbackGain; }
    static const R::Smoother& eqAmount(const R& r) { return r.glides.eqAmount; }
    static const R::Smoother& inputGate(const R& r) { return r.glides.inputGate; }
    static const R::Smoother& modDepth(const R& r) { return r.glides.modDepth; }
    static const R::Smoother& preDelaySamples(const R& r) { return r.glides.preDelaySamples; }
    static const R::Smoother& loopDelaySamples(const R& r) { return r.glides.loopDelaySamples; }

    // Runs one tank stage as the render does, for checks of its delay and LFO.
    static float tankStage(R& r, int stage, float x, float modAmp, float inc)
    {
        const auto frame = std::make_unique<RunFrame>();
        RunFrame& f = *frame;
        f.sizeScale()[0] = r.glides.sizeScale.current;
        f.spread()[0] = r.glides.spreadAmount.current;
        f.diffusion[0] = r.glides.diffusionCoeff.current;
        f.modAmp()[0] = modAmp;
        f.dd[0] = 0.0f;
        f.inc = inc;
        float io = x;
        r.tankRun(stage, &io, 1, f);
        return io;
    }
    // Keeps the engine awake through the next check (blocks of at most one
    // check period): a tail that never sleeps, to compare with one that does.
    static void keepAwake(R& r) { r.watch.loud = true; }
    // Every value the engine holds times g: the same tail, that much quieter
    // (the network is linear below its saturation), to reach its end sooner.
    static void attenuate(R& r, float g)
    {
        const auto scale = [g](float& v) { v *= g; };
        r.tank.ahead.valid = false; // reads made ahead of what the lines held
        std::for_each(r.tank.arena.begin(), r.tank.arena.end(), scale);
        std::for_each(std::begin(r.tank.lowRead), std::end(r.tank.lowRead), scale);
        std::for_each(std::begin(r.tank.lowWritten), std::end(r.tank.lowWritten), scale);
        for (R::DelayLine* line : { &r.preDelay, &r.loopL, &r.loopR })
            std::for_each(line->buffer.begin(), line->buffer.end(), scale);
        for (auto& st : r.fbDiffusers)
            std::for_each(st.buffer.begin(), st.buffer.end(), scale);
        for (R::Biquad* q : { &r.shelves.wetLow[0], &r.shelves.wetLow[1], &r.shelves.wetHigh[0], &r.shelves.wetHigh[1],
                              &r.shelves.loopLowL, &r.shelves.loopHighL, &r.shelves.loopLowR, &r.shelves.loopHighR })
            scale(q->z1), scale(q->z2);
        for (int c = 0; c < 2; ++c)
            scale(r.dcIn[c]), scale(r.dcOut[c]), scale(r.loopOut[c]);
    }
    // One value held in the tank's first line.
    static float& tankValue(R& r)
    {
        r.tank.ahead.valid = false;
        return r.tank.arena[0];
    }
    static void setSizeScale(R& r, float v) { r.glides.sizeScale.current = r.glides.sizeScale.target = v; }
    static void setDiffusion(R& r, float v) { r.glides.diffusionCoeff.current = r.glides.diffusionCoeff.target = v; }
};
} // namespace vq
