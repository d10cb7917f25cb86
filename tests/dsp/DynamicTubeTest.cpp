// Dynamic tube: silence stays silent, the bias table is used exactly at its
// ends, the dry/wet blend keeps equal power, the tone tilts around 1 kHz, and
// the model-B tuning variables are parsed and applied to model B only.
#include <gtest/gtest.h>

#include "BoundModule.h"
#include "dsp/DynamicTube.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace
{
using cvn::dsp::DynamicTube;
using Rig = trob::test::BoundModule<DynamicTube>;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
// The module's curve uses a fast tanh (within 4e-7 of the library's); the written-out curve here uses std::tanh.
constexpr float kCurveTolerance = 1.0e-6f;

void fillSine (juce::AudioBuffer<float>& buffer, float freqHz, float level, int& phaseIndex)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++phaseIndex)
    {
        const auto v = level * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * freqHz * phaseIndex / kRate));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, v);
    }
}

// The curve written out for one column of a model table.
float curveAt (float x, float d, float biasOffset, float k, float asym, float hardMix, float makeupDb, float dryBlend,
               float driveGain)
{
    const float u = x * (1.0f + d * (driveGain - 1.0f));
    const float o = asym + biasOffset;
    const float soft = std::tanh (k * (u + o)) - std::tanh (k * o);
    const float hard = std::max (u + o, 0.0f) - std::max (o, 0.0f);
    const float core = (1.0f - hardMix) * soft + hardMix * hard;
    return std::pow (10.0f, 0.05f * makeupDb) * ((1.0f - dryBlend) * core + dryBlend * u);
}

TEST (DynamicTube, SilenceStaysSilentForEveryModelBiasAndDrive)
{
    for (int model = 0; model < 3; ++model)
        for (float bias : { 0.0f, 30.0f, 62.5f, 100.0f })
            for (float drive : { 0.0f, 0.5f, 1.0f })
                for (float envelope : { -100.0f, 0.0f, 100.0f })
                {
                    SCOPED_TRACE (testing::Message() << "model " << model << " bias " << bias << " drive " << drive
                                                     << " envelope " << envelope);
                    Rig rig;
                    rig.setRaw ("tubeModel", static_cast<float> (model));
                    rig.setRaw ("bias", bias);
                    rig.setRaw ("drive", drive);
                    rig.setRaw ("envelope", envelope);
                    rig.setRaw ("tone", 0.5f);
                    rig.prepare (kRate);
                    juce::AudioBuffer<float> buffer (2, kBlock);
                    for (int block = 0; block < 4; ++block)
                    {
                        buffer.clear();
                        rig.module.process (buffer);
                        EXPECT_EQ (buffer.getMagnitude (0, kBlock), 0.0f);
                    }
                }
}

TEST (DynamicTube, BiasBeyondTheTableUsesItsEndColumnsExactly)
{
    DynamicTube tube;
    tube.tubeModel = 2; // "C"
    for (float x : { -0.8f, -0.1f, 0.05f, 0.3f, 0.9f })
    {
        // Full bias, drive 1: the last column, including the 2.864343 drive gain.
        const float top = curveAt (x, 1.0f, 1.437737f, 2.357566f, 0.266705f, 0.0f, -8.131095f, 0.0f, 2.864343f);
        EXPECT_NEAR (tube.tubeShape (x, 1.0f, 1.0f), top, kCurveTolerance);
        EXPECT_EQ (tube.tubeShape (x, 1.7f, 1.0f), tube.tubeShape (x, 1.0f, 1.0f));

        // Zero bias, drive 0: the first column at unity input gain.
        const float bottom = curveAt (x, 0.0f, 0.0f, 0.857027f, 0.194855f, 0.003609f, -5.186532f, 0.000127f, 1.816257f);
        EXPECT_NEAR (tube.tubeShape (x, 0.0f, 0.0f), bottom, kCurveTolerance);
        EXPECT_EQ (tube.tubeShape (x, -0.4f, 0.0f), tube.tubeShape (x, 0.0f, 0.0f));
    }
}

TEST (DynamicTube, NonFiniteBiasSitsOnTheFirstColumn)
{
    DynamicTube tube;
    for (int model = 0; model < 3; ++model)
    {
        tube.tubeModel = model;
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() })
            EXPECT_EQ (tube.tubeShape (0.4f, bad, 0.5f), tube.tubeShape (0.4f, 0.0f, 0.5f));
    }

    // A NaN reaching process through the envelope must not read outside the tables.
    Rig rig;
    rig.setRaw ("envelope", 100.0f);
    rig.prepare (kRate);
    juce::AudioBuffer<float> buffer (2, kBlock);
    buffer.clear();
    buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    rig.module.process (buffer);
    EXPECT_EQ (buffer.getSample (1, 10), 0.0f);
}

// Three identical instances differing only in dry/wet: the blend at 50 % is
// cos(pi/4) of the dry and sin(pi/4) of the wet, and 0 % is the input itself.
TEST (DynamicTube, DryWetIsAnEqualPowerBlend)
{
    Rig wet, half, dry;
    for (auto* rig : { &wet, &half, &dry })
    {
        rig->set ("tubeModel", 1.0f);
        rig->set ("drive", 0.7f);
        rig->set ("bias", 40.0f);
        rig->set ("envelope", 50.0f);
        rig->set ("output", 3.0f);
        rig->prepare (kRate);
    }
    wet.setRaw ("dryWet", 100.0f);
    half.setRaw ("dryWet", 50.0f);
    dry.setRaw ("dryWet", 0.0f);

    constexpr float kHalfPowerGain = 0.70710677f;
    constexpr float kFullWetDryLeak = -4.371139e-08f; // cos of pi/2 in single precision
    int phase = 0;
    juce::AudioBuffer<float> input (2, kBlock), a (2, kBlock), b (2, kBlock), c (2, kBlock);
    for (int block = 0; block < 6; ++block) // the first blocks glide from the construction targets
    {
        fillSine (input, 220.0f, 0.6f, phase);
        a.makeCopyOf (input);
        b.makeCopyOf (input);
        c.makeCopyOf (input);
        wet.module.process (a);
        half.module.process (b);
        dry.module.process (c);
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
        {
            const float x = input.getSample (ch, i);
            const float wetOnly = a.getSample (ch, i) - kFullWetDryLeak * x;
            EXPECT_NEAR (b.getSample (ch, i), kHalfPowerGain * x + kHalfPowerGain * wetOnly, 1e-6f);
            EXPECT_EQ (c.getSample (ch, i), x);
        }
}

// While the bias holds still a pass goes through one curve point in its own loop (built for the wider targets):
// fully wet, at 0 dB and with the tone off, each output sample is the blocked input through tubeShape, bit for
// bit, over the curve's clamps, its hard half and every model.
TEST (DynamicTube, SteadyPassesGiveTheCurveSampleBySampleBitForBit)
{
    constexpr float kFullWetDryLeak = -4.371139e-08f; // cos of pi/2 in single precision; sin is 1
    for (int model = 0; model < 3; ++model)
        for (const float bias : { 0.0f, 37.0f, 100.0f })
            for (const float drive : { 0.0f, 0.6f, 1.0f })
            {
                SCOPED_TRACE (testing::Message() << "model " << model << " bias " << bias << " drive " << drive);
                Rig rig;
                rig.setRaw ("tubeModel", static_cast<float> (model));
                rig.setRaw ("bias", bias);
                rig.setRaw ("drive", drive);
                rig.setRaw ("envelope", 0.0f);
                rig.setRaw ("tone", 0.0f);
                rig.setRaw ("output", 0.0f);
                rig.setRaw ("dryWet", 100.0f);
                rig.prepare (kRate);
                cvn::dsp::DCBlocker blockers[2] { rig.module.dcBlockers[0], rig.module.dcBlockers[1] };

                juce::Random random (model * 100 + static_cast<int> (bias) + static_cast<int> (drive * 10.0f));
                juce::AudioBuffer<float> buffer (2, kBlock);
                for (int block = 0; block < 5; ++block) // the first two glide from the construction targets
                {
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < kBlock; ++i) // up to 12 in peaks: past the curve's clamp
                            buffer.setSample (ch, i, (i % 97 == 0 ? 12.0f : 1.5f) * (2.0f * random.nextFloat() - 1.0f));
                    const juce::AudioBuffer<float> input (buffer);
                    rig.module.process (buffer);
                    const float b = rig.module.biasRamp.getTargetValue(), d = rig.module.driveRamp.getTargetValue();
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < kBlock; ++i)
                        {
                            const float x = input.getSample (ch, i);
                            const float expected = kFullWetDryLeak * x + rig.module.tubeShape (blockers[ch].process (x), b, d);
                            if (block >= 2)
                            {
                                ASSERT_EQ (std::memcmp (&expected, buffer.getReadPointer (ch) + i, sizeof (float)), 0)
                                    << "block " << block << " channel " << ch << " sample " << i << ": "
                                    << buffer.getSample (ch, i) << " against " << expected;
                            }
                        }
                }
            }
}

float sineGainDb (float tone, float freqHz)
{
    Rig rig;
    rig.setRaw ("tone", tone);
    rig.prepare (kRate);
    juce::AudioBuffer<float> buffer (2, kBlock);
    int phase = 0;
    double sumIn = 0.0, sumOut = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        fillSine (buffer, freqHz, 0.01f, phase);
        const float inRms = buffer.getRMSLevel (0, 0, kBlock);
        rig.module.process (buffer);
        if (block >= 20)
        {
            sumIn += inRms;
            sumOut += buffer.getRMSLevel (0, 0, kBlock);
        }
    }
    return static_cast<float> (juce::Decibels::gainToDecibels (sumOut / sumIn));
}

TEST (DynamicTube, ToneTiltsAroundOneKilohertz)
{
    // Relative to tone 0, so the curve's own small-signal gain cancels.
    EXPECT_NEAR (sineGainDb (1.0f, 60.0f) - sineGainDb (0.0f, 60.0f), -12.0f, 1.0f);
    EXPECT_NEAR (sineGainDb (1.0f, 15000.0f) - sineGainDb (0.0f, 15000.0f), 12.0f, 1.0f);
    EXPECT_NEAR (sineGainDb (-1.0f, 60.0f) - sineGainDb (0.0f, 60.0f), 12.0f, 1.0f);
}

// A negative envelope pulls the bias down with the level; a loud enough
// input holds it at the first column, as if the bias were 0.
TEST (DynamicTube, NegativeEnvelopeLowersTheBiasToTheFirstColumn)
{
    Rig pulled, base;
    pulled.setRaw ("bias", 100.0f);
    pulled.setRaw ("envelope", -100.0f);
    for (auto* rig : { &pulled, &base })
    {
        rig->set ("tubeModel", 2.0f);
        rig->set ("drive", 0.3f);
        rig->prepare (kRate);
    }
    int phase = 0;
    juce::AudioBuffer<float> input (2, kBlock), a (2, kBlock), b (2, kBlock);
    for (int block = 0; block < 12; ++block)
    {
        fillSine (input, 220.0f, 3.0f, phase);
        a.makeCopyOf (input);
        b.makeCopyOf (input);
        pulled.module.process (a);
        base.module.process (b);
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
}

TEST (DynamicTube, ChannelsBeyondTheFirstTwoStayUntouched)
{
    Rig rig;
    rig.setRaw ("drive", 1.0f);
    rig.prepare (kRate);
    juce::AudioBuffer<float> buffer (3, kBlock);
    int phase = 0;
    fillSine (buffer, 440.0f, 0.8f, phase);
    const juce::AudioBuffer<float> input (buffer);
    rig.module.process (buffer);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ (buffer.getSample (2, i), input.getSample (2, i));
    EXPECT_GT (std::abs (buffer.getSample (0, 100) - input.getSample (0, 100)), 1e-3f);
}

//==============================================================================
DynamicTube::ModelBOverride parseWith (std::map<std::string, std::string> env)
{
    return DynamicTube::parseModelBOverride ([env] (const char* name) -> const char*
    {
        const auto it = env.find (name);
        return it != env.end() ? it->second.c_str() : nullptr;
    });
}

TEST (DynamicTube, TuningIsOffWhenTheSwitchIsAbsentZeroOrNotANumber)
{
    const std::map<std::string, std::string> values { { "CVN_DT_B_SHAPE_K", "9" } };
    for (const char* switchText : { (const char*) nullptr, "0", "abc", "", "0.9" })
    {
        auto env = values;
        if (switchText != nullptr)
            env["CVN_DT_B_OVERRIDE"] = switchText;
        const auto record = parseWith (env);
        EXPECT_FALSE (record.on) << (switchText != nullptr ? switchText : "(absent)");
        for (float v : record.values)
            EXPECT_EQ (v, 0.0f);
    }
}

TEST (DynamicTube, TuningReadsEachVariableOrItsDefault)
{
    auto record = parseWith ({ { "CVN_DT_B_OVERRIDE", "1" } });
    ASSERT_TRUE (record.on);
    const float defaults[] = { 0.78f, 4.2f, 0.05f, 0.05f, -6.5f, 0.04f, 1.35f };
    for (int p = 0; p < DynamicTube::numTubeParams; ++p)
        EXPECT_EQ (record.values[p], defaults[p]);

    record = parseWith ({ { "CVN_DT_B_OVERRIDE", "2" },
                          { "CVN_DT_B_SHAPE_K", "3.5" },
                          { "CVN_DT_B_MAKEUP_DB", "-9.25" },
                          { "CVN_DT_B_DRIVE_GAIN", "junk" } });
    ASSERT_TRUE (record.on);
    EXPECT_EQ (record.values[DynamicTube::ShapeK], 3.5f);
    EXPECT_EQ (record.values[DynamicTube::MakeupDb], -9.25f);
    EXPECT_EQ (record.values[DynamicTube::DriveGain], 0.0f); // text that is no number reads as 0
    EXPECT_EQ (record.values[DynamicTube::BiasOffset], 0.78f);
}

TEST (DynamicTube, TuningActsOnModelBOnly)
{
    const auto tuned = parseWith ({ { "CVN_DT_B_OVERRIDE", "1" }, { "CVN_DT_B_HARD_MIX", "0.5" } });
    const DynamicTube::ModelBOverride off;

    DynamicTube plain, retuned;
    plain.modelBOverride = &off;
    retuned.modelBOverride = &tuned;

    for (float x : { -0.7f, -0.2f, 0.1f, 0.6f })
    {
        // Model B at full bias lands on the tuned values.
        retuned.tubeModel = 1;
        plain.tubeModel = 1;
        const float expected = curveAt (x, 1.0f, 0.78f, 4.2f, 0.05f, 0.5f, -6.5f, 0.04f, 1.35f);
        EXPECT_NEAR (retuned.tubeShape (x, 1.0f, 1.0f), expected, 1e-6f);
        EXPECT_NE (retuned.tubeShape (x, 1.0f, 1.0f), plain.tubeShape (x, 1.0f, 1.0f));
        // At bias 0 the correction vanishes.
        EXPECT_EQ (retuned.tubeShape (x, 0.0f, 1.0f), plain.tubeShape (x, 0.0f, 1.0f));

        for (int model : { 0, 2 })
        {
            retuned.tubeModel = model;
            plain.tubeModel = model;
            for (float bias : { 0.0f, 0.6f, 1.0f })
                EXPECT_EQ (retuned.tubeShape (x, bias, 0.5f), plain.tubeShape (x, bias, 0.5f));
        }
    }
}

TEST (DynamicTube, EveryInstanceSharesTheProcessTuning)
{
    DynamicTube a, b;
    EXPECT_EQ (a.modelBOverride, &DynamicTube::processModelBOverride());
    EXPECT_EQ (a.modelBOverride, b.modelBOverride);
}
} // namespace
