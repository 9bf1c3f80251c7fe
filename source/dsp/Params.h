// The engine's complete control record.
#pragma once

namespace vq
{
// The processor builds a fresh one for every block; dsp/Targets.cpp says what
// each field drives.
struct Params
{
    float mix = 0.5f;             // wet share 0..1
    float preDelayMs = 0.0f;      // 0..2000 ms
    float size = 0.91f;           // 0..1
    float diffusion = 0.91f;      // 0..1
    float feedback = 0.0f;        // 0..1
    float modDepthMs = 0.6f;      // 0..kMaxModMs
    float modRate = 0.15f;        // 0..1, maps to 0.1..5 Hz
    float spread = 1.0f;          // 0..1
    float lowShelfDb = 0.0f;      // gain of the 350 Hz low shelves
    float highShelfDb = 0.0f;     // gain of the 2000 Hz high shelves
    float shelfShape = 0.0f;      // 0..1, sets the shelves' Q
    bool freeze = false;          // hold the tail
    bool muteInput = false;       // gate the input off
    float feedbackRouting = 0.0f; // 0..1: trunk input (0) or branch inputs (1)
    float loopDelayMs = 0.0f;     // 0..2000 ms
    float drive = 1.0f;           // saturation headroom 1..4
    float lowDiffusion = 1.0f;    // 0..1
};
} // namespace vq
