// The DISP stage's split, the two dispersers' fixed control settings and the
// band sum, plus the processor's own disperser controls.
#include "chains/DisperserChain.h"

#include "dsp/BufferSlices.h"

#include <algorithm>

namespace trobdouble
{
namespace
{
// The designed settings both dispersers share; the macro only sets how many
// sections run and "disp_freq" where the top of the cascade sits.
constexpr float kSpreadPercent = 29.92f;
constexpr float kWetPercent = 100.0f;
constexpr float kOutputDb = -2.5f;
constexpr float kSpacingScale = 1.3f;
constexpr float kSectionQScale = 1.0f;
constexpr float kEnvelopeOctaves = 3.5f;
constexpr float kEnvelopeAttackMs = 6.0f;
constexpr float kEnvelopeReleaseMs = 200.0f;
constexpr float kEdgeQ = 1.0f;

// Low band: sections from 70 Hz up to the centre at a constant Q.
constexpr float kLowEdgeHz = 70.0f;
constexpr float kLowTopQ = 0.0f; // no Q rise
constexpr float kLowKneeHz = 500.0f;
constexpr float kLowQCurve = 2.0f;

// High band: sections from the split up, the Q rising towards 40 at the top,
// and extra sections packed above the split. Its centre stays 1.5 split
// frequencies up at least, so the band never collapses onto the split.
constexpr float kHighTopQ = 40.0f;
constexpr float kHighQCurve = 2.5f;
constexpr double kHighCentreFloorRatio = 1.5;

struct ControlParam
{
    const char* id; // also the display name
    float minValue, maxValue, defaultValue;
};

constexpr ControlParam kControlParams[] = {
    { "DISP Q", 0.1f, 4.0f, 1.0f },
    { "DISP ENV", 0.0f, 1.0f, 0.0f },
    { "DISP ATTACK", 0.1f, 100.0f, 6.0f },
    { "DISP RELEASE", 1.0f, 2000.0f, 200.0f },
    { "DISP ZAP", 0.0f, 1.0f, 0.0f },
};

// Only stores fields; the range, Q-curve and upper-count fields differ per band and are left to
// applyControls, which has to set them for both dispersers.
void writeSharedSettings (cvn::dsp::Disperser& d, float sections, float centreHz) noexcept
{
    d.notchesOverride = sections;
    d.centerOverride = centreHz;
    d.spreadOverride = kSpreadPercent;
    d.dryWetOverride = kWetPercent;
    d.outputOverride = kOutputDb;
    d.spacingScale = kSpacingScale;
    d.qScale = kSectionQScale;
    d.envDepthOct = kEnvelopeOctaves;
    d.envAttackMs = kEnvelopeAttackMs;
    d.envReleaseMs = kEnvelopeReleaseMs;
    d.rangeQ = kEdgeQ;
}
} // namespace

// The rate is stored first because setCutoffFrequency derives its coefficients from it. Allocates
// the state vectors, so it belongs outside the audio callback; even a channel count of zero leaves
// one state slot.
void DisperserChain::Crossover::prepare (double rate, int numChannels)
{
    sampleRate = rate;
    setCutoffFrequency (cutoffHz);
    for (auto* s : { &s1, &s2, &s3, &s4 })
        s->assign (static_cast<size_t> (std::max (numChannels, 1)), 0.0f);
}

// g is the cutoff prewarped for the trapezoidal integrators and h the resolved feedback divisor:
// 500 Hz at 44100 Hz gives g about 0.0356 and h about 0.951. The cutoff has to stay below half the
// sample rate, where the tangent runs off to infinity. Filter states are kept, so a retune
// continues from the current signal.
void DisperserChain::Crossover::setCutoffFrequency (float hz) noexcept
{
    cutoffHz = hz;
    g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate));
    r2 = static_cast<float> (std::sqrt (2.0));
    h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
}

void DisperserChain::Crossover::reset() noexcept
{
    for (auto* s : { &s1, &s2, &s3, &s4 })
        std::fill (s->begin(), s->end(), 0.0f);
}

// Flushes negligible leftovers to exact zero so that a tail decaying into silence does not linger
// as slow denormal numbers.
void DisperserChain::Crossover::snapToZero() noexcept
{
    for (auto* s : { &s1, &s2, &s3, &s4 })
        for (auto& element : *s)
            juce::dsp::util::snapToZero (element);
}

namespace
{
// One channel's states held as locals while a loop runs: s1 and s2 belong to the first
// second-order stage, s3 and s4 to the second.
struct SplitState
{
    float s1, s2, s3, s4;
};

// Two state-variable stages in series: the first yields high, band and low outputs, the second
// low-passes that low output again for the 4th-order low band. The high band is the first stage's
// all-pass output (yL - r2 * yB + yH) minus the low band, so low + high has a flat magnitude. x
// comes by value, which lets low refer to the very sample x was read from; high needs storage of
// its own.
inline void splitStep (float x, SplitState& s, float g, float r2, float h, float& low, float& high) noexcept
{
    const float yH = (x - (r2 + g) * s.s1 - s.s2) * h;
    const float yB = g * yH + s.s1;
    s.s1 = g * yH + yB;
    const float yL = g * yB + s.s2;
    s.s2 = g * yB + yL;
    const float yH2 = (yL - (r2 + g) * s.s3 - s.s4) * h;
    const float yB2 = g * yH2 + s.s3;
    s.s3 = g * yH2 + yB2;
    const float yL2 = g * yB2 + s.s4;
    s.s4 = g * yB2 + yL2;
    low = yL2;
    high = yL - r2 * yB + yH - yL2;
}
} // namespace

void DisperserChain::Crossover::process (int channel, float* low, float* high, int numSamples) noexcept
{
    const auto c = static_cast<size_t> (channel);
    SplitState s { s1[c], s2[c], s3[c], s4[c] };
    for (int i = 0; i < numSamples; ++i)
        splitStep (low[i], s, g, r2, h, low[i], high[i]);
    // Without this write-back the next slice would start from stale states and click at the
    // boundary.
    s1[c] = s.s1;
    s2[c] = s.s2;
    s3[c] = s.s3;
    s4[c] = s.s4;
}

// Gives the same samples as two process calls. Channels c and c + 1 must both lie within the
// prepared count, since the state vectors are indexed unchecked.
void DisperserChain::Crossover::processPair (int channel, float* lowL, float* lowR, float* highL, float* highR,
                                             int numSamples) noexcept
{
    const auto c = static_cast<size_t> (channel);
    SplitState l { s1[c], s2[c], s3[c], s4[c] };
    SplitState r { s1[c + 1], s2[c + 1], s3[c + 1], s4[c + 1] };
    for (int i = 0; i < numSamples; ++i)
    {
        splitStep (lowL[i], l, g, r2, h, lowL[i], highL[i]);
        splitStep (lowR[i], r, g, r2, h, lowR[i], highR[i]);
    }
    s1[c] = l.s1;
    s2[c] = l.s2;
    s3[c] = l.s3;
    s4[c] = l.s4;
    s1[c + 1] = r.s1;
    s2[c + 1] = r.s2;
    s3[c + 1] = r.s3;
    s4[c + 1] = r.s4;
}

void DisperserChain::addControlParams (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    for (const auto& p : kControlParams)
        cvn::dsp::addFloat (layout, {}, p.id, p.id, juce::NormalisableRange<float> (p.minValue, p.maxValue),
                       p.defaultValue);
}

void DisperserChain::bind (juce::AudioProcessorValueTreeState& chainParams)
{
    lowDisperser.bind (chainParams, kDisperserPrefix);
    highDisperser.bind (chainParams, kDisperserPrefix);
}

void DisperserChain::prepare (const cvn::ProcessSpec& spec)
{
    const double rate = cvn::dsp::rateOr (spec.sampleRate, 44100.0);
    capacity = cvn::dsp::blockSizeOr1024 (spec.maximumBlockSize);
    preparedChannels = cvn::dsp::channelsOr2 (spec.numChannels);

    crossover.prepare (rate, preparedChannels);
    // Replaces the struct's own 2000 Hz default with the stage's split.
    crossover.setCutoffFrequency (static_cast<float> (crossoverHz));

    lowDisperser.prepare (spec);
    highDisperser.prepare (spec);

    // Takes the full capacity now, so that processSlice can resize within this allocation on the
    // audio thread.
    highBand.setSize (preparedChannels, capacity, false, true, false);
    reset();
}

void DisperserChain::reset() noexcept
{
    crossover.reset();
    lowDisperser.reset();
    highDisperser.reset();
    if (! highBand.hasBeenCleared())
        highBand.clear();
}

void DisperserChain::applyControls (float dispValue, float centreHz) noexcept
{
    const float m = juce::jlimit (0.0f, 1.0f, dispValue / kMacroFullScale);
    const float fc = juce::jlimit (kMinCentreHz, kMaxCentreHz, centreHz);
    const auto split = static_cast<float> (crossoverHz);
    const float sections = kFullSections * m;

    writeSharedSettings (lowDisperser, sections, fc);
    lowDisperser.rangeLowHz = kLowEdgeHz;
    lowDisperser.rangePeakQ = kLowTopQ;
    lowDisperser.rangeMidHz = kLowKneeHz;
    lowDisperser.rangeCurve = kLowQCurve;
    lowDisperser.upperCount = 0.0f;

    // With the 500 Hz split the floor is 750 Hz: a centre of 200 Hz reaches the low disperser as
    // 200 but this one as 750, while 3000 Hz reaches both unchanged.
    writeSharedSettings (highDisperser, sections,
                         std::max (static_cast<float> (kHighCentreFloorRatio * crossoverHz), fc));
    highDisperser.rangeLowHz = split;
    highDisperser.rangePeakQ = kHighTopQ;
    highDisperser.rangeMidHz = split;
    highDisperser.rangeCurve = kHighQCurve;
    highDisperser.upperCount = kFullUpperSections * m;
}

void DisperserChain::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = std::min (buffer.getNumChannels(), preparedChannels);
    const int numSamples = buffer.getNumSamples();
    // capacity is zero until prepare has run, so an unprepared stage leaves the block as it came.
    if (numChannels < 1 || numSamples < 1 || capacity < 1)
        return;

    // Views over at most the prepared channels and capacity.
    cvn::dsp::forEachSlice (buffer, numChannels, capacity,
                            [this] (juce::AudioBuffer<float>& slice) { processSlice (slice); });
}

void DisperserChain::processSlice (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // Fits the prepared storage, so no reallocation.
    highBand.setSize (numChannels, numSamples, false, false, true);

    // Here split counts channels, not hertz. Three channels run as the pair 0 and 1, then channel
    // 2 alone.
    int split = 0;
    for (; split + 1 < numChannels; split += 2)
        crossover.processPair (split, buffer.getWritePointer (split), buffer.getWritePointer (split + 1),
                               highBand.getWritePointer (split), highBand.getWritePointer (split + 1), numSamples);
    for (; split < numChannels; ++split)
        crossover.process (split, buffer.getWritePointer (split), highBand.getWritePointer (split), numSamples);
    crossover.snapToZero();

    // From here the block itself holds the low band, so each disperser sees only its own side of
    // the split until the sum below.
    lowDisperser.process (buffer);
    highDisperser.process (highBand);

    for (int ch = 0; ch < numChannels; ++ch)
        buffer.addFrom (ch, 0, highBand, ch, 0, numSamples);
}
} // namespace trobdouble
