// The dynamic tube: three tabulated tube curves interpolated over the bias,
// the envelope-driven bias, the tilt tone and the equal-power output blend,
// plus the reader of the model-B tuning variables.
#include "dsp/DynamicTube.h"

#include "dsp/ModuleTable.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FastMath.h"
#include "dsp/FollowerLanes.h"
#include "dsp/ParamTable.h"

#include <cstdlib>

namespace cvn::dsp
{
namespace
{
using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;

const std::array<ParamRow, DynamicTube::numParams> kParams { {
    { "tubeModel", "Tube", nullptr, Kind::Choice, 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, "", "Tube", Skew::Linear, 0.0f, "A|B|C" },
    { "drive", "Drive", nullptr, Kind::Continuous, 0.0f, 1.0f, 0.001f, 1.0f, 0.0f, "", "Tube", Skew::Linear, 0.0f, nullptr },
    { "bias", "Bias", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Tube", Skew::Linear, 0.0f, nullptr },
    { "tone", "Tone", nullptr, Kind::Continuous, -1.0f, 1.0f, 0.001f, 1.0f, 0.0f, "", "Tube", Skew::Bipolar, 0.0f, nullptr },
    { "envelope", "Envelope", nullptr, Kind::Continuous, -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Envelope", Skew::Bipolar, 0.0f, nullptr },
    { "attack", "Attack", nullptr, Kind::Continuous, 0.1f, 1000.0f, 0.01f, 0.3f, 5.0f, "ms", "Envelope", Skew::Logarithmic, 5.0f, nullptr },
    { "release", "Release", nullptr, Kind::Continuous, 5.0f, 2000.0f, 0.1f, 0.3f, 35.0f, "ms", "Envelope", Skew::Logarithmic, 35.0f, nullptr },
    { "output", "Output", nullptr, Kind::Continuous, -36.0f, 24.0f, 0.01f, 1.0f, 0.0f, "dB", "Output", Skew::Bipolar, 0.0f, nullptr },
    { "dryWet", "Dry/Wet", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%", "Output", Skew::Linear, 100.0f, nullptr },
} };

constexpr int kNumBiasPoints = 5; // bias positions 0, 0.25, 0.5, 0.75, 1
constexpr int kLastBiasPoint = kNumBiasPoints - 1;

// Each row is one shaping value (in TubeParam order) at the five bias positions.
struct TubeModel
{
    float values[DynamicTube::numTubeParams][kNumBiasPoints];
};

constexpr TubeModel kTubeA { {
    { 0.0f, 0.252457f, 0.657927f, 0.703208f, 0.876189f },          // biasOffset
    { 3.686334f, 2.574256f, 1.51071f, 7.96213f, 7.898795f },       // shapeK
    { -0.006511f, 0.009826f, 0.315846f, -0.062391f, -0.123811f },  // shapeAsym
    { 0.790339f, 0.849256f, 0.790356f, 0.068236f, 0.033803f },     // hardMix
    { -3.505901f, -4.736422f, -6.093506f, -9.614305f, -10.112006f }, // makeupDb
    { 0.009844f, 0.000193f, 0.00001f, 0.0f, 0.0f },                // dryBlend
    { 1.267983f, 1.23513f, 1.189284f, 1.080974f, 1.063481f },      // driveGain
} };

constexpr TubeModel kTubeB { {
    { 0.0f, 0.241776f, 0.545033f, 0.72f, 0.15f },
    { 1.780487f, 1.044555f, 1.013212f, 3.2f, 5.5f },
    { -0.142881f, 0.165791f, 0.276628f, 0.15f, 0.05f },
    { 0.266488f, 0.356088f, 0.251994f, 0.1f, 0.05f },
    { -5.96007f, -5.718138f, -6.092577f, -6.0f, -6.5f },
    { 0.292959f, 0.238949f, 0.372746f, 0.1f, 0.04f },
    { 1.410929f, 1.417876f, 1.370944f, 1.4f, 1.35f },
} };

constexpr TubeModel kTubeC { {
    { 0.0f, 0.327618f, 0.651251f, 1.030569f, 1.437737f },
    { 0.857027f, 0.766081f, 0.674129f, 0.944551f, 2.357566f },
    { 0.194855f, 0.119366f, 0.110145f, 0.191559f, 0.266705f },
    { 0.003609f, 0.001913f, 0.000304f, 0.000026f, 0.0f },
    { -5.186532f, -5.056674f, -4.81183f, -5.676731f, -8.131095f },
    { 0.000127f, 0.000356f, 0.001501f, 0.000915f, 0.0f },
    { 1.816257f, 1.840863f, 1.840703f, 1.85002f, 2.864343f },
} };

// The model-B tuning variables, in TubeParam order, with the value each takes
// when the override is on but the variable is not set.
struct OverrideVariable
{
    const char* name;
    float fallback;
};

constexpr const char* kOverrideSwitch = "CVN_DT_B_OVERRIDE";

constexpr OverrideVariable kOverrideVariables[DynamicTube::numTubeParams] {
    { "CVN_DT_B_BIAS_OFF", 0.78f },
    { "CVN_DT_B_SHAPE_K", 4.2f },
    { "CVN_DT_B_SHAPE_ASYM", 0.05f },
    { "CVN_DT_B_HARD_MIX", 0.05f },
    { "CVN_DT_B_MAKEUP_DB", -6.5f },
    { "CVN_DT_B_DRY_BLEND", 0.04f },
    { "CVN_DT_B_DRIVE_GAIN", 1.35f },
};

constexpr float kHalfPi = 1.57079637f;
constexpr float kToneRangeDb = 12.0f;     // tone +-1 tilts each side by this much
constexpr float kToneThresholdDb = 0.05f; // below this the shelves are skipped
constexpr float kShelfCutoffHz = 1000.0f;
constexpr float kShelfQ = 0.707f;
constexpr float kDcBlockerHz = 15.0f;
constexpr double kRampSeconds = 0.02;
constexpr int kPassLength = 64; // samples per pass; the pass's scratch lives on the stack

// The DC blockers and peak followers of the paths over a pass, the paths as lanes 0 and 1 so their recursions
// overlap. Built for the wider targets on its own: GCC 12 fails to build such clones of the whole process().
TROB_V4_AVX2_CLONES void blockAndFollow (DCBlocker* dcBlockers, EnvelopeFollower* followers,
                                         const float* const* channels, int numPaths, int start, int n,
                                         float (*shaped)[kPassLength], float (*levels)[kPassLength]) noexcept
{
    DCBlockerLanes blockers;
    FollowerLanes paths;
    for (size_t path = 0; path < static_cast<size_t> (numPaths); ++path)
    {
        blockers.load (path, dcBlockers[path]);
        paths.load (path, followers[path]);
    }
    const float* const left = channels[0] + start;
    const float* const right = numPaths > 1 ? channels[1] + start : left;
    for (int i = 0; i < n; ++i)
    {
        const Lane4 y = blockers.step (Lane4 { left[i], right[i], 0.0f, 0.0f });
        const Lane4 level = paths.step (y);
        shaped[0][i] = y[0];
        shaped[1][i] = y[1];
        levels[0][i] = level[0];
        levels[1][i] = level[1];
    }
    for (size_t path = 0; path < static_cast<size_t> (numPaths); ++path)
    {
        blockers.store (path, dcBlockers[path]);
        paths.store (path, followers[path]);
    }
}

} // namespace

//==============================================================================
DynamicTube::ModelBOverride DynamicTube::parseModelBOverride (const EnvironmentLookup& lookup)
{
    ModelBOverride record;
    if (! lookup)
        return record;

    const char* enabled = lookup (kOverrideSwitch);
    if (enabled == nullptr || std::atoi (enabled) == 0)
        return record;

    record.on = true;
    for (int p = 0; p < numTubeParams; ++p)
    {
        const char* text = lookup (kOverrideVariables[p].name);
        record.values[p] = text != nullptr ? static_cast<float> (std::atof (text)) : kOverrideVariables[p].fallback;
    }
    return record;
}

const DynamicTube::ModelBOverride& DynamicTube::processModelBOverride()
{
    // A function-local static: filled exactly once, thread-safely, then only read.
    static const ModelBOverride record = parseModelBOverride ([] (const char* name) { return std::getenv (name); });
    return record;
}

DynamicTube::DynamicTube()
    : modelBOverride (&processModelBOverride())
{
}

//==============================================================================
template <>
struct ModuleTable<DynamicTube>
{
    static constexpr const auto& rows = kParams;
    static constexpr EffectTag tag { 12, "Dynamic Tube", "dynamictube" };
};
template struct TableModule<DynamicTube>;

//==============================================================================
void DynamicTube::prepare (const ProcessSpec& spec)
{
    sampleRate = rateOr (spec.sampleRate, 44100.0);

    for (auto& blocker : dcBlockers)
        blocker.setup (sampleRate, kDcBlockerHz);

    for (int path = 0; path < 2; ++path)
    {
        lowShelves[path].prepare (sampleRate);
        lowShelves[path].setMode (SVF::Mode::LowShelf);
        highShelves[path].prepare (sampleRate);
        highShelves[path].setMode (SVF::Mode::HighShelf);
    }

    for (auto& follower : followers)
        follower.setup (sampleRate, follower.attackMs, follower.releaseMs, EnvelopeFollower::Detector::Peak);

    for (auto* ramp : { &driveRamp, &biasRamp, &envelopeRamp, &outputGainRamp, &dryWetRamp })
        prepareRamp (*ramp, sampleRate, kRampSeconds);
    outputInputs.forget();
    followerInputs.forget();
    toneInputs.forget();

    reset();
}

void DynamicTube::reset()
{
    for (int path = 0; path < 2; ++path)
    {
        dcBlockers[path].reset();
        lowShelves[path].reset();
        highShelves[path].reset();
        followers[path].reset();
    }
}

void DynamicTube::pullBlock()
{
    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };
    const float drive = juce::jlimit (0.0f, 1.0f, raw (driveParam));
    const float bias = juce::jlimit (0.0f, 100.0f, raw (biasParam)) * 0.01f;
    toneDb = juce::jlimit (-1.0f, 1.0f, raw (toneParam)) * kToneRangeDb;
    const float envelope = juce::jlimit (-100.0f, 100.0f, raw (envelopeParam)) * 0.01f;
    const float attackMs = juce::jmax (raw (attackParam), 0.1f);
    const float releaseMs = juce::jmax (raw (releaseParam), 1.0f);
    const float outputDb = raw (outputParam);
    const float dryWet = juce::jlimit (0.0f, 100.0f, raw (dryWetParam)) * 0.01f;
    tubeModel = static_cast<int> (raw (tubeModelParam));

    // The gain, the followers' coefficients and the shelves' tuning are worked out again only when their
    // controls moved: on the values they last took, each gives what it already holds.
    if (outputInputs.changed ({ outputDb }))
        outputGainTarget = dbToGain (outputDb);

    setRampTarget (driveRamp, drive);
    setRampTarget (biasRamp, bias);
    setRampTarget (envelopeRamp, envelope);
    setRampTarget (outputGainRamp, outputGainTarget);
    setRampTarget (dryWetRamp, dryWet);

    if (followerInputs.changed ({ attackMs, releaseMs }))
        for (auto& follower : followers)
            follower.setup (follower.sampleRate, attackMs, releaseMs, EnvelopeFollower::Detector::Peak);

    toneActive = std::abs (toneDb) > kToneThresholdDb;

    // Retuned on every tone change, so a change glides even while the shelves are skipped.
    if (toneInputs.changed ({ toneDb }))
        for (int path = 0; path < 2; ++path)
        {
            lowShelves[path].setCutoffAndQ (kShelfCutoffHz, kShelfQ);
            highShelves[path].setCutoffAndQ (kShelfCutoffHz, kShelfQ);
            lowShelves[path].setGainDb (-toneDb);
            highShelves[path].setGainDb (toneDb);
        }
}

const DynamicTube::CurvePoint& DynamicTube::curveAt (float bias) const noexcept
{
    auto& point = curveCache;
    if (bias == point.bias && tubeModel == point.model && modelBOverride == point.tuning)
        return point;

    const auto& model = tubeModel == 1 ? kTubeB : (tubeModel == 2 ? kTubeC : kTubeA);
    const float position = bias < 0.0f ? 0.0f : 4.0f * juce::jmin (bias, 1.0f);
    const int index = static_cast<int> (position);

    float v[numTubeParams];
    if (index < kLastBiasPoint)
    {
        const float frac = position - static_cast<float> (index);
        for (int p = 0; p < numTubeParams; ++p)
            v[p] = (1.0f - frac) * model.values[p][index] + frac * model.values[p][index + 1];
    }
    else
    {
        for (int p = 0; p < numTubeParams; ++p)
            v[p] = model.values[p][kLastBiasPoint];
    }

    if (tubeModel == 1 && modelBOverride != nullptr && modelBOverride->on)
    {
        // The correction grows with the bias so that full bias lands on the tuned values.
        const float amount = juce::jlimit (0.0f, 1.0f, bias);
        for (int p = 0; p < numTubeParams; ++p)
            v[p] += amount * (modelBOverride->values[p] - kTubeB.values[p][kLastBiasPoint]);
    }

    point.bias = bias;
    point.model = tubeModel;
    point.tuning = modelBOverride;
    point.driveGain = v[DriveGain];
    point.operatingPoint = v[ShapeAsym] + v[BiasOffset];
    point.shapeK = v[ShapeK];
    point.hardMix = v[HardMix];
    point.dryBlend = v[DryBlend];
    point.makeupGain = dbToGain (v[MakeupDb]);
    point.softAtRest = fastTanh (point.shapeK * point.operatingPoint); // the same tanh as the curve: 0 in, 0 out
    point.hardAtRest = juce::jmax (point.operatingPoint, 0.0f);
    return point;
}

inline float DynamicTube::shapeWith (const CurvePoint& c, float x, float d) noexcept
{
    const float u = x * (1.0f + d * (c.driveGain - 1.0f));
    const float soft = fastTanh (c.shapeK * (u + c.operatingPoint)) - c.softAtRest;
    const float hard = juce::jmax (u + c.operatingPoint, 0.0f) - c.hardAtRest;
    const float core = (1.0f - c.hardMix) * soft + c.hardMix * hard;
    const float y = (1.0f - c.dryBlend) * core + c.dryBlend * u;
    return c.makeupGain * y;
}

TROB_V4_AVX2_CLONES void DynamicTube::shapePass (const CurvePoint& point, float* y, const float* drive, int n) noexcept
{
    const CurvePoint c = point; // a local copy: the stores to y could otherwise alias the cached point
    for (int i = 0; i < n; ++i)
        y[i] = shapeWith (c, y[i], drive[i]);
}

float DynamicTube::tubeShape (float x, float b, float d) const noexcept
{
    // A non-finite input turns the envelope-driven bias non-finite; it must
    // still land on a table column.
    return shapeWith (curveAt (std::isfinite (b) ? b : 0.0f), x, d);
}

// In passes, in stages: the ramps; the DC blockers and followers of both paths
// in one loop (the recursive part, the paths' recursions overlapping); per path
// the curve, over the whole pass at one curve point while the bias holds still
// (this loop vectorises), else sample by sample; both paths' shelves as stereo
// blocks; the blend.
void DynamicTube::process (juce::AudioBuffer<float>& buffer)
{
    pullBlock();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels <= 0 || numSamples <= 0)
        return;

    const int numPaths = numChannels >= 2 ? 2 : 1;
    float* const channels[2] = { buffer.getWritePointer (0), numPaths > 1 ? buffer.getWritePointer (1) : nullptr };

    // The equal-power gains change only while the dry/wet glides.
    float blendMix = std::numeric_limits<float>::quiet_NaN();
    float wetGain = 0.0f, dryGain = 1.0f;

    float drive[kPassLength], biasBase[kPassLength], envelopeAmount[kPassLength], outputGain[kPassLength],
        mix[kPassLength];
    float shaped[2][kPassLength], levels[2][kPassLength];
    const bool peakFollowers = followers[0].detector == EnvelopeFollower::Detector::Peak
                            && followers[1].detector == EnvelopeFollower::Detector::Peak;

    for (int start = 0; start < numSamples; start += kPassLength)
    {
        const int n = juce::jmin (kPassLength, numSamples - start);

        // The bias holds still over the pass when neither it nor the envelope moves it.
        const bool steadyBias = ! biasRamp.isSmoothing() && ! envelopeRamp.isSmoothing()
                             && envelopeRamp.getTargetValue() == 0.0f;
        fillFromRamp (driveRamp, drive, n);
        fillFromRamp (biasRamp, biasBase, n);
        fillFromRamp (envelopeRamp, envelopeAmount, n);
        fillFromRamp (outputGainRamp, outputGain, n);
        const bool steadyMix = ! dryWetRamp.isSmoothing();
        fillFromRamp (dryWetRamp, mix, n);

        if (peakFollowers)
        {
            blockAndFollow (dcBlockers, followers, channels, numPaths, start, n, shaped, levels);
        }
        else
        {
            for (int path = 0; path < numPaths; ++path)
                for (int i = 0; i < n; ++i)
                {
                    shaped[path][i] = dcBlockers[path].process (channels[path][start + i]);
                    levels[path][i] = followers[path].process (shaped[path][i]);
                }
        }

        for (int path = 0; path < numPaths; ++path)
        {
            float* y = shaped[path];
            const float* level = levels[path];

            if (steadyBias)
            {
                const float bias = biasBase[0];
                shapePass (curveAt (std::isfinite (bias) ? bias : 0.0f), y, drive, n);
            }
            else
            {
                for (int i = 0; i < n; ++i)
                    y[i] = tubeShape (y[i], biasBase[i] + envelopeAmount[i] * level[i], drive[i]);
            }
        }

        if (toneActive)
        {
            // Both shelves in series through one loop, so their recursions overlap (the same result as one after
            // the other).
            SVF* const first[2] { &lowShelves[0], &highShelves[0] };
            SVF* const second[2] { &lowShelves[1], &highShelves[1] };
            if (numPaths == 2)
                SVF::processSeries2 (first, second, 2, shaped[0], shaped[1], n);
            else
                SVF::processSeries (first, 2, shaped[0], n);
        }

        const auto blendAt = [&] (float m)
        {
            if (m != blendMix)
            {
                const float theta = m * kHalfPi;
                wetGain = std::sin (theta);
                dryGain = std::cos (theta);
                blendMix = m;
            }
        };
        if (steadyMix)
        {
            // One pair of blend gains for the whole pass: each path's loop vectorises.
            blendAt (mix[0]);
            for (int path = 0; path < numPaths; ++path)
            {
                float* out = channels[path] + start;
                const float* wet = shaped[path];
                for (int i = 0; i < n; ++i)
                    out[i] = dryGain * out[i] + wetGain * (outputGain[i] * wet[i]);
            }
            continue;
        }
        for (int i = 0; i < n; ++i)
        {
            blendAt (mix[i]);
            for (int path = 0; path < numPaths; ++path)
            {
                float& sample = channels[path][start + i];
                sample = dryGain * sample + wetGain * (outputGain[i] * shaped[path][i]);
            }
        }
    }
}
} // namespace cvn::dsp
