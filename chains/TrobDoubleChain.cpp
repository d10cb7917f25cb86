// The TROB rack's registration, preparation and block processing.
#include "chains/TrobDoubleChain.h"

#include "dsp/BufferSlices.h"

namespace trobdouble
{
double hostLatencyOf (const cvn::dsp::MultibandDynamics& mbd) noexcept
{
    if (mbd.bypassed)
        return 0.0;
    return mbd.hostLatencySamples();
}

void TrobDoubleChain::addParams (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    using namespace cvn::dsp;
    // "r1_mbd0_" and "r1_chr0_" are sets no module reads; they are kept so the
    // writers and the block routine find them.
    Utility::addParams (layout, "util_");
    MultibandDynamics::addParams (layout, "r1_mbd0_");
    EQEight::addParams (layout, "r1_eq0_");
    MultibandDynamics::addParams (layout, "r1_mbd1_");
    ChorusEnsemble::addParams (layout, "r1_chr0_");
    Saturator::addParams (layout, "r1_sat0_");
    Overdrive::addParams (layout, "r1_od0_");
    DrumBuss::addParams (layout, "r1_drum0_");
    MultibandDynamics::addParams (layout, "r1_mbd2_");
    Saturator::addParams (layout, "r1_sat1_");
    DrumBuss::addParams (layout, "r1_drum1_");
    EQEight::addParams (layout, "r2_eq0_");
    ChorusEnsemble::addParams (layout, "r2_chr0_");
    Saturator::addParams (layout, "r2_sat0_");
    DrumBuss::addParams (layout, "r2_drum0_");
    MultibandDynamics::addParams (layout, "r2_mbd0_");
    Saturator::addParams (layout, "r2_sat1_");
}

void TrobDoubleChain::bind (juce::AudioProcessorValueTreeState& tree)
{
    util.bind (tree, "util_");
    r1Eq0.bind (tree, "r1_eq0_");
    r1Mbd1.bind (tree, "r1_mbd1_");
    r1Sat0.bind (tree, "r1_sat0_");
    r1Od0.bind (tree, "r1_od0_");
    r1Drum0.bind (tree, "r1_drum0_");
    r1Mbd2.bind (tree, "r1_mbd2_");
    r1Sat1.bind (tree, "r1_sat1_");
    r1Drum1.bind (tree, "r1_drum1_");
    r2Eq0.bind (tree, "r2_eq0_");
    r2Chr0.bind (tree, "r2_chr0_");
    r2Sat0.bind (tree, "r2_sat0_");
    r2Drum0.bind (tree, "r2_drum0_");
    r2Mbd0.bind (tree, "r2_mbd0_");
    r2Sat1.bind (tree, "r2_sat1_");
    macroMap.resolve (tree);
}

void TrobDoubleChain::prepare (const cvn::ProcessSpec& spec)
{
    const double rate = cvn::dsp::rateOr (spec.sampleRate, 44100.0);
    preparedBlockSize = cvn::dsp::blockSizeOr1024 (spec.maximumBlockSize);
    const int channels = cvn::dsp::channelsOr2 (spec.numChannels);
    const cvn::ProcessSpec moduleSpec { rate, preparedBlockSize, channels };

    for (cvn::Processor* m : std::initializer_list<cvn::Processor*> {
             &util, &r1Eq0, &r1Sat0, &r1Od0, &r1Drum0, &r1Mbd1, &r1Mbd2, &r1Sat1, &r1Drum1, &r2Eq0, &r2Chr0,
             &r2Sat0, &r2Drum0, &r2Mbd0, &r2Sat1 })
        m->prepare (moduleSpec);

    dryCopy.setSize (channels, preparedBlockSize, false, true, false);
    dryAligned.setSize (channels, preparedBlockSize, false, true, false);
    dryCopy.clear();
    dryAligned.clear();

    cvn::dsp::prepareRamp (wetRamp, rate, 0.02);
    wetTopUp.prepare (channels);
    updateLatency();

    // The ring holds the whole prepared latency, so the dry path stays aligned
    // at every rate (three look-ahead stages exceed 511 samples above 96 kHz).
    dryDelay.resize (static_cast<size_t> (channels));
    for (auto& line : dryDelay)
    {
        line.setSize (juce::jmax (512, rackLatency + 2));
        line.sampleRate = rate;
    }
}

void TrobDoubleChain::reset() noexcept
{
    for (cvn::Processor* m : std::initializer_list<cvn::Processor*> {
             &util, &r1Eq0, &r1Sat0, &r1Od0, &r1Drum0, &r1Mbd1, &r1Mbd2, &r1Sat1, &r1Drum1, &r2Eq0, &r2Chr0,
             &r2Sat0, &r2Drum0, &r2Mbd0, &r2Sat1 })
        m->reset();

    dryCopy.clear();
    dryAligned.clear();
    for (auto& line : dryDelay)
        line.clear();
    wetTopUp.reset();
}

void TrobDoubleChain::updateLatency() noexcept
{
    // The saturators always run, so their oversamplers' delay is part of the wet path at every TROB setting;
    // each saturator makes its own whole. The dynamics' oversamplers leave a fraction of a sample each:
    // summed and topped up once, the wet path lasts exactly as long as the dry path and the host are told.
    const double wetDelay = hostLatencyOf (r1Mbd1) + hostLatencyOf (r1Mbd2) + hostLatencyOf (r2Mbd0)
                          + r1Sat0.latencySamples() + r1Sat1.latencySamples() + r2Sat0.latencySamples()
                          + r2Sat1.latencySamples();
    rackLatency = wetTopUp.setPathDelay (wetDelay);
}

void TrobDoubleChain::process (juce::AudioBuffer<float>& buffer, float trobValue) noexcept
{
    const float t = trobValue / 127.0f;
    cvn::dsp::setRampTarget (wetRamp, t >= 0.0f && juce::jmin (1.0f, t) > 0.001f ? 1.0f : 0.0f);

    if (macroGate.passes (trobValue))
        macroMap.apply (trobValue);

    const int channels = juce::jmin (buffer.getNumChannels(), dryCopy.getNumChannels());
    cvn::dsp::forEachSlice (buffer, channels, preparedBlockSize,
                            [this] (juce::AudioBuffer<float>& slice) { processSlice (slice); });
}

void TrobDoubleChain::processSlice (juce::AudioBuffer<float>& buffer) noexcept
{
    updateLatency();
    const int numSamples = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    // At rest at full wet the rack's output stands as it is: the dry path only keeps its delay line current, so
    // the input goes into the line before the rack takes it, and no copy of it is kept.
    const bool wetAtRest = ! wetRamp.isSmoothing() && wetRamp.getCurrentValue() == 1.0f;
    if (wetAtRest)
    {
        for (int ch = 0; ch < channels; ++ch)
            dryDelay[static_cast<size_t> (ch)].writeBlock (buffer.getReadPointer (ch), numSamples);
    }
    else
    {
        for (int ch = 0; ch < channels; ++ch)
            dryCopy.copyFrom (ch, 0, buffer, ch, 0, numSamples);
    }

    util.process (buffer);
    for (cvn::Processor* m : { static_cast<cvn::Processor*> (&r1Eq0), static_cast<cvn::Processor*> (&r1Mbd1),
                               static_cast<cvn::Processor*> (&r1Sat0), static_cast<cvn::Processor*> (&r1Od0),
                               static_cast<cvn::Processor*> (&r1Drum0), static_cast<cvn::Processor*> (&r1Mbd2),
                               static_cast<cvn::Processor*> (&r1Sat1), static_cast<cvn::Processor*> (&r1Drum1),
                               static_cast<cvn::Processor*> (&r2Eq0), static_cast<cvn::Processor*> (&r2Chr0),
                               static_cast<cvn::Processor*> (&r2Sat0), static_cast<cvn::Processor*> (&r2Drum0),
                               static_cast<cvn::Processor*> (&r2Mbd0), static_cast<cvn::Processor*> (&r2Sat1) })
        if (! m->bypassed)
            m->process (buffer);
    wetTopUp.process (buffer, channels, numSamples);
    if (wetAtRest)
        return;

    const float delay = juce::jmin (dryDelay[0].maxDelay, static_cast<float> (juce::jmax (1, rackLatency)));
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& line = dryDelay[static_cast<size_t> (ch)];
        const float* in = dryCopy.getReadPointer (ch);
        float* out = dryAligned.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            line.write (in[i]);
            out[i] = line.read (delay);
        }
    }

    // At rest at zero the aligned dry alone.
    float* const* out = buffer.getArrayOfWritePointers();
    const float* const* dry = dryAligned.getArrayOfReadPointers();
    if (! wetRamp.isSmoothing())
    {
        const float v = wetRamp.getCurrentValue();
        if (v == 0.0f)
        {
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::copy (out[ch], dry[ch], numSamples);
            return;
        }
    }

    // One ramp value per sample, shared by every channel.
    for (int i = 0; i < numSamples; ++i)
    {
        const float v = wetRamp.getNextValue();
        for (int ch = 0; ch < channels; ++ch)
            out[ch][i] = out[ch][i] * v + dry[ch][i] * (1.0f - v);
    }
}

} // namespace trobdouble
