// What every module with a mix or an oversampler keeps, one table per
// behaviour: at dry/wet 0 the output is the input, delayed by the latency the
// module's dry path carries and scaled by its output gain, whatever the other
// knobs say; and a module prepared again at a much lower rate stays finite and
// bounded.
#include <gtest/gtest.h>

#include "BoundModule.h"
#include "dsp/ChorusEnsemble.h"
#include "dsp/Delay.h"
#include "dsp/DrumBuss.h"
#include "dsp/Overdrive.h"
#include "dsp/PhaserFlanger.h"
#include "dsp/Redux.h"
#include "dsp/Saturator.h"
#include "dsp/Shifter.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using trob::test::BoundModule;

constexpr int kBlock = 512;

// One render of noise through a module set to dry/wet 0.
struct DryRender
{
    juce::AudioBuffer<float> input, output;
    int delay = 0; // the dry path's latency the module reports
};

struct DryCase
{
    std::string name;
    int skip;        // the first samples, while the mix ramps to 0 and the ramps settle
    float outputDb;  // the output gain the module applies after the mix
    float tolerance; // 0: bit for bit
    std::function<DryRender()> render;
    bool delayed = false; // the dry path carries a latency of the module's

};

// A case of Module: setUp sets its knobs and prepares it; delayOf reads the
// dry path's latency after preparation (none when absent).
template <typename Module>
std::function<DryRender()> dryRender (int length, std::function<void (BoundModule<Module>&)> setUp,
                                      std::function<int (const Module&)> delayOf = {})
{
    return [=]
    {
        BoundModule<Module> rig;
        setUp (rig);
        DryRender r;
        r.input.setSize (2, length);
        trob::test::fillNoise (r.input);
        r.output.makeCopyOf (r.input);
        rig.run (r.output, kBlock);
        r.delay = delayOf ? delayOf (rig.module) : 0;
        return r;
    };
}

std::vector<DryCase> dryCases()
{
    using namespace cvn::dsp;
    std::vector<DryCase> cases;

    cases.push_back ({ "Delay, feedback 90 %, filter and both LFOs at full", 0, 0.0f, 0.0f,
                       dryRender<Delay> (8192, [] (auto& rig)
                       {
                           rig.set ({ { "dryWet", 0.0f }, { "feedback", 90.0f }, { "filterOn", 1.0f },
                                      { "lfoDelayAmt", 100.0f }, { "lfoFiltAmt", 100.0f }, { "timeL", 3.0f } });
                           rig.prepare (48000.0);
                       }) });

    cases.push_back ({ "Shifter, coarse 7", 4096, 0.0f, 0.0f,
                       dryRender<Shifter> (8192, [] (auto& rig)
                       {
                           rig.set ({ { "coarse", 7.0f }, { "dryWet", 0.0f } });
                           rig.prepare (48000.0);
                       }) });

    for (int mode : { 0, 1 })
        for (float outputDb : { 0.0f, 6.0f })
            cases.push_back ({ "Chorus ensemble, mode " + std::to_string (mode) + ", output "
                                   + std::to_string ((int) outputDb) + " dB",
                               0, outputDb, outputDb != 0.0f ? 1.0e-6f : 0.0f,
                               dryRender<ChorusEnsemble> (4096, [=] (auto& rig)
                               {
                                   rig.set ({ { "mode", (float) mode }, { "dryWet", 0.0f }, { "feedback", 80.0f },
                                              { "amount", 100.0f }, { "warmth", 50.0f }, { "hpEnable", 1.0f },
                                              { "output", outputDb } });
                                   rig.module.oversample2x = false;
                                   rig.prepare (48000.0);
                               }) });

    // With the safe-bass split only the rounding of the recombined bands remains.
    for (int mode = 0; mode < 3; ++mode)
        for (float safeBass : { 0.0f, 250.0f })
            cases.push_back ({ "Phaser flanger, mode " + std::to_string (mode) + ", safe bass "
                                   + std::to_string ((int) safeBass) + " Hz",
                               0, 0.0f, safeBass > 0.0f ? 1.0e-6f : 0.0f,
                               dryRender<PhaserFlanger> (4096, [=] (auto& rig)
                               {
                                   rig.set ({ { "mode", (float) mode }, { "dryWet", 0.0f }, { "feedback", 80.0f },
                                              { "warmth", 50.0f }, { "invertWet", 1.0f }, { "safeBassFreq", safeBass } });
                                   rig.prepare (48000.0);
                               }) });

    // With their oversamplers on, the drum buss and the overdrive pass the input
    // through the up and down filters (their own tests check that path).
    cases.push_back ({ "Drum buss, not oversampled", 0, 0.0f, 0.0f,
                       dryRender<DrumBuss> (2048, [] (auto& rig)
                       {
                           rig.module.oversample = false;
                           rig.set ("dryWet", 0.0f);
                           rig.prepare (48000.0);
                       }) });

    // The 20 ms mix ramp ends within the first 1536 samples.
    cases.push_back ({ "Overdrive, drive 100 %, not oversampled", 1536, 0.0f, 0.0f,
                       dryRender<Overdrive> (3584, [] (auto& rig)
                       {
                           rig.module.oversample2x = false;
                           rig.set ({ { "dryWet", 0.0f }, { "drive", 100.0f } });
                           rig.prepare (48000.0);
                       }) });

    // The dry path waits for the oversampler's latency; the mix ramp has reached 0 after 20 ms.
    for (int order = 0; order <= 4; ++order)
        cases.push_back ({ "Saturator, oversampling order " + std::to_string (order), 2048, 0.0f, 0.0f,
                           dryRender<Saturator> (
                               8192,
                               [=] (auto& rig)
                               {
                                   rig.set ({ { "drive", 24.0f }, { "curve", 3.0f }, { "dryWet", 0.0f } });
                                   rig.module.osOrder = order;
                                   rig.prepare (48000.0);
                               },
                               [] (const Saturator& s) { return s.getDryDelaySamples(); }),
                           order > 0 });

    // The first block glides from fully wet; Redux reads its raw values.
    cases.push_back ({ "Redux, 4 bits at 3 kHz", 1536, 0.0f, 0.0f,
                       dryRender<Redux> (2048, [] (auto& rig)
                       {
                           rig.setRaw ("bits", 4.0f);
                           rig.setRaw ("rate", 3000.0f);
                           rig.setRaw ("dryWet", 0.0f);
                           rig.prepare (44100.0);
                       }) });
    return cases;
}

TEST (ModuleTables, DryWetZeroIsTheInputDelayedByTheDryPathsLatency)
{
    for (const auto& c : dryCases())
    {
        SCOPED_TRACE (c.name);
        const auto r = c.render();
        EXPECT_EQ (r.delay > 0, c.delayed) << "the dry path's latency is " << r.delay;
        const float gain = std::pow (10.0f, c.outputDb / 20.0f);
        int mismatches = 0, first = -1, firstChannel = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = std::max (c.skip, r.delay); i < r.input.getNumSamples(); ++i)
                if (! (std::abs (r.output.getSample (ch, i) - gain * r.input.getSample (ch, i - r.delay)) <= c.tolerance))
                    if (mismatches++ == 0)
                    {
                        first = i;
                        firstChannel = ch;
                    }
        EXPECT_EQ (mismatches, 0) << "first at sample " << first << " of channel " << firstChannel;
    }
}

//==============================================================================
struct ReprepareCase
{
    const char* name;
    double firstRate, secondRate;
    float bound; // the output's peak at the second rate stays under this
    std::function<std::vector<float> (const ReprepareCase&)> render;
};

// Prepares at the first rate, renders a 100 Hz sine, lets `between` change the
// module (its oversampler off), prepares at the second rate and renders again
// in blocks of 64; returns that second render.
template <typename Module>
std::function<std::vector<float> (const ReprepareCase&)> reprepared (std::function<void (BoundModule<Module>&)> setUp,
                                                                     std::function<void (Module&)> between)
{
    return [=] (const ReprepareCase& c)
    {
        BoundModule<Module> m;
        setUp (m);
        m.module.prepare ({ c.firstRate, kBlock, 2 });
        m.run ([&] (int i) { return trob::test::sine (100.0, c.firstRate, i, 0.5f); }, 2048);
        between (m.module);
        m.module.prepare ({ c.secondRate, kBlock, 2 });
        return m.run ([&] (int i) { return trob::test::sine (100.0, c.secondRate, i, 0.5f); }, 4096, 64);
    };
}

TEST (ModuleTables, ReprepareAtALowerRateStaysStable)
{
    using namespace cvn::dsp;
    const ReprepareCase cases[] = {
        { "Overdrive, band-pass at 18 kHz", 96000.0, 32000.0, 4.0f,
          reprepared<Overdrive> ([] (auto& m) { m.set ("bpFreq", 18000.0f); },
                                 [] (Overdrive& o) { o.oversample2x = false; }) },
        { "Drum buss", 96000.0, 32000.0, 4.0f,
          reprepared<DrumBuss> ([] (auto&) {}, [] (DrumBuss& b) { b.oversample = false; }) },
        { "Saturator, colour shelf at 16 kHz", 96000.0, 22050.0, 20.0f,
          reprepared<Saturator> (
              [] (auto& m)
              {
                  m.module.osOrder = 0;
                  m.set ("colorOn", 1.0f);
                  m.set ("colorFreq", 16000.0f);
                  m.set ("amtHi", 100.0f);
              },
              [] (Saturator&) {}) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = c.render (c);
        EXPECT_TRUE (trob::test::allFinite (out));
        EXPECT_LT (trob::test::maxAbs (out), c.bound);
    }
}
} // namespace
