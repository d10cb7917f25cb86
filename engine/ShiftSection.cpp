// The SHIFT step: the free and synced laws, the phase lock from the host
// position, the dead band around the centre and the gated run of the shifter.
#include "engine/ShiftSection.h"

#include "engine/HostPosition.h"
#include "engine/ShiftLaw.h"

#include "dsp/BufferSlices.h"
#include "dsp/Processor.h"

#include <algorithm>
#include <cmath>

namespace trob
{
namespace
{
using shiftlaw::kCentre;
constexpr double kDefaultBpm = 120.0;

// The shifter leaves the block alone for 63.5 <= shift < 64.5; the stage keeps
// its override outside that band and sets direction and size through the rate.
constexpr float kShifterAbove = 64.5f;
constexpr float kShifterBelow = 63.49f;

bool runSlice (juce::AudioBuffer<float>& buffer, cvn::dsp::FreqShift& shifter, GateFade& gate,
               const ShiftControls& controls, const ShiftBlockSettings& s) noexcept
{
    return gate.run (
        buffer, s.wantOn, [&] { shifter.reset(); },
        [&]
        {
            shifter.shiftOverride = s.shiftOverride;
            shifter.xfreqOverride = controls.crossoverHz;
            shifter.shiftHzOverride = s.shiftHz;
            shifter.useShiftHzOverride = true;
            shifter.phaseOverride = s.phase;
            shifter.applyPhaseOverride = s.applyPhase;
            shifter.process (buffer);
        });
}
} // namespace

ShiftControls ShiftControls::read (const std::atomic<float>* shift, const std::atomic<float>* crossover,
                                   const std::atomic<float>* on, const std::atomic<float>* sync) noexcept
{
    const ShiftControls fallback;
    return { cvn::dsp::readParam (shift, fallback.shift), cvn::dsp::readParam (crossover, fallback.crossoverHz),
             cvn::dsp::readSwitch (on, true), cvn::dsp::readSwitch (sync) };
}

HostTempo HostTempo::query (juce::AudioPlayHead* playHead)
{
    HostTempo tempo;
    if (playHead == nullptr)
        return tempo;

    const auto position = playHead->getPosition();
    if (! position.hasValue())
        return tempo;

    if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
        tempo.bpm = *bpm;

    if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && position->getIsPlaying())
    {
        tempo.hasPlayingPpq = true;
        tempo.ppq = *ppq;
    }
    return tempo;
}

HostTempo HostTempo::advancedBy (int numSamples, double sampleRate) const noexcept
{
    HostTempo moved = *this;
    if (! hasPlayingPpq)
        return moved;

    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);
    position.setBpm (bpm);
    position.setPpqPosition (ppq);
    moved.ppq = *movedOn (position, numSamples, sampleRate).getPpqPosition();
    return moved;
}

ShiftBlockSettings shiftSettingsFor (const ShiftControls& controls, const HostTempo& tempo) noexcept
{
    ShiftBlockSettings s;
    const float value = controls.shift;
    const bool below = value < kCentre;

    const float freeHz = shiftlaw::freeHz (value);
    const bool outsideDeadBand = shiftlaw::isAudible (value);
    s.wantOn = controls.on && outsideDeadBand;
    s.shiftOverride = value >= kCentre ? std::max (value, kShifterAbove) : std::min (value, kShifterBelow);

    if (! controls.sync)
    {
        s.shiftHz = freeHz;
        return s;
    }

    const double bpm = tempo.bpm > 0.0 ? tempo.bpm : kDefaultBpm;
    s.divisionIndex = shiftDivisionIndex (value);
    const auto beats = static_cast<double> (kShiftDivisions[static_cast<size_t> (s.divisionIndex)].beats);

    // Inside the dead band the gate is only fading out: no rate.
    if (outsideDeadBand)
    {
        const auto hz = static_cast<float> ((bpm / 60.0) / beats);
        s.shiftHz = below ? -hz : hz;
    }

    // One cycle per division, starting at 0 on every multiple of its length.
    if (tempo.hasPlayingPpq && std::isfinite (tempo.ppq))
    {
        const double cycles = tempo.ppq / beats;
        const double phase = (cycles - std::floor (cycles)) * juce::MathConstants<double>::twoPi;
        s.phase = below ? -phase : phase;
        s.applyPhase = true;
    }
    return s;
}

bool runShiftSection (juce::AudioBuffer<float>& buffer, cvn::dsp::FreqShift& shifter, GateFade& gate,
                      const ShiftControls& controls, const HostTempo& tempo) noexcept
{
    // The gate's dry copy holds one prepared block, so a longer one fades slice by
    // slice. The phase lock belongs to the block start only.
    auto sliceSettings = shiftSettingsFor (controls, tempo);
    bool ran = false;
    cvn::dsp::forEachSlice (buffer, buffer.getNumChannels(), std::max (1, gate.getCapacity()),
                            [&] (juce::AudioBuffer<float>& slice)
                            {
                                ran = runSlice (slice, shifter, gate, controls, sliceSettings) || ran;
                                sliceSettings.applyPhase = false;
                            });
    return ran;
}

bool runShiftSection (juce::AudioBuffer<float>& buffer, cvn::dsp::FreqShift& shifter, GateFade& gate,
                      const ShiftControls& controls, juce::AudioPlayHead* playHead) noexcept
{
    return runShiftSection (buffer, shifter, gate, controls, controls.sync ? HostTempo::query (playHead) : HostTempo {});
}
} // namespace trob
