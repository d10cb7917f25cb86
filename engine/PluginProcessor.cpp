// The processor: construction and wiring of both parameter trees, the
// host-facing frame and the parameter listener. Preparation, the block
// routine and the saved state have files of their own (ProcessorPrepare.cpp,
// ProcessorBlock.cpp, ProcessorState.cpp).
#include "engine/PluginProcessor.h"

#include "engine/MessageThreadHold.h"
#include "look/BuiltinSchemes.h"
#include "look/SchemeResolution.h"
#include "look/ThemeFiles.h"
#include "store/ParamIds.h"
#include "store/PresetManager.h"
#include "store/TrobPrefs.h"
#include "store/UserFolders.h"

namespace
{
constexpr double kTailSeconds = 0.5;

// How long teardown waits for the message thread to stop at its hold; one
// busy for longer is dispatching nothing.
constexpr int kHoldTimeoutMs = 500;
// Construction waits longer: an instance built unheld is open to its own
// timers, and on a loaded machine a wrapper's message thread has been seen to
// take more than teardown's wait to reach the hold.
constexpr int kConstructionHoldTimeoutMs = 2000;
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
    wideHandle = handle (trob::ids::wdWide);
    buzzHandle = handle (trob::ids::buzz);
    dispHandle = handle (trob::ids::disp);
    dispFreqHandle = handle (trob::ids::dispFreq);
    shiftHandle = handle (trob::ids::shift);
    shiftFreqHandle = handle (trob::ids::shiftFreq);
    trobHandle = handle (trob::ids::trob);
    dryWetHandle = handle (trob::ids::dryWet);
    softClipHandle = handle (trob::ids::softClip);
    inGainHandle = handle (trob::ids::inGain);
    outGainHandle = handle (trob::ids::outGain);
    mixHandle = handle (trob::ids::mix);
    dryGainHandle = handle (trob::ids::dryGain);

    tightHandle = handle (trob::ids::tight);
    tightOnHandle = handle (trob::ids::tightOn);
    shiftSyncHandle = handle (trob::ids::shiftSync);
    dispOnHandle = handle (trob::ids::dispOn);
    shiftOnHandle = handle (trob::ids::shiftOn);
    tsOnHandle = handle (trob::ids::tsOn);

    bypassParam = dynamic_cast<juce::AudioParameterBool*> (apvts.getParameter (trob::ids::bypass));
    if (bypassParam != nullptr && wrapperType == wrapperType_LV2)
        hostEnableFollower = std::make_unique<trob::HostEnableFollower> (*bypassParam);

    inStage.bind (apvts, trob::ids::stage::in);
    outStage.bind (apvts, trob::ids::stage::out);
    dryStage.bind (apvts, trob::ids::stage::dry);
    fuzzToneOnHandle = handle (trob::ids::fuzzToneOn);
    fuzzToneFreqHandle = handle (trob::ids::fuzzToneFreq);
    fuzzToneWidthHandle = handle (trob::ids::fuzzToneWidth);

    shiftSyncMode = cvn::dsp::readSwitch (shiftSyncHandle);
    apvts.addParameterListener (trob::ids::shiftSync, this);
    apvts.addParameterListener (trob::ids::shift, this);

    bindModules();
    createPresetStore();
    hostValueEcho.startIfNeeded();
}

// The start scheme and the visual-effect settings come from the preferences;
// the hold lasts for this read only. The user's themes are read first, so a
// stored name (here, or in a host's saved state restored later) can be one of
// them.
void GainAudioProcessor::applyStartPreferences()
{
    cvn::loadUserThemesFromDirectory (
        cvn::getUserThemesDirectory (trob::folders::kProduct, trob::folders::kSettingsMaker));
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
        notifyHostOfStateEdit();
    };
    presetManager->loadStartupPreset();
}

// The wrappers pass it on: VST3 as the host's dirty flag, LV2 as state:StateChanged.
void GainAudioProcessor::notifyHostOfStateEdit()
{
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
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
    transientShaper.bind (apvts, juce::String (trob::ids::tsAmount), juce::String (trob::ids::tsSpeed));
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

    // Each mark publishes the defaults written above to the next block, which writes
    // the macro-derived values over them.
    buzzEqChange.markStale();
    outerEqChange.markStale();
    dryWetChange.markStale();
    buzzChain.markMacroStale();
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
        if (presetManager != nullptr)
            presetManager->cancelPendingRestore();
        apvts.removeParameterListener (trob::ids::shiftSync, this);
        apvts.removeParameterListener (trob::ids::shift, this);
        hostValueEcho.stop();
    });
}

//==============================================================================
const juce::String GainAudioProcessor::getName() const { return "TROB"; }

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
    // Only "shift_sync" and "shift" are listened to: SHIFT's per-mode value swap.
    shiftSwap.parameterChanged (parameterID);
}
