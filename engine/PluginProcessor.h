// The plug-in's audio processor: the one object behind each plug-in instance,
// through which every host request (render, parameters, state, programs,
// buses, latency, tail, editor) reaches the program.
#pragma once

#include "chains/BuzzChain.h"
#include "chains/ChainWrite.h"
#include "chains/DisperserChain.h"
#include "chains/TrobDoubleChain.h"
#include "chains/WideChain.h"
#include "dsp/EQEight.h"
#include "dsp/FreqShift.h"
#include "dsp/MacroChangeGate.h"
#include "dsp/MultibandDynamics.h"
#include "dsp/TransientShaper.h"
#include "engine/BlockControls.h"
#include "engine/ChainParamHost.h"
#include "engine/EngineStages.h"
#include "engine/FilterStages.h"
#include "engine/GateFade.h"
#include "engine/ShiftSection.h"
#include "dsp/SpectrumTap.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/HostEnableFollower.h"
#include "engine/HostValueEcho.h"
#include "engine/MessageThreadHold.h"
#include "engine/ShiftModeSwap.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

class PresetManager;

class GainAudioProcessor : public juce::AudioProcessor,
                           public juce::AudioProcessorValueTreeState::Listener
{
public:
    GainAudioProcessor();
    ~GainAudioProcessor() override;

    // The 70 host-visible parameters in host order (defined in ParameterLayout.cpp).
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    // The user parameter IDs that the saved state and the preset store address
    // (defined in ParameterLayout.cpp); the same list on every call.
    static const juce::StringArray& userMacroIds();

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // The latency blocks run at, on any thread (engine/HostLatency.h): the call
    // that prepared reads its own latency right after, while JUCE's figure of
    // the same name (AudioProcessor's, a plain int) is written only as the
    // host is told and is read by the telling alone.
    int getLatencySamples() const noexcept { return totalLatency.load(); }
    // The latency the host was told last (engine/HostLatency.h).
    int getLatencyTold() const noexcept { return latencyTold.load(); }
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The engine's own module defaults, written into "ChainParams".
    void applyOuterMbdDefaults();
    void applyOuterEqDefaults();
    void applyBuzzEqDefaults();

    // After a preset load or a state restore: every chain and engine default
    // again, and every macro-derived value marked stale so the next block
    // writes it over the defaults.
    void rewriteDefaultsAfterLoad();
    void applyStartPreferences();
    void createPresetStore();

    // A new oversampling order from the message thread or a state restore:
    // when it differs and the processor has been prepared, blocks are held
    // off, the whole engine is prepared again at the rate and block size it
    // was prepared at, blocks resume and the host learns the new latency. Of
    // changes that overlap, the one asked for last stands. Returns true when
    // it re-prepared.
    bool changeOversamplingOrder (int order);

    // Tells the host that the state it saves changed without a parameter
    // edit (a preset loaded, a theme, visual-effect or oversampling choice
    // made in the editor), so that it counts its session as modified. A
    // restore from the host says nothing: the host's own state is current.
    void notifyHostOfStateEdit();

    //==============================================================================
    using Handle = std::atomic<float>*;

    juce::AudioProcessorValueTreeState apvts;
    std::unique_ptr<PresetManager> presetManager;

    std::atomic<int> activeSchemeIndex { 0 };
    // Written by a state restore (on whichever thread the host calls it) and
    // by the settings menu, read by the editor and by every preparation.
    std::atomic<bool> vfxEnabled { true };
    std::atomic<int> vfxFrameHz { 0 }; // 0 = automatic, else 5 to 60
    std::atomic<int> osOrder { 0 };    // oversampling 1x to 16x
    // The rate of the last preparation, for the editor: JUCE's getSampleRate()
    // is written by whichever thread the host prepares on. 0 before the first.
    std::atomic<double> preparedRateForEditor { 0.0 };

    // Copied into the modules' own 2x switches by every preparation; never changed.
    bool drumBussOversample = false;
    bool chorusOversample = false;
    bool overdriveOversample = false;

    Handle wideHandle = nullptr, buzzHandle = nullptr, dispHandle = nullptr, dispFreqHandle = nullptr;
    Handle shiftHandle = nullptr, shiftFreqHandle = nullptr, trobHandle = nullptr, dryWetHandle = nullptr;
    Handle softClipHandle = nullptr, inGainHandle = nullptr, outGainHandle = nullptr, mixHandle = nullptr;
    Handle dryGainHandle = nullptr;

    float dryMatchGain = 1.0f;
    float mixEnergyGain = 1.0f;

    Handle tightHandle = nullptr, tightOnHandle = nullptr, shiftSyncHandle = nullptr, dispOnHandle = nullptr;
    Handle shiftOnHandle = nullptr, tsOnHandle = nullptr;

    float shiftStashFree = 64.0f;
    float shiftStashSync = 64.0f;
    bool shiftStashFreeSeen = false;
    bool shiftStashSyncSeen = false;
    std::atomic<bool> shiftSyncMode { false };
    std::atomic<bool> loadingFlag { false };
    // SHIFT keeps one value per mode; works on the stash fields above. Inside
    // a plug-in wrapper the host's blocks deliver a deferred swap.
    trob::ShiftModeSwap shiftSwap { apvts,
                                    { shiftStashFree, shiftStashSync, shiftStashFreeSeen, shiftStashSyncSeen,
                                      shiftSyncMode, loadingFlag },
                                    trob::ShiftModeSwap::deliveryFor (wrapperType) };
    // Tells an LV2 host every parameter's value (its wrapper reports none itself).
    trob::HostValueEcho hostValueEcho { *this };

    juce::AudioParameterBool* bypassParam = nullptr;
    // What an LV2 wrapper gets as the bypass: "bypass" following the host's enable port (null elsewhere).
    std::unique_ptr<trob::HostEnableFollower> hostEnableFollower;
    // The bypass ring: the input delayed by the reported latency.
    trob::BlockDelay bypassDelay;
    juce::int32 bypassDelaySamples = 0;

    // The fuzz tone's handles.
    Handle fuzzToneOnHandle = nullptr, fuzzToneFreqHandle = nullptr, fuzzToneWidthHandle = nullptr;

    trob::SilenceGate silenceGate;

    cvn::dsp::TransientShaper transientShaper;
    cvn::dsp::MultibandDynamics outerMbd;
    cvn::dsp::WholeSampleDelay outerMbdTopUp; // the engine dynamics' delay made whole
    trobdouble::WideChain wideChain;
    trobdouble::BuzzChain buzzChain;
    cvn::dsp::EQEight buzzEq;
    trobdouble::DisperserChain disperserChain;
    cvn::dsp::FreqShift freqShift;
    trobdouble::TrobDoubleChain trobChain;
    cvn::dsp::EQEight outerEq;

    trob::TightFollower tightFastEnv, tightSlowEnv;
    trob::TightState tightState;

    // The filter stages of "in_", "out_" and "dry_", each behind its own gate.
    trob::FilterStage inStage, outStage, dryStage;

    trob::GateFade mbdGate, outerEqGate, dispGate, fuzzEqGate, shiftGate, tsGate;

    // The last preparation's latency, written under the turn and read by
    // whichever thread tells the host and by every reader of the latency.
    std::atomic<juce::int32> totalLatency { 0 };
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    // How many blocks (or slices) the last-line guard has silenced since construction.
    std::atomic<int> nonFiniteBlocks { 0 };
    trob::SpectrumTap spectrumTap;
    std::atomic<int> soloMode { 0 }; // 0 normal mix, 1 dry path only, 2 wet path only

    cvn::dsp::MacroChangeGate buzzEqChange { 0.5f };
    cvn::dsp::MacroChangeGate outerEqChange { 0.5f };
    cvn::dsp::MacroChangeGate dryWetChange { 0.05f };

    juce::AudioBuffer<float> tightDetectBuffer;
    juce::AudioBuffer<float> dryBuffer;
    // Holds the dry copy back by the reported latency, so the mix lines up with the processed path.
    trob::BlockDelay dryAlignDelay;

    ChainParamHost chainParamHost;
    juce::AudioProcessorValueTreeState chainParams;

private:
    // Delegated to with a hold that lasts until the construction is complete.
    explicit GainAudioProcessor (const trob::ScopedMessageThreadHold& constructionHold);
    static juce::AudioProcessorValueTreeState::ParameterLayout createChainParameterLayout();
    void bindModules();
    trob::BlockControls readBlockControls() const noexcept;
    void processSlice (juce::AudioBuffer<float>& buffer, const trob::BlockControls& controls,
                       const trob::HostTempo& tempo) noexcept;
    // The last line of defence: a block holding a non-finite sample is
    // replaced by silence and every stage is reset.
    void silenceIfNotFinite (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    void resetSignalState() noexcept;
    void processOutputSection (juce::AudioBuffer<float>& buffer, const trob::BlockControls& controls,
                               bool tightCopied) noexcept;
    // The block routine's stages, in signal order.
    bool runBypass (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    bool copyTightDetector (const juce::AudioBuffer<float>& buffer, bool tightWanted) noexcept;
    void copyDryPath (const juce::AudioBuffer<float>& buffer) noexcept;
    void runTransientShaper (juce::AudioBuffer<float>& buffer, bool wanted) noexcept;
    void runEngineDynamics (juce::AudioBuffer<float>& buffer, bool wanted) noexcept;
    void runFuzz (juce::AudioBuffer<float>& buffer, const trob::BlockControls& controls) noexcept;
    void runTrob (juce::AudioBuffer<float>& buffer, const trob::BlockControls& controls) noexcept;
    void runOuterEq (juce::AudioBuffer<float>& buffer, float trob, bool wanted) noexcept;
    void mixWithDryPath (juce::AudioBuffer<float>& buffer, const trob::BlockControls& controls) noexcept;
    void runTight (juce::AudioBuffer<float>& buffer, const trob::BlockControls& controls, bool tightCopied) noexcept;

    // Real-time targets of the block routine's "ChainParams" writes, resolved once.
    std::array<trobdouble::chainwrite::RealtimeParam, 8> outerEqGainTargets;
    std::array<trobdouble::chainwrite::RealtimeParam, 5> buzzEqGainTargets; // four band gains, then the output gain
    trobdouble::chainwrite::RealtimeParam dryWetTarget;

    // Asking for a preparation, and doing one: the rule they keep is told
    // at requestPreparation() in engine/ProcessorPrepare.cpp.
    struct PrepareRequest
    {
        static PrepareRequest hostPreparation (double rate, int block) { return { true, rate, block }; }
        // The rate and block size prepared last stand.
        static PrepareRequest orderChange() { return {}; }

        bool fromHost = false;
        double rate = 0.0;
        int block = 0;
    };
    // Returns whether it prepared.
    bool requestPreparation (PrepareRequest request);
    void prepareInTurn (double sampleRate, int maximumExpectedSamplesPerBlock);
    void tellHostLatency();
    void tellHost (int latency);

    int preparedOrder = -1; // the oversampling order of the last preparation; under the turn
    std::atomic<bool> latencyTelling { false };
    std::atomic<bool> latencyToTellAgain { false };
    // What the teller told last, and a latency a preparation left readable
    // that differs from it (kNothingUntold when none) since the teller last looked.
    static constexpr juce::int32 kNothingUntold = -1;
    std::atomic<juce::int32> latencyTold { 0 };
    std::atomic<juce::int32> latencyUntold { kNothingUntold };

    // A thread's turn at preparing, for as long as it lives. Blocks are held
    // off first, then the turn is waited for: a host thread may hold the
    // callback lock while it waits for its own turn. JUCE's suspension is one
    // flag, under the callback lock the wrappers hold around every block, so
    // the turns taken and waited for are counted there, and the last one out
    // lets blocks run again.
    class PreparationTurn
    {
    public:
        explicit PreparationTurn (GainAudioProcessor& processorToPrepare);
        ~PreparationTurn();

    private:
        GainAudioProcessor& processor;
        JUCE_DECLARE_NON_COPYABLE (PreparationTurn)
    };
    std::mutex preparationMutex; // held for a turn
    int turnsTaken = 0; // under the callback lock

    // Written under the turn, read by blocks the turns keep out meanwhile.
    bool prepared = false;
    int preparedBlockSize = 1024;
    double preparedRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainAudioProcessor)
};
