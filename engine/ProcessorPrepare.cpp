// Preparation for playback: the one-at-a-time turn at preparing, the host
// told the latency after it, the oversampling switch and the preparation of
// every stage and module.
#include "engine/PluginProcessor.h"

#include "engine/DispSection.h"
#include "engine/HostLatency.h"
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
}

GainAudioProcessor::PreparationTurn::~PreparationTurn()
{
    processor.preparationMutex.unlock();
    const juce::ScopedLock lock (processor.getCallbackLock());
    if (--processor.turnsTaken == 0)
        processor.suspendProcessing (false);
}

void GainAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    requestPreparation (PrepareRequest::hostPreparation (sampleRate, samplesPerBlock));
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
    return requestPreparation (PrepareRequest::orderChange());
}

// The preparation rule. Every preparation (the host's prepareToPlay, the
// menu's oversampling order, a state restore's order) comes through here,
// never on the audio thread. One thread at a time prepares; a thread that
// asks meanwhile waits its turn, and blocks are held off from the moment the
// first thread asks until the last preparation ends. The host learns the new
// latency last, once the turn is let go and blocks run again: a host may
// answer that notice by preparing again, on this thread or on another it
// waits for, and that preparation finds this one complete and takes a turn
// of its own. Whichever thread tells, it tells the latency of the last
// preparation (see tellHostLatency). That latency is readable from the moment
// its preparation ends (getLatencySamples, engine/HostLatency.h): a host
// reads it right after the call that prepared returns, even while another
// thread's notice still runs.
bool GainAudioProcessor::requestPreparation (PrepareRequest request)
{
    bool preparedNow = false;
    {
        const PreparationTurn turn (*this);
        // An order change before the first preparation is left to it, and
        // one that a preparation since has taken up is done.
        if (request.fromHost || (prepared && preparedOrder != osOrder.load()))
        {
            prepareInTurn (request.fromHost ? request.rate : preparedRate,
                           request.fromHost ? request.block : preparedBlockSize);
            preparedNow = true;
        }
    }
    if (preparedNow)
        tellHostLatency();
    return preparedNow;
}

// One thread tells at a time, without a lock and without waiting for the
// others: the host may, inside the notice, wait for a thread that prepares
// and comes here. A thread that finds another telling leaves it a "tell
// again", and the teller tells until nothing new came in, each time the
// latency the last preparation stored. JUCE notifies only a change, so a
// host that prepares again at the same latency ends the loop.
//
// A host may have read a latency that was never told: one a preparation left
// readable while a notice ran, which a later preparation took back to the
// latency being told. A host hears of a change only as a figure that differs
// from the one told before (the VST3 wrapper compares them), so that latency
// is told first and the latest after it, and the host reads again.
void GainAudioProcessor::tellHostLatency()
{
    latencyToTellAgain.store (true);
    for (;;)
    {
        bool telling = false;
        if (! latencyTelling.compare_exchange_strong (telling, true))
            return;
        while (latencyToTellAgain.exchange (false))
        {
            // Taken before the latest: a preparation stores its latency first.
            const int untold = latencyUntold.exchange (kNothingUntold);
            const int latest = totalLatency.load();
            if (untold != kNothingUntold && untold != latest && latencyTold.load() == latest)
                tellHost (untold);
            tellHost (latest);
        }
        latencyTelling.store (false);
        // A "tell again" left between the last look and letting go.
        if (! latencyToTellAgain.load())
            return;
    }
}

// Stored before JUCE's figure, so that the notice reads it on this thread.
void GainAudioProcessor::tellHost (int latency)
{
    latencyTold.store (latency);
    setLatencySamples (latency);
}

int trob::latencyForHost (const juce::AudioProcessor& processor) noexcept
{
    if (const auto* trobProcessor = dynamic_cast<const GainAudioProcessor*> (&processor))
        return trobProcessor->getLatencySamples();
    return processor.getLatencySamples();
}

int trob::latencyTold (const juce::AudioProcessor& processor) noexcept
{
    if (const auto* trobProcessor = dynamic_cast<const GainAudioProcessor*> (&processor))
        return trobProcessor->getLatencyTold();
    return processor.getLatencySamples();
}

void GainAudioProcessor::prepareInTurn (double sampleRate, int samplesPerBlock)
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
    const int latency = mbdLatency + buzzChain.latencySamples() + trobChain.latencySamples();
    bypassDelaySamples = juce::jmax (0, latency);
    bypassDelay.prepare (outChannels, bypassDelaySamples, block);
    dryAlignDelay.prepare (outChannels, bypassDelaySamples, block);

    // Whatever this preparation switched on runs without a page fault on its first block.
    trob::mapProcessorCodeResident();

    // Readable from now on, and told to the host once the turn is let go.
    totalLatency.store (latency);
    if (latency != latencyTold.load())
        latencyUntold.store (latency);
}

// A host's own call: a SHIFT value a block landed is delivered (see ShiftModeSwap).
void GainAudioProcessor::releaseResources() { shiftSwap.deliverLanded(); }
