// The processor: construction and wiring of both parameter trees, the
// preparation for playback, the block routine, the host-facing frame and
// the saved state.
#include "engine/PluginProcessor.h"

#include "dsp/FastMath.h"
#include "engine/ShiftSection.h"
#include "engine/DispSection.h"

#include "engine/LoudnessMatch.h"
#include "engine/MessageThreadHold.h"
#include "engine/PresetManager.h"
#include "engine/SafeXml.h"

#include <cmath>
#include "engine/TrobPrefs.h"

#include "ui/BuiltinSchemes.h"
#include "ui/ColorScheme.h"
#include "ui/SchemeResolution.h"

#include <thread>

namespace
{
constexpr double kTailSeconds = 0.5;
const juce::Identifier kStateType ("TrobState");

// A switch counts as on above 0.5; a switch without a handle counts as on.
bool isOn (const std::atomic<float>* handle)
{
    return handle == nullptr || handle->load (std::memory_order_relaxed) > 0.5f;
}

float read (const std::atomic<float>* handle, float fallback)
{
    return handle != nullptr ? handle->load (std::memory_order_relaxed) : fallback;
}

// The non-positive preparation values fall back to these everywhere.
constexpr double kFallbackRate = 44100.0;
constexpr int kFallbackBlock = 1024;

constexpr float kMbdFadeMs = 120.0f;
constexpr float kStageFadeMs = 10.0f;

// The outer EQ's band gains at full TROB, before the 0.787402 scale.
constexpr float kOuterEqTrobGainsDb[8] { 4.09f, -2.85f, -2.11f, -0.33f, 8.0f, -3.0f, 3.0f, 4.0f };
constexpr float kTrobGainScale = 0.787402f;

// A view of the first channels of a buffer over a range of samples.
juce::AudioBuffer<float> viewOf (juce::AudioBuffer<float>& buffer, int numChannels, int start, int numSamples)
{
    return juce::AudioBuffer<float> (buffer.getArrayOfWritePointers(), numChannels, start, numSamples);
}

// Copies the first channels of a block into a buffer prepared large enough.
void copyInto (juce::AudioBuffer<float>& target, const juce::AudioBuffer<float>& source, int numChannels,
               int numSamples)
{
    for (int ch = 0; ch < numChannels; ++ch)
        target.copyFrom (ch, 0, source, ch, 0, numSamples);
}

// How long teardown waits for the message thread to stop at its hold; one
// busy for longer is dispatching nothing.
constexpr int kHoldTimeoutMs = 500;
// Construction waits longer: an instance built unheld is open to its own
// timers, and on a loaded machine a wrapper's message thread has been seen to
// take more than teardown's wait to reach the hold.
constexpr int kConstructionHoldTimeoutMs = 2000;

// Clears a flag on every way out of a scope, exceptions included.
struct ClearOnExit
{
    std::atomic<bool>& flag;
    ~ClearOnExit() { flag = false; }
};
} // namespace

// Some plug-in wrappers create the processor on a host thread while their
// message thread already runs. A parameter tree starts its flush timer before
// it has filled its parameter table, and that timer walks the table: the
// message thread is held until the whole processor is built, so that no
// callback of a member meets it half made.
GainAudioProcessor::GainAudioProcessor() : GainAudioProcessor (trob::ScopedMessageThreadHold (kConstructionHoldTimeoutMs)) {}

GainAudioProcessor::GainAudioProcessor (const trob::ScopedMessageThreadHold&)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout()),
      chainParams (chainParamHost, nullptr, "ChainParams", createChainParameterLayout())
{
    trob::registerBuiltInThemes();
    applyStartPreferences();

    const auto handle = [this] (const char* id) { return apvts.getRawParameterValue (id); };
    wideHandle = handle ("wd_wide");
    buzzHandle = handle ("buzz");
    dispHandle = handle ("disp");
    dispFreqHandle = handle ("disp_freq");
    shiftHandle = handle ("shift");
    shiftFreqHandle = handle ("shift_freq");
    trobHandle = handle ("trob");
    dryWetHandle = handle ("dry_wet");
    softClipHandle = handle ("softClip");
    inGainHandle = handle ("in_gain");
    outGainHandle = handle ("out_gain");
    mixHandle = handle ("mix");
    dryGainHandle = handle ("dry_gain");

    tightHandle = handle ("tight");
    tightOnHandle = handle ("tight_on");
    shiftSyncHandle = handle ("shift_sync");
    dispOnHandle = handle ("disp_on");
    shiftOnHandle = handle ("shift_on");
    tsOnHandle = handle ("ts_on");

    bypassParam = dynamic_cast<juce::AudioParameterBool*> (apvts.getParameter ("bypass"));
    if (bypassParam != nullptr && wrapperType == wrapperType_LV2)
        hostEnableFollower = std::make_unique<trob::HostEnableFollower> (*bypassParam);

    inStageHandles.lookUp (apvts, "in");
    outStageHandles.lookUp (apvts, "out");
    dryStage.bind (apvts);
    fuzzToneOnHandle = handle ("fuzz_tone_on");
    fuzzToneFreqHandle = handle ("fuzz_tone_freq");
    fuzzToneWidthHandle = handle ("fuzz_tone_width");

    shiftSyncMode = shiftSyncHandle != nullptr && shiftSyncHandle->load() > 0.5f;
    apvts.addParameterListener ("shift_sync", this);

    bindModules();
    createPresetStore();
    hostValueEcho.startIfNeeded();
}

// The start scheme and the visual-effect settings come from the preferences;
// the hold lasts for this read only.
void GainAudioProcessor::applyStartPreferences()
{
    const juce::SharedResourcePointer<TrobPrefs> prefs;
    activeSchemeIndex = trob::resolveScheme (prefs->get (trob::prefs::themeName), prefs->get (trob::prefs::theme));
    vfxEnabled = prefs->get (trob::prefs::vfxEnabled);
    const int hz = prefs->get (trob::prefs::vfxHz);
    vfxFrameHz = hz <= 0 ? 0 : juce::jlimit (5, 60, hz);
}

// The store seeds the factory presets on first run and scans the folder; the
// processor guards its shift-mode swap during loads and puts the chains back
// to their designed state after each one, then the start-up preset loads.
void GainAudioProcessor::createPresetStore()
{
    presetManager = std::make_unique<PresetManager> (apvts, userMacroIds());
    presetManager->onOwnerPresetWillLoad = [this] { loadingFlag = true; };
    presetManager->onPresetLoaded = [this]
    {
        shiftSwap.recordModeAndCancel();
        rewriteDefaultsAfterLoad();
        loadingFlag = false;
    };
    presetManager->loadStartupPreset();
}

juce::AudioProcessorValueTreeState::ParameterLayout GainAudioProcessor::createChainParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The processor's own disperser controls come first; nothing reads them.
    trobdouble::DisperserChain::addControlParams (layout);
    trobdouble::TrobDoubleChain::addParams (layout);
    trobdouble::BuzzChain::addParamsToLayout (layout);
    trobdouble::WideChain::addParamsToLayout (layout);
    cvn::dsp::Disperser::addParams (layout, trobdouble::DisperserChain::kDisperserPrefix);
    cvn::dsp::MultibandDynamics::addParams (layout, "outer_mbd.");
    cvn::dsp::EQEight::addParams (layout, "outer_eq.");
    cvn::dsp::EQEight::addParams (layout, "buzz_eq.");
    return layout;
}

void GainAudioProcessor::bindModules()
{
    // Each chain's defaults right after its binds, so its first block runs on its designed settings.
    trobChain.bind (chainParams);
    trobdouble::TrobDoubleChain::applyPresetDefaults (chainParams);
    buzzChain.bind (chainParams);
    trobdouble::BuzzChain::applyPresetDefaults (chainParams);
    wideChain.bind (chainParams);
    trobdouble::WideChain::applyPresetDefaults (chainParams);

    disperserChain.bind (chainParams);
    outerMbd.bind (chainParams, "outer_mbd.");
    applyOuterMbdDefaults();

    // Positive transient amounts work with 30 dB, negative ones with the module's common depth.
    constexpr float kTransientBoostDepthDb = 30.0f;
    transientShaper.bind (apvts, juce::String ("ts_amount"), juce::String ("ts_speed"));
    transientShaper.boostDepthDb = kTransientBoostDepthDb;
    transientShaper.recalcCoeffs();

    outerEq.bind (chainParams, "outer_eq.");
    applyOuterEqDefaults();
    buzzEq.bind (chainParams, "buzz_eq.");
    applyBuzzEqDefaults();

    for (size_t i = 0; i < outerEqGainTargets.size(); ++i)
        outerEqGainTargets[i] = { chainParams, "outer_eq.band" + juce::String ((int) i + 1) + "_gain" };
    for (size_t i = 0; i < 4; ++i)
        buzzEqGainTargets[i] = { chainParams, "buzz_eq.band" + juce::String ((int) i + 1) + "_gain" };
    buzzEqGainTargets[4] = { chainParams, "buzz_eq.outGain" };
    dryWetTarget = { chainParams, "r1_mbd0_amount" };
}

void GainAudioProcessor::rewriteDefaultsAfterLoad()
{
    trobdouble::TrobDoubleChain::applyPresetDefaults (chainParams);
    trobdouble::BuzzChain::applyPresetDefaults (chainParams);
    trobdouble::WideChain::applyPresetDefaults (chainParams);
    applyOuterMbdDefaults();
    applyOuterEqDefaults();
    applyBuzzEqDefaults();

    buzzEqChange.markStale();
    outerEqChange.markStale();
    dryWetChange.markStale();
    buzzMacroStale.store (true, std::memory_order_relaxed); // taken up by the next block
    trobChain.invalidateMacro();
}

// Some plug-in wrappers tear down on a host thread while the message thread
// keeps running timers. Every message-thread callback that reaches a member
// (both parameter trees' flush timers, the deferred SHIFT swap) is stopped
// first, with the message thread held; the members then go without any lock,
// so a message thread that waits for this thread cannot deadlock it. The value
// echo runs on the host's own threads only; it leaves the listeners here too.
GainAudioProcessor::~GainAudioProcessor()
{
    trob::runWithMessageThreadHeld (kHoldTimeoutMs, [this]
    {
        // The flush timer is a private base of the tree; a C-style cast is the
        // language's one way to reach it.
        ((juce::Timer&) apvts).stopTimer();
        ((juce::Timer&) chainParams).stopTimer();
        shiftSwap.stopDelivery();
        shiftSwap.cancelPending();
        apvts.removeParameterListener ("shift_sync", this);
        hostValueEcho.stop();
    });
}

//==============================================================================
const juce::String GainAudioProcessor::getName() const { return "TROB"; }

GainAudioProcessor::PrepareOwnership::PrepareOwnership (std::atomic<bool>& flagToOwn) : flag (flagToOwn)
{
    // Preparations are short and never run on the audio thread: wait our turn.
    bool expected = false;
    while (! flag.compare_exchange_weak (expected, true, std::memory_order_acquire))
    {
        expected = false;
        std::this_thread::yield();
    }
}

GainAudioProcessor::PrepareOwnership::~PrepareOwnership() { flag.store (false, std::memory_order_release); }

void GainAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    {
        const PrepareOwnership owner (preparing);
        prepareOwned (sampleRate, samplesPerBlock);
    }
    // The host's own thread, which no block or teardown overlaps: every value now.
    if (hostValueEcho.isRunning())
        hostValueEcho.announceChanges();
}

bool GainAudioProcessor::changeOversamplingOrder (int order)
{
    order = juce::jlimit (0, 4, order);
    if (order == osOrder)
        return false;

    // Processing is suspended before the preparation is taken over: a host
    // thread may hold the callback lock while it waits for its own turn.
    const bool running = getSampleRate() > 0.0 && getBlockSize() >= 1;
    if (running)
        suspendProcessing (true);
    {
        const PrepareOwnership owner (preparing);
        osOrder = order;
        if (running)
            prepareOwned (getSampleRate(), getBlockSize()); // reports the new latency to the host
    }
    if (running)
        suspendProcessing (false);
    return running; // unprepared: the next preparation picks the order up
}

void GainAudioProcessor::prepareOwned (double sampleRate, int samplesPerBlock)
{
    // A non-positive rate or block size falls back to the same values everywhere.
    const double rate = sampleRate > 0.0 ? sampleRate : kFallbackRate;
    const int block = samplesPerBlock > 0 ? samplesPerBlock : kFallbackBlock;
    const int outChannels = getTotalNumOutputChannels() > 0 ? getTotalNumOutputChannels() : 2;
    const int gateChannels = juce::jmax (getTotalNumInputChannels(), outChannels);
    const cvn::ProcessSpec spec { rate, block, outChannels };
    preparedRate = rate;
    preparedBlockSize = block;
    prepared = true;

    // Oversampling: 1x..16x for the saturators, 2x or none for the four dynamics instances.
    const int order = juce::jlimit (0, 4, osOrder);
    const bool mbdOversampled = order > 0;
    outerMbd.oversample2x = mbdOversampled;
    for (auto* mbd : { &trobChain.r1Mbd1, &trobChain.r1Mbd2, &trobChain.r2Mbd0 })
        mbd->oversample2x = mbdOversampled;
    for (auto* sat : { &trobChain.r1Sat0, &trobChain.r1Sat1, &trobChain.r2Sat0, &trobChain.r2Sat1 })
        sat->osOrder = order;
    for (auto* drum : { &trobChain.r1Drum0, &trobChain.r1Drum1, &trobChain.r2Drum0 })
        drum->oversample = drumBussOversample;
    trobChain.r2Chr0.oversample2x = chorusOversample;
    trobChain.r1Od0.oversample2x = overdriveOversample;

    transientShaper.prepare (spec);
    outerMbd.prepare (spec);
    trob::TightExpander::prepare (tightFastEnv, tightSlowEnv, tightState, rate);

    trobChain.prepare (spec);
    buzzChain.prepare (spec, order);
    wideChain.prepare (spec, chorusOversample);
    disperserChain.prepare (spec);
    freqShift.prepare (spec);
    outerEq.prepare (spec);
    buzzEq.prepare (spec);

    inBandPass.prepare (rate);
    outBandPass.prepare (rate);
    inEq.prepare (rate);
    outEq.prepare (rate);

    // The engine dynamics keeps its latency through its gate while off.
    // Its oversampler leaves a fraction of a sample, topped up to the whole delay the gate and the host use.
    outerMbdTopUp.prepare (outChannels);
    const int mbdLatency = outerMbdTopUp.setPathDelay (trobdouble::hostLatencyOf (outerMbd));
    mbdGate.prepare (rate, block, gateChannels, mbdLatency, kMbdFadeMs);
    dispGate.prepare (rate, block, gateChannels, 0, trob::kDispGateFadeMs);
    for (auto* gate : { &outerEqGate, &fuzzEqGate, &shiftGate, &inGate, &outGate, &tsGate })
        gate->prepare (rate, block, gateChannels, 0, kStageFadeMs);
    dryStage.prepare (rate, block, gateChannels);

    buzzEqChange.markStale();
    outerEqChange.markStale();
    dryWetChange.markStale();

    silenceGate.prepare (rate);

    dryBuffer.setSize (outChannels, block);
    dryBuffer.clear();
    tightDetectBuffer.setSize (outChannels, block);
    tightDetectBuffer.clear();

    // The four look-ahead latencies and the oversamplers' delays, whatever is switched on.
    totalLatency = mbdLatency + buzzChain.latencySamples() + trobChain.latencySamples();
    setLatencySamples (totalLatency);

    bypassDelaySamples = juce::jmax (0, totalLatency);
    bypassDelay.prepare (outChannels, bypassDelaySamples, block);
    dryAlignDelay.prepare (outChannels, bypassDelaySamples, block);
}

void GainAudioProcessor::releaseResources() {}

void GainAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    // Inside a plug-in wrapper: a SHIFT swap the host's own change deferred;
    // then, for LV2, what the host set just before this block, told back to it.
    shiftSwap.deliverFromBlock();
    if (hostValueEcho.isRunning())
        hostValueEcho.announceFromBlock();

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
    const auto tempo = read (shiftSyncHandle, 0.0f) > 0.5f ? trob::HostTempo::query (getPlayHead()) : trob::HostTempo {};

    // Hosts may hand over more than they announced: such a block runs in prepared-size slices.
    if (numSamples <= preparedBlockSize)
    {
        processSlice (buffer, numChannels, numSamples, tempo);
        silenceIfNotFinite (buffer, numChannels, numSamples);
        return;
    }

    // The meters show the loudest slice of the host's block.
    const bool silentInput = buffer.hasBeenCleared();
    float inPeak = 0.0f, outPeak = 0.0f;
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const int length = juce::jmin (preparedBlockSize, numSamples - start);
        auto slice = viewOf (buffer, numChannels, start, length);
        if (silentInput)
            slice.clear();
        // Every slice shares the block's position, moved on by the slice's offset.
        processSlice (slice, numChannels, length, tempo.advancedBy (start, preparedRate));
        silenceIfNotFinite (slice, numChannels, length);
        inPeak = juce::jmax (inPeak, inputPeak.load (std::memory_order_relaxed));
        outPeak = juce::jmax (outPeak, outputPeak.load (std::memory_order_relaxed));
    }
    inputPeak.store (inPeak, std::memory_order_relaxed);
    outputPeak.store (outPeak, std::memory_order_relaxed);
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
    const bool tightWanted = read (tightHandle, 0.0f) > 0.5f && isOn (tightOnHandle);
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

    if (tsGate.begin (buffer, isOn (tsOnHandle)))
    {
        if (tsGate.justEnabled)
            transientShaper.reset();
        transientShaper.process (buffer);
        tsGate.crossfade (buffer);
    }

    const float wide = read (wideHandle, 0.0f);
    const float fuzz = read (buzzHandle, 0.0f);
    const float trob = read (trobHandle, 127.0f);
    const bool mbdWanted = trob > 0.5f;

    if (mbdGate.begin (buffer, mbdWanted))
    {
        if (mbdGate.justEnabled)
        {
            outerMbd.reset();
            outerMbdTopUp.reset();
        }
        outerMbd.process (buffer);
        outerMbdTopUp.process (buffer, numChannels, numSamples);
        mbdGate.crossfade (buffer);
    }

    wideChain.processBlock (buffer, trobdouble::WideChain::settingsForWide (read (wideHandle, 0.0f)));

    trobdouble::BuzzChain::BlockInputs fuzzInputs;
    fuzzInputs.fuzz = read (buzzHandle, 0.0f);
    fuzzInputs.toneOn = read (fuzzToneOnHandle, 0.0f) > 0.5f;
    fuzzInputs.toneFreq = read (fuzzToneFreqHandle, 4000.0f);
    fuzzInputs.toneWidth = read (fuzzToneWidthHandle, 1.0f);
    if (buzzMacroStale.exchange (false, std::memory_order_relaxed))
        buzzChain.markMacroStale();
    buzzChain.process (buffer, fuzzInputs);

    if (fuzzEqGate.begin (buffer, fuzzInputs.fuzz > 0.5f))
    {
        if (buzzEqChange.passes (fuzzInputs.fuzz))
            for (const auto& target : buzzEqGainTargets)
                target.write (0.0f);
        buzzEq.process (buffer);
        fuzzEqGate.crossfade (buffer);
    }

    trob::runDispSection (buffer, disperserChain, dispGate,
                          trob::DispControls::read (dispHandle, dispFreqHandle, dispOnHandle));
    const auto shiftControls = trob::ShiftControls::read (shiftHandle, shiftFreqHandle, shiftOnHandle, shiftSyncHandle);
    trob::runShiftSection (buffer, freqShift, shiftGate, shiftControls,
                           shiftControls.sync ? tempo : trob::HostTempo {});

    if (dryWetChange.passes (read (dryWetHandle, 0.0f)))
        dryWetTarget.write (juce::jlimit (0.0f, 1.0f, read (dryWetHandle, 0.0f) * 0.01f) * 100.0f);
    trobChain.process (buffer, read (trobHandle, 127.0f));

    processOutputSection (buffer, numChannels, numSamples, trob, fuzz, wide, mbdWanted, tightCopied, tightWanted);
}

void GainAudioProcessor::processOutputSection (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                                               float trob, float fuzz, float wide, bool mbdWanted, bool tightCopied,
                                               bool tightWanted) noexcept
{
    // Outer EQ: its band gains follow TROB.
    if (outerEqGate.begin (buffer, mbdWanted))
    {
        if (outerEqChange.passes (trob))
        {
            const float u = juce::jlimit (0.0f, 1.0f, trob / 127.0f) * kTrobGainScale;
            for (size_t i = 0; i < outerEqGainTargets.size(); ++i)
                outerEqGainTargets[i].write (kOuterEqTrobGainsDb[i] * u);
        }
        outerEq.process (buffer);
        outerEqGate.crossfade (buffer);
    }

    trob::runFilterStage (buffer, outStageHandles.read(), outBandPass, outEq, outGate);
    spectrumTap.push (buffer, numSamples, trob::SpectrumTap::Source::output);

    // Mix with the dry path.
    const float mix = read (mixHandle, 100.0f);
    if (mixHandle != nullptr && mix < 100.0f)
    {
        const int dryChannels = juce::jmin (numChannels, dryBuffer.getNumChannels());
        auto dry = viewOf (dryBuffer, dryChannels, 0, numSamples);
        dryStage.process (dry);
        spectrumTap.push (dry, numSamples, trob::SpectrumTap::Source::dry);

        const float w = juce::jlimit (0.0f, 1.0f, 0.01f * mix);
        const float matchDb = trob::LoudnessMatch::wetExcessDb (trob, fuzz, wide, read (dispHandle, 0.0f))
                            + read (dryGainHandle, 0.0f);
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
        const float amount = tightWanted ? juce::jmin (1.0f, 0.01f * read (tightHandle, 0.0f)) : 0.0f;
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

double GainAudioProcessor::getTailLengthSeconds() const { return kTailSeconds; }
bool GainAudioProcessor::acceptsMidi() const { return false; }
bool GainAudioProcessor::producesMidi() const { return false; }
bool GainAudioProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorParameter* GainAudioProcessor::getBypassParameter() const
{
    if (hostEnableFollower != nullptr)
        return hostEnableFollower.get();
    return bypassParam;
}

// createEditor and hasEditor live with the editor (editor/PluginEditor.cpp).

// Presets are not host programs: the host sees one program, the settings as
// they stand, named so that no host lists a blank entry.
int GainAudioProcessor::getNumPrograms() { return 1; }
int GainAudioProcessor::getCurrentProgram() { return 0; }
void GainAudioProcessor::setCurrentProgram (int) {}
const juce::String GainAudioProcessor::getProgramName (int) { return "Current settings"; }
void GainAudioProcessor::changeProgramName (int, const juce::String&) {}

bool GainAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

//==============================================================================
void GainAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // Only "shift_sync" is listened to: SHIFT's per-mode value swap.
    shiftSwap.parameterChanged (parameterID);
}


//==============================================================================
void GainAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state (kStateType);

    for (const auto& id : userMacroIds())
        if (auto* raw = apvts.getRawParameterValue (id))
            state.setProperty (id, static_cast<double> (raw->load()), nullptr);

    const bool schemeExists = activeSchemeIndex < cvn::getNumSchemes();
    state.setProperty ("activeSchemeName", schemeExists ? cvn::getScheme (activeSchemeIndex)->name : juce::String(),
                       nullptr);
    state.setProperty ("vfxEnabled", vfxEnabled, nullptr);
    state.setProperty ("vfxFrameHz", vfxFrameHz, nullptr);
    state.setProperty ("osOrder", osOrder, nullptr);
    const auto stash = shiftSwap.readStash();
    state.setProperty ("shiftStashFree", static_cast<double> (stash.free), nullptr);
    state.setProperty ("shiftStashSync", static_cast<double> (stash.sync), nullptr);
    state.setProperty ("shiftStashFreeSeen", stash.freeSeen, nullptr);
    state.setProperty ("shiftStashSyncSeen", stash.syncSeen, nullptr);

    destData.reset();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void GainAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Set before anything else, so that restoring "shift_sync" swaps nothing.
    loadingFlag = true;
    const ClearOnExit clearLoading { loadingFlag };

    const auto xml = trob::xml::parseBoundedBinary (data, sizeInBytes);
    if (xml != nullptr && xml->getTagName().equalsIgnoreCase (kStateType.toString()))
    {
        const auto state = juce::ValueTree::fromXml (*xml);

        auto setPlain = [] (juce::RangedAudioParameter& param, float plain)
        {
            param.setValueNotifyingHost (param.getNormalisableRange().convertTo0to1 (plain));
        };

        // A parameter missing from the state, or stored as no finite number, returns to its default.
        for (const auto& id : userMacroIds())
        {
            if (auto* param = apvts.getParameter (id))
            {
                const double stored = state.hasProperty (id) ? static_cast<double> (state[id]) : 0.0;
                const double plain = state.hasProperty (id) && std::isfinite (stored)
                                         ? stored
                                         : static_cast<double> (param->convertFrom0to1 (param->getDefaultValue()));
                setPlain (*param, static_cast<float> (plain));
            }
        }

        // States from before the edge shelves existed sounded as shelves of -6 dB.
        if (! state.hasProperty ("in_hp_shelf"))
        {
            constexpr float kOlderShelfDb = -6.0f;
            for (const auto* id : { "in_hp_shelf", "in_lp_shelf", "out_hp_shelf", "out_lp_shelf" })
                if (auto* param = apvts.getParameter (id))
                    setPlain (*param, kOlderShelfDb);
        }

        if (state.hasProperty ("activeSchemeName") || state.hasProperty ("activeScheme"))
            activeSchemeIndex = trob::resolveScheme (state.getProperty ("activeSchemeName", juce::String()).toString(),
                                                     static_cast<int> (state.getProperty ("activeScheme", 0)));

        if (state.hasProperty ("vfxEnabled"))
            vfxEnabled = static_cast<bool> (state["vfxEnabled"]);

        if (state.hasProperty ("vfxFrameHz"))
        {
            const int hz = static_cast<int> (state["vfxFrameHz"]);
            vfxFrameHz = hz <= 0 ? 0 : juce::jlimit (5, 60, hz);
        }

        if (state.hasProperty ("osOrder"))
            changeOversamplingOrder (static_cast<int> (state["osOrder"]));

        shiftSwap.editStash ([&] (trob::ShiftModeSwap::Stash& stash) {
            // A stashed value that is no finite number leaves its member as it is.
            const auto readFinite = [&] (const char* key, float& member)
            {
                const auto value = static_cast<float> (static_cast<double> (state[key]));
                if (state.hasProperty (key) && std::isfinite (value))
                    member = value;
            };
            readFinite ("shiftStashFree", stash.free);
            readFinite ("shiftStashSync", stash.sync);
            if (state.hasProperty ("shiftStashFreeSeen"))
                stash.freeSeen = static_cast<bool> (state["shiftStashFreeSeen"]);
            if (state.hasProperty ("shiftStashSyncSeen"))
                stash.syncSeen = static_cast<bool> (state["shiftStashSyncSeen"]);
        });
    }

    // The restored mode is the reference for the next swap, and a swap queued
    // before the restore must not run after it.
    shiftSwap.recordModeAndCancel();
    rewriteDefaultsAfterLoad();
}
