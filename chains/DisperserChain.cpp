// The DISP stage's split, the two dispersers' fixed control settings and the
// band sum, plus the processor's own disperser controls.
#include "chains/DisperserChain.h"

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

    crossover.prepare ({ rate, static_cast<juce::uint32> (capacity), static_cast<juce::uint32> (preparedChannels) });
    crossover.setCutoffFrequency (static_cast<float> (crossoverHz));

    lowDisperser.prepare (spec);
    highDisperser.prepare (spec);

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
    if (numChannels < 1 || numSamples < 1 || capacity < 1)
        return;

    // A view over at most the prepared channels; holding two channel pointers, it allocates nothing.
    for (int start = 0; start < numSamples; start += capacity)
    {
        juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), numChannels, start,
                                        std::min (capacity, numSamples - start));
        processSlice (slice);
    }
}

void DisperserChain::processSlice (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // Fits the prepared storage, so no reallocation.
    highBand.setSize (numChannels, numSamples, false, false, true);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* low = buffer.getWritePointer (ch);
        float* high = highBand.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            crossover.processSample (ch, low[i], low[i], high[i]);
    }
    crossover.snapToZero();

    lowDisperser.process (buffer);
    highDisperser.process (highBand);

    for (int ch = 0; ch < numChannels; ++ch)
        buffer.addFrom (ch, 0, highBand, ch, 0, numSamples);
}
} // namespace trobdouble
