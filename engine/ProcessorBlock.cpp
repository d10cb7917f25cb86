// The block routine: host blocks in slices no longer than prepared, the
// stages in their order, the output section, and the reset after a block
// that turned non-finite.
#include "engine/PluginProcessor.h"

#include "dsp/BufferSlices.h"
#include "dsp/FastMath.h"
#include "engine/DispSection.h"
#include "engine/LoudnessMatch.h"
#include "engine/ShiftSection.h"

#include <cmath>

namespace
{
using cvn::dsp::readParam;
using cvn::dsp::viewOf;

using cvn::dsp::readSwitch;

// The outer EQ's band gains at full TROB, before the 0.787402 scale.
constexpr float kOuterEqTrobGainsDb[8] { 4.09f, -2.85f, -2.11f, -0.33f, 8.0f, -3.0f, 3.0f, 4.0f };
constexpr float kTrobGainScale = 0.787402f;

// A gain in dB on the whole block; 0 dB leaves it untouched.
void applyGainDb (juce::AudioBuffer<float>& buffer, float db) noexcept
{
    if (db != 0.0f)
        buffer.applyGain (cvn::dsp::dbToGainOrSilence (db));
}

// Soft clip, no gain before or after.
void softClip (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* out = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            out[i] = cvn::dsp::fastTanh (out[i]);
    }
}

// Copies the first channels of a block into a buffer prepared large enough.
void copyInto (juce::AudioBuffer<float>& target, const juce::AudioBuffer<float>& source, int numChannels,
               int numSamples)
{
    for (int ch = 0; ch < numChannels; ++ch)
        target.copyFrom (ch, 0, source, ch, 0, numSamples);
}
} // namespace

void GainAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    // Inside a plug-in wrapper: a SHIFT swap the host's own change deferred
    // lands here; the host hears of it later, from another thread.
    shiftSwap.deliverFromBlock();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0 || numSamples == 0)
        return;

    // Nothing is sized before the first preparation; the gate would hold such blocks silent anyway.
    if (! prepared)
    {
        buffer.clear();
        return;
    }

    // Hosts may hand over more than they announced: such a block runs in prepared-size slices.
    // The play head is asked once per host block, and only for synced SHIFT.
    trob::HostTempo tempo;
    bool tempoAsked = false;
    float inPeak = 0.0f, outPeak = 0.0f;
    cvn::dsp::forEachSlice (buffer, numChannels, preparedBlockSize,
                            [&] (juce::AudioBuffer<float>& slice, int start)
                            {
                                const auto controls = readBlockControls();
                                if (controls.shift.sync && ! tempoAsked)
                                {
                                    tempo = trob::HostTempo::query (getPlayHead());
                                    tempoAsked = true;
                                }
                                // Every slice shares the block's position, moved on by the slice's offset.
                                processSlice (slice, controls,
                                              controls.shift.sync ? tempo.advancedBy (start, preparedRate)
                                                                  : trob::HostTempo {});
                                silenceIfNotFinite (slice, numChannels, slice.getNumSamples());
                                inPeak = juce::jmax (inPeak, inputPeak.load (std::memory_order_relaxed));
                                outPeak = juce::jmax (outPeak, outputPeak.load (std::memory_order_relaxed));
                            });

    // The meters show the loudest slice of the host's block.
    if (numSamples > preparedBlockSize)
    {
        inputPeak.store (inPeak, std::memory_order_relaxed);
        outputPeak.store (outPeak, std::memory_order_relaxed);
    }
}

trob::BlockControls GainAudioProcessor::readBlockControls() const noexcept
{
    trob::BlockControls c;
    c.bypassed = bypassParam != nullptr && static_cast<const juce::AudioProcessorParameter*> (bypassParam)->getValue() >= 0.5f;
    c.inGainDb = readParam (inGainHandle, 0.0f);
    c.outGainDb = readParam (outGainHandle, 0.0f);
    c.inStage = inStage.handles.read();
    c.outStage = outStage.handles.read();
    c.dryStage = dryStage.handles.read();
    c.transientShaperOn = readSwitch (tsOnHandle, true);

    c.wide = readParam (wideHandle, 0.0f);
    c.fuzz = readParam (buzzHandle, 0.0f);
    c.trob = readParam (trobHandle, 127.0f);
    c.fuzzToneOn = readSwitch (fuzzToneOnHandle);
    c.fuzzToneFreq = readParam (fuzzToneFreqHandle, 4000.0f);
    c.fuzzToneWidth = readParam (fuzzToneWidthHandle, 1.0f);
    c.disp = trob::DispControls::read (dispHandle, dispFreqHandle, dispOnHandle);
    c.shift = trob::ShiftControls::read (shiftSwap.shiftSource (shiftHandle), shiftFreqHandle, shiftOnHandle,
                                         shiftSyncHandle);

    c.dryWet = readParam (dryWetHandle, 0.0f);
    c.mix = readParam (mixHandle, 100.0f);
    c.dryGainDb = readParam (dryGainHandle, 0.0f);
    c.solo = soloMode.load (std::memory_order_relaxed);
    c.tight = readParam (tightHandle, 0.0f);
    c.tightOn = readSwitch (tightOnHandle, true);
    c.softClip = readParam (softClipHandle, 1.0f) >= 0.5f;
    return c;
}

// The stages in the order the audio takes them.
void GainAudioProcessor::processSlice (juce::AudioBuffer<float>& buffer, const trob::BlockControls& controls,
                                       const trob::HostTempo& tempo) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (runBypass (buffer, controls.bypassed))
        return;

    applyGainDb (buffer, controls.inGainDb);
    // The TIGHT detector sees the gained input before every other stage.
    const bool tightCopied = copyTightDetector (buffer, controls.tightWanted());
    silenceGate.process (buffer, numChannels, numSamples);
    copyDryPath (buffer);

    inStage.process (buffer, controls.inStage);
    spectrumTap.push (buffer, numSamples, trob::SpectrumTap::Source::input);
    inputPeak.store (trob::peakOf (buffer, numChannels, numSamples), std::memory_order_relaxed);

    runTransientShaper (buffer, controls.transientShaperOn);
    runEngineDynamics (buffer, controls.dynamicsWanted());
    wideChain.processBlock (buffer, trobdouble::WideChain::settingsForWide (controls.wide));
    runFuzz (buffer, controls);
    trob::runDispSection (buffer, disperserChain, dispGate, controls.disp);
    trob::runShiftSection (buffer, freqShift, shiftGate, controls.shift, tempo);
    runTrob (buffer, controls);

    processOutputSection (buffer, controls, tightCopied);
}

void GainAudioProcessor::processOutputSection (juce::AudioBuffer<float>& buffer, const trob::BlockControls& controls,
                                               bool tightCopied) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    runOuterEq (buffer, controls.trob, controls.dynamicsWanted());
    outStage.process (buffer, controls.outStage);
    spectrumTap.push (buffer, numSamples, trob::SpectrumTap::Source::output);
    mixWithDryPath (buffer, controls);
    runTight (buffer, controls, tightCopied);
    if (controls.softClip)
        softClip (buffer, numChannels, numSamples);
    applyGainDb (buffer, controls.outGainDb);
    outputPeak.store (trob::peakOf (buffer, numChannels, numSamples), std::memory_order_relaxed);
}

// Bypass: the ring is written in every block, so leaving the bypass resumes without a gap.
// Returns true when the block went out bypassed.
bool GainAudioProcessor::runBypass (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    if (bypassDelay.isEmpty())
        return false;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    bypassDelay.write (buffer, numChannels, numSamples);
    if (! bypassed)
        return false;

    bypassDelay.readInto (buffer, numChannels, numSamples);
    const float peak = trob::peakOf (buffer, numChannels, numSamples);
    inputPeak.store (peak, std::memory_order_relaxed);
    outputPeak.store (peak, std::memory_order_relaxed);
    return true;
}

// Copies the block for the TIGHT detector while TIGHT is wanted or its engage ramp
// still moves; returns whether it did.
bool GainAudioProcessor::copyTightDetector (const juce::AudioBuffer<float>& buffer, bool tightWanted) noexcept
{
    const bool copied = tightWanted || tightState.countdown > 0;
    if (copied)
        copyInto (tightDetectBuffer, buffer, juce::jmin (buffer.getNumChannels(), tightDetectBuffer.getNumChannels()),
                  buffer.getNumSamples());
    return copied;
}

// The dry path of the mix: the gained, gated input, held back by the latency the
// processed path has, so the two line up at every mix setting.
void GainAudioProcessor::copyDryPath (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = juce::jmin (buffer.getNumChannels(), dryBuffer.getNumChannels());
    const int numSamples = buffer.getNumSamples();
    copyInto (dryBuffer, buffer, channels, numSamples);
    if (! dryAlignDelay.isEmpty())
    {
        dryAlignDelay.write (dryBuffer, channels, numSamples);
        dryAlignDelay.readInto (dryBuffer, channels, numSamples);
    }
}

void GainAudioProcessor::runTransientShaper (juce::AudioBuffer<float>& buffer, bool wanted) noexcept
{
    tsGate.run (
        buffer, wanted, [&] { transientShaper.reset(); }, [&] { transientShaper.process (buffer); });
}

void GainAudioProcessor::runEngineDynamics (juce::AudioBuffer<float>& buffer, bool wanted) noexcept
{
    mbdGate.run (
        buffer, wanted,
        [&]
        {
            outerMbd.reset();
            outerMbdTopUp.reset();
        },
        [&]
        {
            outerMbd.process (buffer);
            outerMbdTopUp.process (buffer, buffer.getNumChannels(), buffer.getNumSamples());
        });
}

// The FUZZ chain, then its EQ behind its gate: the EQ's band gains go back to 0 dB
// whenever FUZZ moves.
void GainAudioProcessor::runFuzz (juce::AudioBuffer<float>& buffer, const trob::BlockControls& controls) noexcept
{
    trobdouble::BuzzChain::BlockInputs inputs;
    inputs.fuzz = controls.fuzz;
    inputs.toneOn = controls.fuzzToneOn;
    inputs.toneFreq = controls.fuzzToneFreq;
    inputs.toneWidth = controls.fuzzToneWidth;
    buzzChain.process (buffer, inputs);

    fuzzEqGate.run (buffer, controls.fuzz > 0.5f,
                    [&]
                    {
                        if (buzzEqChange.passes (controls.fuzz))
                            for (const auto& target : buzzEqGainTargets)
                                target.write (0.0f);
                        buzzEq.process (buffer);
                    });
}

// The TROB rack, with its own dry/wet written when "dry_wet" moves.
void GainAudioProcessor::runTrob (juce::AudioBuffer<float>& buffer, const trob::BlockControls& controls) noexcept
{
    if (dryWetChange.passes (controls.dryWet))
        dryWetTarget.write (juce::jlimit (0.0f, 1.0f, controls.dryWet * 0.01f) * 100.0f);
    trobChain.process (buffer, controls.trob);
}

// Outer EQ: its band gains follow TROB.
void GainAudioProcessor::runOuterEq (juce::AudioBuffer<float>& buffer, float trob, bool wanted) noexcept
{
    outerEqGate.run (buffer, wanted,
                     [&]
                     {
                         if (outerEqChange.passes (trob))
                         {
                             const float u = juce::jlimit (0.0f, 1.0f, trob / 127.0f) * kTrobGainScale;
                             for (size_t i = 0; i < outerEqGainTargets.size(); ++i)
                                 outerEqGainTargets[i].write (kOuterEqTrobGainsDb[i] * u);
                         }
                         outerEq.process (buffer);
                     });
}

// The mix of the processed path with the dry path, level-matched to the wet path's loudness.
void GainAudioProcessor::mixWithDryPath (juce::AudioBuffer<float>& buffer, const trob::BlockControls& controls) noexcept
{
    const float mix = controls.mix;
    if (! (mix < 100.0f))
        return;

    const int numSamples = buffer.getNumSamples();
    const int dryChannels = juce::jmin (buffer.getNumChannels(), dryBuffer.getNumChannels());
    auto dry = viewOf (dryBuffer, dryChannels, 0, numSamples);
    dryStage.process (dry, controls.dryStage);
    spectrumTap.push (dry, numSamples, trob::SpectrumTap::Source::dry);

    const float w = juce::jlimit (0.0f, 1.0f, 0.01f * mix);
    const float matchDb = trob::LoudnessMatch::wetExcessDb (controls.trob, controls.fuzz, controls.wide,
                                                            controls.disp.disp)
                        + controls.dryGainDb;
    const float targetGain = cvn::dsp::dbToGainOrSilence (matchDb);

    // Both smoothed gains move once per block with a 30 ms time constant.
    const float rate = static_cast<float> (preparedRate);
    const float a = juce::jlimit (0.0f, 1.0f,
                                  1.0f - std::exp (-1.0f / (0.03f * rate / juce::jmax (1.0f, (float) numSamples))));
    dryMatchGain += (targetGain - dryMatchGain) * a;

    double exx = 0.0, exy = 0.0, eyy = 0.0;
    for (int ch = 0; ch < dryChannels; ++ch)
    {
        const float* x = buffer.getReadPointer (ch);
        const float* d = dry.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            const float y = d[i] * dryMatchGain;
            exx += x[i] * x[i];
            exy += x[i] * y;
            eyy += y * y;
        }
    }
    const double mixed = 2.0 * w * (1.0 - w) * exy + w * w * exx + (1.0 - w) * (1.0 - w) * eyy;
    const double reference = w * exx + (1.0 - w) * eyy;
    float energy = 1.0f;
    if (mixed > 1.0e-12 && reference > 1.0e-12)
        energy = juce::jlimit (1.0f, 2.0f, static_cast<float> (std::sqrt (reference / mixed)));
    mixEnergyGain += (energy - mixEnergyGain) * a;

    float wetGain = w * mixEnergyGain;
    float dryGain = (1.0f - w) * dryMatchGain * mixEnergyGain;
    if (mix > 0.0f)
    {
        if (controls.solo == 1)
            wetGain = 0.0f;
        else if (controls.solo == 2)
            dryGain = 0.0f;
    }

    for (int ch = 0; ch < dryChannels; ++ch)
    {
        float* out = buffer.getWritePointer (ch);
        juce::FloatVectorOperations::multiply (out, wetGain, numSamples);
        juce::FloatVectorOperations::addWithMultiply (out, dry.getReadPointer (ch), dryGain, numSamples);
    }
}

// TIGHT on the mixed block, its detector reading the copy made at the input.
void GainAudioProcessor::runTight (juce::AudioBuffer<float>& buffer, const trob::BlockControls& controls,
                                   bool tightCopied) noexcept
{
    if (! tightCopied)
    {
        trob::TightExpander::reset (tightFastEnv, tightSlowEnv, tightState, false);
        return;
    }

    const float amount = controls.tightWanted() ? juce::jmin (1.0f, 0.01f * controls.tight) : 0.0f;
    const int numChannels = buffer.getNumChannels();
    const int detectorChannels = juce::jmin (numChannels, tightDetectBuffer.getNumChannels());
    if (detectorChannels >= 1)
        trob::TightExpander::process (tightFastEnv, tightSlowEnv, tightState, amount, tightDetectBuffer,
                                      detectorChannels, buffer, numChannels, buffer.getNumSamples());
}

// One pass over the finished block. A block holding a NaN or an infinity goes
// out as silence and every stage starts again from its reset state, so nothing
// non-finite stays in a filter's memory.
void GainAudioProcessor::silenceIfNotFinite (juce::AudioBuffer<float>& buffer, int numChannels,
                                             int numSamples) noexcept
{
    if (trob::allFinite (buffer, numChannels, numSamples))
        return;

    buffer.clear();
    resetSignalState();
    outputPeak.store (0.0f, std::memory_order_relaxed);
    nonFiniteBlocks.fetch_add (1, std::memory_order_relaxed);
}

void GainAudioProcessor::resetSignalState() noexcept
{
    transientShaper.reset();
    outerMbd.reset();
    outerMbdTopUp.reset();
    wideChain.reset();
    buzzChain.reset();
    buzzEq.reset();
    disperserChain.reset();
    freqShift.reset();
    trobChain.reset();
    outerEq.reset();

    trob::TightExpander::reset (tightFastEnv, tightSlowEnv, tightState, false);
    for (auto* stage : { &inStage, &outStage, &dryStage })
        stage->clear();
    for (auto* gate : { &mbdGate, &outerEqGate, &dispGate, &fuzzEqGate, &shiftGate, &tsGate })
        gate->reset();

    bypassDelay.clear();
    dryAlignDelay.clear();
    dryBuffer.clear();
    tightDetectBuffer.clear();
    dryMatchGain = 1.0f;
    mixEnergyGain = 1.0f;
}
