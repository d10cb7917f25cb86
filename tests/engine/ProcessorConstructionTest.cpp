// What construction leaves in the chain parameter tree: every set registered
// (the unread ones included), the engine modules' designed defaults, the
// macro-driven values rewritten after a state restore.
#include <gtest/gtest.h>

#include "PostedMessages.h"
#include "engine/PluginProcessor.h"

#include <atomic>
#include <thread>

namespace
{
float chainValue (GainAudioProcessor& p, const char* id)
{
    auto* raw = p.chainParams.getRawParameterValue (id);
    EXPECT_NE (raw, nullptr) << id;
    return raw != nullptr ? raw->load() : std::nanf ("");
}

void setPlain (juce::AudioProcessorValueTreeState& tree, const char* id, float plain)
{
    auto* param = tree.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

TEST (ProcessorConstruction, ChainTreeHoldsEverySet)
{
    GainAudioProcessor p;
    EXPECT_EQ (p.chainParams.state.getType().toString(), "ChainParams");
    for (const char* id : { "DISP Q", "DISP ENV", "DISP ATTACK", "DISP RELEASE", "DISP ZAP", "util_gain",
                            "r1_mbd0_amount", "r1_chr0_dryWet", "r2_sat1_dryWet", "bz_input_trim", "bz_c0_voc_attack",
                            "wd_dry_eq_band1_gain", "wd_tr_util1_width", "dispz_notches", "outer_mbd.low_attack",
                            "outer_eq.band8_q", "buzz_eq.band8_on" })
        EXPECT_NE (p.chainParams.getParameter (id), nullptr) << id;

    // The host never sees the chain tree, and the chain tree holds no host parameter.
    EXPECT_EQ (p.getParameters().size(), 70);
    EXPECT_EQ (p.chainParams.getParameter ("trob"), nullptr);
    EXPECT_EQ (p.apvts.getParameter ("util_gain"), nullptr);
}

TEST (ProcessorConstruction, EngineModuleDefaults)
{
    GainAudioProcessor p;
    for (const char* band : { "low_", "mid_", "high_" })
        EXPECT_FLOAT_EQ (chainValue (p, (juce::String ("outer_mbd.") + band + "belowThr").toRawUTF8()), -60.0f);
    EXPECT_FLOAT_EQ (chainValue (p, "outer_mbd.detection"), 1.0f); // RMS
    EXPECT_NEAR (chainValue (p, "outer_mbd.crossLow"), 98.34f, 0.05f); // the range steps by 0.1 Hz
    EXPECT_NEAR (chainValue (p, "outer_mbd.low_attack"), 119.99f, 0.01f);
    EXPECT_NEAR (chainValue (p, "outer_mbd.high_aboveRatio"), 2.53f, 0.01f);

    EXPECT_FLOAT_EQ (chainValue (p, "outer_eq.adaptiveQ"), 1.0f);
    EXPECT_FLOAT_EQ (chainValue (p, "buzz_eq.adaptiveQ"), 0.0f);
    EXPECT_NEAR (chainValue (p, "outer_eq.band6_freq"), 600.0f, 0.01f);
    EXPECT_FLOAT_EQ (chainValue (p, "outer_eq.band4_type"), 5.0f); // high shelf
    for (int band = 1; band <= 8; ++band)
    {
        EXPECT_FLOAT_EQ (chainValue (p, ("outer_eq.band" + juce::String (band) + "_on").toRawUTF8()), 1.0f);
        EXPECT_FLOAT_EQ (chainValue (p, ("buzz_eq.band" + juce::String (band) + "_on").toRawUTF8()), band <= 4 ? 1.0f : 0.0f);
    }
    EXPECT_FLOAT_EQ (p.transientShaper.boostDepthDb, 30.0f);
}

// After a restore the defaults are back and the next block writes the macro values over them.
TEST (ProcessorConstruction, StateRestoreRewritesDefaultsAndMacroValues)
{
    GainAudioProcessor p;
    setPlain (p.apvts, "trob", 127.0f);
    setPlain (p.apvts, "buzz", 127.0f);
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    p.processBlock (buffer, midi);
    EXPECT_NEAR (chainValue (p, "outer_eq.band5_gain"), 8.0f * 0.787402f, 0.01f);
    EXPECT_NEAR (chainValue (p, "util_gain"), -6.0f, 0.01f);
    EXPECT_NEAR (chainValue (p, "bz_c2_eros_amount"), 100.0f, 0.01f);

    setPlain (p.chainParams, "outer_eq.band6_freq", 2000.0f);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (chainValue (p, "outer_eq.band6_freq"), 600.0f, 0.01f);
    EXPECT_NEAR (chainValue (p, "outer_eq.band5_gain"), 0.0f, 0.01f);
    EXPECT_NEAR (chainValue (p, "bz_c2_eros_amount"), 36.4366f, 0.05f); // on the range's 0.1 steps

    p.processBlock (buffer, midi); // the macros did not move, yet the stale gates write again
    EXPECT_NEAR (chainValue (p, "outer_eq.band5_gain"), 8.0f * 0.787402f, 0.01f);
    EXPECT_NEAR (chainValue (p, "bz_c2_eros_amount"), 100.0f, 0.01f);
    EXPECT_NEAR (chainValue (p, "util_gain"), -6.0f, 0.01f);
}

// Plug-in wrappers build and delete the processor on a host thread while their
// message thread runs; both steps hold that thread meanwhile. Whether it
// dispatches or waits for the host thread itself (a join here), both finish.
TEST (ProcessorConstruction, OnAHostThreadWhetherTheMessageThreadDispatchesOrWaits)
{
    for (const bool dispatching : { true, false })
    {
        std::atomic<bool> finished { false };
        std::atomic<int> parameters { 0 };
        std::thread host ([&]
                          {
                              {
                                  GainAudioProcessor p;
                                  parameters = p.getParameters().size();
                              }
                              finished = true;
                          });
        while (dispatching && ! finished.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        host.join();
        trob::test::runPostedMessages(); // the holds' messages, let go or given up
        EXPECT_EQ (parameters.load(), 70) << (dispatching ? "dispatching" : "waiting");
    }
}
} // namespace
