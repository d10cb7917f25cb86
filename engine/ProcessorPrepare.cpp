// Preparation for playback: the one-at-a-time ownership of a preparation and
// its re-entry, the oversampling switch and the preparation of every stage
// and module.
#include "engine/PluginProcessor.h"

#include "engine/DispSection.h"
#include "engine/ResidentCode.h"

namespace
{
// The non-positive preparation values fall back to these everywhere.
constexpr double kFallbackRate = 44100.0;
constexpr int kFallbackBlock = 1024;

constexpr float kMbdFadeMs = 120.0f;
constexpr float kStageFadeMs = 10.0f;
} // namespace

// The count and the suspension change together under the callback lock: once
// a turn is taken, no block runs until the last turn is let go.
GainAudioProcessor::PreparationTurn::PreparationTurn (GainAudioProcessor& processorToPrepare)
    : processor (processorToPrepare)
{
    {
        const juce::ScopedLock lock (processor.getCallbackLock());
        if (processor.turnsTaken++ == 0)
            processor.suspendProcessing (true);
    }
    processor.preparationMutex.lock();
    processor.preparationOwner = std::this_thread::get_id();
}

GainAudioProcessor::PreparationTurn::~PreparationTurn()
{
    processor.preparationOwner = std::thread::id();
    processor.preparationMutex.unlock();
    const juce::ScopedLock lock (processor.getCallbackLock());
    if (--processor.turnsTaken == 0)
        processor.suspendProcessing (false);
}

void GainAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    prepareAsWanted ({ true, sampleRate, samplesPerBlock });
    // The host's own thread, which no block or teardown overlaps: every value
    // now, and a SHIFT value a block landed.
    shiftSwap.deliverLanded();
    if (hostValueEcho.isRunning())
        hostValueEcho.announceChanges();
}

bool GainAudioProcessor::changeOversamplingOrder (int order)
{
    // The order asked for last is the one that stands: it is stored before the
    // turn is waited for, and a preparation prepares the order stored when it
    // starts. The same order again is left to the call that stored it.
    order = juce::jlimit (0, 4, order);
    if (osOrder.exchange (order) == order)
        return false;
    return prepareAsWanted ({});
}

bool GainAudioProcessor::prepareAsWanted (PrepareRequest request)
{
    // Re-entry: recorded for the owner's loop below. A host's rate and block
    // size replace an earlier request; an order change alone keeps them.
    if (preparationOwner.load() == std::this_thread::get_id())
    {
        if (request.fromHost || ! requestPending)
            pendingRequest = request;
        requestPending = true;
        return true;
    }

    const PreparationTurn turn (*this);
    bool preparedAny = false;
    pendingRequest = request;
    requestPending = true;
    while (requestPending)
    {
        const auto asked = pendingRequest;
        requestPending = false;
        // An order change before the first preparation is left to it, and
        // one that a preparation since has taken up is done.
        if (! asked.fromHost && (! prepared || preparedOrder == osOrder.load()))
            continue;
        // Reports the latency to the host, which may ask again from inside.
        prepareOwned (asked.fromHost ? asked.rate : preparedRate, asked.fromHost ? asked.block : preparedBlockSize);
        preparedAny = true;
    }
    return preparedAny;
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
    preparedRateForEditor.store (rate, std::memory_order_relaxed);

    // Oversampling: 1x..16x for the saturators, 2x or none for the four dynamics instances.
    const int order = juce::jlimit (0, 4, osOrder.load());
    preparedOrder = order;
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


    // The engine dynamics keeps its latency through its gate while off.
    // Its oversampler leaves a fraction of a sample, topped up to the whole delay the gate and the host use.
    outerMbdTopUp.prepare (outChannels);
    const int mbdLatency = outerMbdTopUp.setPathDelay (trobdouble::hostLatencyOf (outerMbd));
    mbdGate.prepare (rate, block, gateChannels, mbdLatency, kMbdFadeMs);
    dispGate.prepare (rate, block, gateChannels, 0, trob::kDispGateFadeMs);
    for (auto* gate : { &outerEqGate, &fuzzEqGate, &shiftGate, &tsGate })
        gate->prepare (rate, block, gateChannels, 0, kStageFadeMs);
    for (auto* stage : { &inStage, &outStage, &dryStage })
        stage->prepare (rate, block, gateChannels);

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

    // Whatever this preparation switched on runs without a page fault on its first block.
    trob::mapProcessorCodeResident();
}

// A host's own call: a SHIFT value a block landed is delivered (see ShiftModeSwap).
void GainAudioProcessor::releaseResources() { shiftSwap.deliverLanded(); }
