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

// A switch counts as on above 0.5; a switch without a handle counts as on.
bool isOn (const std::atomic<float>* handle) noexcept { return cvn::dsp::readSwitch (handle, true); }

// The outer EQ's band gains at full TROB, before the 0.787402 scale.
constexpr float kOuterEqTrobGainsDb[8] { 4.09f, -2.85f, -2.11f, -0.33f, 8.0f, -3.0f, 3.0f, 4.0f };
constexpr float kTrobGainScale = 0.787402f;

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

    // The play head is asked once per host block (and only for synced SHIFT).
    const auto tempo = readParam (shiftSyncHandle, 0.0f) > 0.5f ? trob::HostTempo::query (getPlayHead()) : trob::HostTempo {};

    // Hosts may hand over more than they announced: such a block runs in prepared-size slices.
    float inPeak = 0.0f, outPeak = 0.0f;
    cvn::dsp::forEachSlice (buffer, numChannels, preparedBlockSize,
                            [&] (juce::AudioBuffer<float>& slice, int start)
                            {
                                const int length = slice.getNumSamples();
                                // Every slice shares the block's position, moved on by the slice's offset.
                                processSlice (slice, numChannels, length, tempo.advancedBy (start, preparedRate));
                                silenceIfNotFinite (slice, numChannels, length);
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

void GainAudioProcessor::processSlice (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                                       const trob::HostTempo& tempo) noexcept
{
    // Bypass: the ring is written in every block, so leaving the bypass resumes without a gap.
    if (! bypassDelay.isEmpty())
    {
        bypassDelay.write (buffer, numChannels, numSamples);
        if (bypassParam != nullptr && static_cast<const juce::AudioProcessorParameter*> (bypassParam)->getValue() >= 0.5f)
        {
            bypassDelay.readInto (buffer, numChannels, numSamples);
            const float peak = trob::peakOf (buffer, numChannels, numSamples);
            inputPeak.store (peak, std::memory_order_relaxed);
            outputPeak.store (peak, std::memory_order_relaxed);
            return;
        }
    }

    // Input gain.
    if (inGainHandle != nullptr)
    {
        const float inDb = inGainHandle->load (std::memory_order_relaxed);
        if (inDb != 0.0f)
            buffer.applyGain (cvn::dsp::dbToGainOrSilence (inDb));
    }

    // The TIGHT detector sees the gained input before every other stage.
    const bool tightWanted = readParam (tightHandle, 0.0f) > 0.5f && isOn (tightOnHandle);
    const bool tightCopied = tightWanted || tightState.countdown > 0;
    const int copyChannels = juce::jmin (numChannels, dryBuffer.getNumChannels());
    if (tightCopied)
        copyInto (tightDetectBuffer, buffer, juce::jmin (numChannels, tightDetectBuffer.getNumChannels()), numSamples);

    silenceGate.process (buffer, numChannels, numSamples);

    // The dry path of the mix: the gained, gated input, held back by the latency the
    // processed path has, so the two line up at every mix setting.
    copyInto (dryBuffer, buffer, copyChannels, numSamples);
    if (! dryAlignDelay.isEmpty())
    {
        dryAlignDelay.write (dryBuffer, copyChannels, numSamples);
        dryAlignDelay.readInto (dryBuffer, copyChannels, numSamples);
    }

    trob::runFilterStage (buffer, inStageHandles.read(), inBandPass, inEq, inGate);
    spectrumTap.push (buffer, numSamples, trob::SpectrumTap::Source::input);
    inputPeak.store (trob::peakOf (buffer, numChannels, numSamples), std::memory_order_relaxed);

    tsGate.run (
        buffer, isOn (tsOnHandle), [&] { transientShaper.reset(); }, [&] { transientShaper.process (buffer); });

    const float wide = readParam (wideHandle, 0.0f);
    const float fuzz = readParam (buzzHandle, 0.0f);
    const float trob = readParam (trobHandle, 127.0f);
    const bool mbdWanted = trob > 0.5f;

    mbdGate.run (
        buffer, mbdWanted,
        [&]
        {
            outerMbd.reset();
            outerMbdTopUp.reset();
        },
        [&]
        {
            outerMbd.process (buffer);
            outerMbdTopUp.process (buffer, numChannels, numSamples);
        });

    wideChain.processBlock (buffer, trobdouble::WideChain::settingsForWide (readParam (wideHandle, 0.0f)));

    trobdouble::BuzzChain::BlockInputs fuzzInputs;
    fuzzInputs.fuzz = readParam (buzzHandle, 0.0f);
    fuzzInputs.toneOn = readParam (fuzzToneOnHandle, 0.0f) > 0.5f;
    fuzzInputs.toneFreq = readParam (fuzzToneFreqHandle, 4000.0f);
    fuzzInputs.toneWidth = readParam (fuzzToneWidthHandle, 1.0f);
    buzzChain.process (buffer, fuzzInputs);

    fuzzEqGate.run (buffer, fuzzInputs.fuzz > 0.5f,
                    [&]
                    {
                        if (buzzEqChange.passes (fuzzInputs.fuzz))
                            for (const auto& target : buzzEqGainTargets)
                                target.write (0.0f);
                        buzzEq.process (buffer);
                    });

    trob::runDispSection (buffer, disperserChain, dispGate,
                          trob::DispControls::read (dispHandle, dispFreqHandle, dispOnHandle));
    const auto shiftControls = trob::ShiftControls::read (shiftSwap.shiftSource (shiftHandle), shiftFreqHandle, shiftOnHandle, shiftSyncHandle);
    trob::runShiftSection (buffer, freqShift, shiftGate, shiftControls,
                           shiftControls.sync ? tempo : trob::HostTempo {});

    if (dryWetChange.passes (readParam (dryWetHandle, 0.0f)))
        dryWetTarget.write (juce::jlimit (0.0f, 1.0f, readParam (dryWetHandle, 0.0f) * 0.01f) * 100.0f);
    trobChain.process (buffer, readParam (trobHandle, 127.0f));

    processOutputSection (buffer, numChannels, numSamples, trob, fuzz, wide, mbdWanted, tightCopied, tightWanted);
}

void GainAudioProcessor::processOutputSection (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                                               float trob, float fuzz, float wide, bool mbdWanted, bool tightCopied,
                                               bool tightWanted) noexcept
{
    // Outer EQ: its band gains follow TROB.
    outerEqGate.run (buffer, mbdWanted,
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

    trob::runFilterStage (buffer, outStageHandles.read(), outBandPass, outEq, outGate);
    spectrumTap.push (buffer, numSamples, trob::SpectrumTap::Source::output);

    // Mix with the dry path.
    const float mix = readParam (mixHandle, 100.0f);
    if (mixHandle != nullptr && mix < 100.0f)
    {
        const int dryChannels = juce::jmin (numChannels, dryBuffer.getNumChannels());
        auto dry = viewOf (dryBuffer, dryChannels, 0, numSamples);
        dryStage.process (dry);
        spectrumTap.push (dry, numSamples, trob::SpectrumTap::Source::dry);

        const float w = juce::jlimit (0.0f, 1.0f, 0.01f * mix);
        const float matchDb = trob::LoudnessMatch::wetExcessDb (trob, fuzz, wide, readParam (dispHandle, 0.0f))
                            + readParam (dryGainHandle, 0.0f);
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
            const int solo = soloMode.load (std::memory_order_relaxed);
            if (solo == 1)
                wetGain = 0.0f;
            else if (solo == 2)
                dryGain = 0.0f;
        }

        for (int ch = 0; ch < dryChannels; ++ch)
        {
            float* out = buffer.getWritePointer (ch);
            juce::FloatVectorOperations::multiply (out, wetGain, numSamples);
            juce::FloatVectorOperations::addWithMultiply (out, dry.getReadPointer (ch), dryGain, numSamples);
        }
    }

    // TIGHT.
    if (! tightCopied)
    {
        trob::TightExpander::reset (tightFastEnv, tightSlowEnv, tightState, false);
    }
    else
    {
        const float amount = tightWanted ? juce::jmin (1.0f, 0.01f * readParam (tightHandle, 0.0f)) : 0.0f;
        if (juce::jmin (numChannels, tightDetectBuffer.getNumChannels()) >= 1)
            trob::TightExpander::process (tightFastEnv, tightSlowEnv, tightState, amount, tightDetectBuffer,
                                          juce::jmin (numChannels, tightDetectBuffer.getNumChannels()), buffer,
                                          numChannels, numSamples);
    }

    // Soft clip, no gain before or after.
    if (softClipHandle == nullptr || softClipHandle->load (std::memory_order_relaxed) >= 0.5f)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* out = buffer.getWritePointer (ch);
            for (int i = 0; i < numSamples; ++i)
                out[i] = cvn::dsp::fastTanh (out[i]);
        }

    if (outGainHandle != nullptr)
    {
        const float outDb = outGainHandle->load (std::memory_order_relaxed);
        if (outDb != 0.0f)
            buffer.applyGain (cvn::dsp::dbToGainOrSilence (outDb));
    }

    outputPeak.store (trob::peakOf (buffer, numChannels, numSamples), std::memory_order_relaxed);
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
    for (auto* stage : { &inBandPass, &outBandPass, &dryStage.bandPass })
        stage->clear();
    for (auto* stage : { &inEq, &outEq, &dryStage.eq })
        stage->clear();
    for (auto* gate : { &mbdGate, &outerEqGate, &dispGate, &fuzzEqGate, &shiftGate, &tsGate, &inGate, &outGate,
                        &dryStage.gate })
        gate->reset();

    bypassDelay.clear();
    dryAlignDelay.clear();
    dryBuffer.clear();
    tightDetectBuffer.clear();
    dryMatchGain = 1.0f;
    mixEnergyGain = 1.0f;
}
