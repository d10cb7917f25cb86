// The value echo for LV2 hosts: every value announced once, then only the ones
// that changed, whoever changed them; and only inside the LV2 wrapper.
#include <gtest/gtest.h>

#include "ParamTree.h"
#include "engine/HostValueEcho.h"
#include "engine/PluginProcessor.h"

#include <map>

namespace
{
// What a wrapper's listener hears: parameter index to the last value announced.
struct Heard : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        values[index] = value;
        ++calls;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::map<int, float> values;
    int calls = 0;
};

struct EchoRig
{
    EchoRig() { owner.addListener (&heard); }
    ~EchoRig() { owner.removeListener (&heard); }

    trob::test::TreeOwner owner;
    juce::AudioProcessorValueTreeState tree { owner, nullptr, "Parameters", GainAudioProcessor::createParameterLayout() };
    trob::HostValueEcho echo { owner };
    Heard heard;
};
} // namespace

TEST (HostValueEcho, AnnouncesEveryValueOnceThenOnlyChanges)
{
    EchoRig rig;
    const auto& params = rig.owner.getParameters();
    ASSERT_EQ (params.size(), 70);

    rig.echo.announceChanges();
    EXPECT_EQ (rig.heard.calls, 70);
    for (int i = 0; i < params.size(); ++i)
        EXPECT_EQ (rig.heard.values[i], params[i]->getValue()) << params[i]->getName (64);

    rig.heard.calls = 0;
    rig.echo.announceChanges();
    EXPECT_EQ (rig.heard.calls, 0);

    // A change the wrapper keeps to itself (a host's own patch:Set) is still announced.
    auto* dispFreq = rig.tree.getParameter ("disp_freq");
    dispFreq->setValue (dispFreq->convertTo0to1 (2500.0f));
    rig.echo.announceChanges();
    EXPECT_EQ (rig.heard.calls, 1);
    EXPECT_FLOAT_EQ (dispFreq->convertFrom0to1 (rig.heard.values[dispFreq->getParameterIndex()]), 2500.0f);
}

TEST (HostValueEcho, RunsOnlyInsideTheLv2Wrapper)
{
    using W = juce::AudioProcessor::WrapperType;
    EXPECT_TRUE (trob::HostValueEcho::isNeededFor (W::wrapperType_LV2));
    for (const auto other : { W::wrapperType_VST3, W::wrapperType_AudioUnit, W::wrapperType_Standalone,
                              W::wrapperType_Undefined })
        EXPECT_FALSE (trob::HostValueEcho::isNeededFor (other));
}
