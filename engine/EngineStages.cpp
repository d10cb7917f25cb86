// The silence gate, the delay ring, the TIGHT expander and the peak meter.
#include "engine/EngineStages.h"

#include "dsp/DelayLine.h"
#include "dsp/Processor.h"

#include <cmath>
#include <cstring>

namespace trob
{
namespace
{
// Blocks between the two thresholds change nothing: an open gate stays open and a closed one stays
// closed, so a level hovering around one threshold does not make the gate flutter.
constexpr float kSilentDb = -81.0f; // at or below: the block counts as silence
constexpr float kLoudDb = -75.0f;   // above: the block reopens the gate
// This is -100 dB. Below it the fading gain is set to exactly 0, since an exponential fade would
// otherwise linger at ever smaller values.
constexpr float kGainFloor = 0.00001f;

constexpr float kTightOpenBelowSlowDb = 8.0f;   // fast level within this of the slow one: an attack
constexpr float kTightCloseBelowSlowDb = 14.0f; // fast level this far under the slow one: a tail
constexpr float kTightFloorDb = -120.0f;
constexpr float kTightClosedDb = -72.0f;

float onePoleFactor (double seconds, double rate) noexcept
{
    // The factor closes about 63 percent of the remaining distance within the given time. 1 ms at
    // 48 kHz is 48 samples, giving 1 - exp(-1/48), about 0.0206. Counting at least one sample
    // avoids a division by zero.
    const auto samples = static_cast<float> (seconds * rate);
    return 1.0f - std::exp (-1.0f / std::max (1.0f, samples));
}

float levelDb (float value) noexcept
{
    // The floor keeps the result finite for a zero level, so the expander can subtract two levels
    // without meeting infinities.
    return value > 0.0f ? std::max (20.0f * std::log10 (value), kTightFloorDb) : kTightFloorDb;
}
} // namespace

float peakOf (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    if (buffer.hasBeenCleared())
        return 0.0f;
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
        peak = std::max (peak, buffer.getMagnitude (ch, 0, numSamples));
    return peak;
}

// A float is non-finite exactly when its exponent bits are all set. Testing the
// bits with integer operations keeps the pass one vectorisable OR; a float
// min/max would drop a NaN on some instruction sets.
bool allFinite (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    if (buffer.hasBeenCleared())
        return true;
    constexpr juce::uint32 kExponentBits = 0x7f800000u;
    juce::uint32 seen = 0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* samples = buffer.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            juce::uint32 bits;
            std::memcpy (&bits, samples + i, sizeof (bits));
            // Collects the result without leaving the loop early, which keeps the loop free of
            // data-dependent exits.
            seen |= ((bits & kExponentBits) == kExponentBits) ? 1u : 0u;
        }
    }
    return seen == 0;
}

//==============================================================================
void SilenceGate::prepare (double rate) noexcept
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    attackCoef = onePoleFactor (0.001, sampleRate);
    releaseCoef = onePoleFactor (0.12, sampleRate);
    holdSamples = static_cast<juce::int32> (std::floor (0.25 * sampleRate));
    // Full gain together with a full silence count means that a start without a loud block fades
    // out over the release instead of being cut at once.
    gain = 1.0f;
    silentCount = holdSamples; // starts closed; the first loud block opens it
}

void SilenceGate::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    const float peak = peakOf (buffer, numChannels, numSamples);
    // The zero test comes first because the logarithm of 0 is minus infinity.
    const bool silent = peak <= 0.0f || 20.0f * std::log10 (peak) <= kSilentDb;
    const bool loud = ! silent && 20.0f * std::log10 (peak) > kLoudDb;

    // The sum is formed in 64 bits and capped at holdSamples, so long silence cannot overflow the
    // count. At 48 kHz the limit is 12000 samples, or 24 silent blocks of 512.
    if (silent)
        silentCount = static_cast<juce::int32> (std::min<juce::int64> ((juce::int64) silentCount + numSamples, holdSamples));
    else if (loud)
        silentCount = 0;

    float* const* channels = buffer.getArrayOfWritePointers();
    if (silentCount >= holdSamples)
    {
        // Closed: keeps running at gain 0 so the signal stays silent.
        for (int i = 0; i < numSamples; ++i)
        {
            // The gain falls to about 37 percent in 120 ms and needs roughly 1.4 s from 1 down to
            // the floor.
            gain += (0.0f - gain) * releaseCoef;
            if (gain < kGainFloor)
                gain = 0.0f;
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= gain;
        }
        return;
    }

    if (gain >= 1.0f)
        return;

    // The gain approaches 1 without being snapped to it.
    for (int i = 0; i < numSamples; ++i)
    {
        // With a 1 ms time constant the gain covers about 95 percent of the way back in 3 ms, so
        // reopening does not click like a hard switch.
        gain += (1.0f - gain) * attackCoef;
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
    }
}

//==============================================================================
void BlockDelay::prepare (int numChannels, int delaySamples, int maxBlockSize)
{
    delay = std::max (0, delaySamples);
    // A read reaches delay plus one block behind the write position, and that span must still be
    // held after the block is written. A delay of 100 and blocks of 512 give 613 slots.
    ring.setSize (std::max (1, numChannels), delay + std::max (1, maxBlockSize) + 1);
    clear();
}

void BlockDelay::clear() noexcept
{
    ring.clear();
    writePos = 0;
}

void BlockDelay::write (const juce::AudioBuffer<float>& source, int numChannels, int numSamples) noexcept
{
    const int length = ring.getNumSamples();
    const int channels = std::min (numChannels, ring.getNumChannels());
    if (length < 1 || channels < 1)
        return;

    for (int ch = 0; ch < channels; ++ch)
        cvn::dsp::copyIntoRing (ring.getWritePointer (ch), length, writePos, source.getReadPointer (ch), numSamples);
    skip (numSamples);
}

void BlockDelay::skip (int numSamples) noexcept
{
    const int length = ring.getNumSamples();
    if (length > 0)
        writePos = static_cast<juce::int32> ((writePos + numSamples) % length);
}

void BlockDelay::readInto (juce::AudioBuffer<float>& target, int numChannels, int numSamples) const noexcept
{
    const int length = ring.getNumSamples();
    const int ringChannels = ring.getNumChannels();
    if (length < 1 || ringChannels < 1)
        return;

    // Both remainders are needed because C++ keeps the sign of a negative dividend. With delay
    // 100, length 613 and writePos 512 after a first block of 512: 512 - 612 = -100, which wraps
    // to 513. The read takes the 100 still empty slots 513 to 612, then the block's first 412
    // samples.
    const int start = ((writePos - (delay + numSamples)) % length + length) % length;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* line = ring.getReadPointer (std::min (ch, ringChannels - 1));
        cvn::dsp::copyOutOfRing (line, length, start, target.getWritePointer (ch), numSamples);
    }
}

//==============================================================================
void TightFollower::prepare (double rate, float attack, float release) noexcept
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    attackMs = attack;
    releaseMs = release;
    const float times[2] { attackMs, releaseMs };
    for (int i = 0; i < 2; ++i)
    {
        // Share of the old value kept per sample: 50 ms at 44100 Hz is 2205 samples, giving about
        // 0.99955. Index 0 serves a rising peak, index 1 a falling or equal one.
        coef[i] = static_cast<float> (std::exp (-1.0 / (sampleRate * static_cast<double> (times[i]) / 1000.0)));
        oneMinusCoef[i] = 1.0f - coef[i];
    }
    value = 0.0f;
}

void TightExpander::prepare (TightFollower& fast, TightFollower& slow, TightState& state, double rate) noexcept
{
    // Both followers rise almost at once, but the slow one takes seconds to fall. The gap between
    // them therefore shows how far the sound has dropped since the last hit.
    fast.prepare (rate, 0.1f, 50.0f);
    slow.prepare (rate, 0.5f, 8000.0f);

    const double r = std::max (1.0, rate);
    state.holdLimit = static_cast<juce::int32> (std::floor (r));                       // one second
    // 48000 / 100 stores one level every 480 samples, so the history spans about one second.
    state.decimPeriod = std::max (1, static_cast<int> (std::floor (r / TightState::historySize)));
    state.hysteresisDb = 3.0f;
    state.sampleRate = static_cast<float> (r);
    // At 48 kHz this is 72 / 96 = 0.75 dB per sample.
    state.openRate = 72.0f / std::max (1.0f, 0.002f * state.sampleRate);               // 72 dB in 2 ms
    state.steps = static_cast<juce::int32> (std::floor (0.05 * std::max (0.0, rate))); // 50 ms engage ramp
    reset (fast, slow, state, false);
}

void TightExpander::reset (TightFollower& fast, TightFollower& slow, TightState& state, bool initialised) noexcept
{
    fast.value = 0.0f;
    slow.value = 0.0f;
    state.gainReductionDb = 0.0f;
    // The entries are levels in dB, so 0 means full scale. Until real levels replace them, the
    // decay test sees a large drop for quieter sounds and the hold count does not build up.
    std::fill (std::begin (state.history), std::end (state.history), 0.0f);
    state.historyIndex = 0;
    state.decimCounter = 0;
    state.holdCount = 0;
    state.current = state.target = 0.0f;
    state.countdown = 0;
    state.open = true;
    state.initialised = initialised;
}

void TightExpander::process (TightFollower& fast, TightFollower& slow, TightState& s, float amount,
                             const juce::AudioBuffer<float>& detector, int detectorChannels,
                             juce::AudioBuffer<float>& block, int numChannels, int numSamples) noexcept
{
    if (! s.initialised)
        reset (fast, slow, s, true);

    // The amount's size acts through closeRate; here it just decides between engaged and released.
    const float engageTarget = std::max (0.0f, amount) > 0.0f ? 1.0f : 0.0f;
    if (engageTarget != s.target)
    {
        if (s.steps < 1)
        {
            s.current = s.target = engageTarget;
            s.countdown = 0;
        }
        else
        {
            s.target = engageTarget;
            s.countdown = s.steps;
            // The ramp starts from the current value, so a change in the middle of a fade turns
            // round without a jump.
            s.step = (engageTarget - s.current) / static_cast<float> (s.steps);
        }
    }

    // From 8 dB per second at amount 0 to 400 dB per second at amount 1.
    s.closeRate = 8.0f * std::pow (50.0f, std::pow (std::max (0.0f, amount), 0.45f)) / s.sampleRate;

    const float* left = detector.getReadPointer (0);
    const float* right = detectorChannels >= 2 ? detector.getReadPointer (1) : left;
    float* const* out = block.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        // The louder channel drives one common gain, so the stereo balance stays put.
        const float p = std::max (std::abs (left[i]), std::abs (right[i]));
        const float slowDb = levelDb (slow.process (p));
        const float fastDb = levelDb (fast.process (p));

        // Between the two limits the state is kept. With the slow level at -10 dB, it opens above
        // -18 dB and closes below -24 dB.
        if (fastDb > slowDb - kTightOpenBelowSlowDb)
            s.open = true;
        else if (fastDb < slowDb - kTightCloseBelowSlowDb)
            s.open = false;

        if (++s.decimCounter >= s.decimPeriod)
        {
            s.historyIndex = (s.historyIndex + 1) % TightState::historySize;
            s.history[s.historyIndex] = fastDb;
            s.decimCounter = 0;
        }

        if (s.open)
        {
            s.holdCount = 0;
        }
        else
        {
            // The slot after the newest is the oldest and the next to be overwritten, so this
            // compares with the level of about a second ago.
            const float oldest = s.history[(s.historyIndex + 1) % TightState::historySize];
            if (oldest - fastDb >= s.hysteresisDb)
            {
                s.holdCount = 0; // still decaying
            }
            else if (++s.holdCount >= s.holdLimit)
            {
                // A second closed without a decay: a sustained sound, let it through.
                slow.value = 0.0f;
                // With the slow follower restarted from zero, the fast level no longer lies far
                // below it, so the next samples do not close it again at once.
                s.holdCount = 0;
                s.open = true;
            }
        }

        const float targetDb = s.open ? 0.0f : kTightClosedDb;
        const float rate = s.open ? s.openRate : s.closeRate;
        // Clamping the distance lets the last move land exactly on the target. At 0.75 dB per
        // sample, opening from -72 dB takes 96 samples.
        s.gainReductionDb += juce::jlimit (-rate, rate, targetDb - s.gainReductionDb);

        float engage;
        if (s.countdown < 1)
        {
            engage = s.target;
        }
        else if (--s.countdown == 0)
        {
            // The last step takes the target itself, which drops the rounding error of the summed
            // steps.
            s.current = s.target;
            engage = s.target;
        }
        else
        {
            s.current += s.step;
            engage = s.current;
        }

        // The ramp scales decibels, not linear gain: halfway, -72 dB acts as -36 dB. Followers and
        // gain reduction keep running while disengaged, so engaging picks up the present state.
        const float y = s.gainReductionDb * engage;
        const float gain = cvn::dsp::dbToGainOrSilence (y);
        for (int ch = 0; ch < numChannels; ++ch)
            out[ch][i] *= gain;
    }
}
} // namespace trob
