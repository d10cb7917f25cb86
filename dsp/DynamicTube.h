// A tube-style waveshaper with three models whose curve follows the bias, an
// envelope that moves the bias with the playing level, a tilt tone control,
// output gain and an equal-power dry/wet blend.
#pragma once

#include "dsp/DCBlocker.h"
#include "dsp/EnvelopeFollower.h"
#include "dsp/InputMemo.h"
#include "dsp/Processor.h"
#include "dsp/SVF.h"

#include <functional>
#include <array>

namespace cvn::dsp
{
class DynamicTube : public Processor, public TableModule<DynamicTube>
{
public:
    enum Param : size_t
    {
        tubeModelParam, driveParam, biasParam, toneParam, envelopeParam, attackParam, releaseParam, outputParam,
        dryWetParam, numParams
    };

    // The seven shaping values every tube model gives at each bias position.
    enum TubeParam
    {
        BiasOffset,
        ShapeK,
        ShapeAsym,
        HardMix,
        MakeupDb,
        DryBlend,
        DriveGain,
        numTubeParams
    };

    // Model B at full bias can be retuned from the environment for voicing
    // sessions; when on, these values replace its last table column.
    struct ModelBOverride
    {
        bool on = false;
        float values[numTubeParams] {};
    };

    // Looks a variable up by name; null when it is not set.
    using EnvironmentLookup = std::function<const char* (const char*)>;

    // Builds the model-B tuning from the CVN_DT_B_* variables as the lookup sees them.
    static ModelBOverride parseModelBOverride (const EnvironmentLookup& lookup);

    // The process-wide tuning, read from the real environment the first time it
    // is asked for (never on the audio thread: construction asks for it).
    static const ModelBOverride& processModelBOverride();

    DynamicTube();
    ~DynamicTube() override = default;



    void prepare (const ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;
    using Processor::process;

    void pullBlock();

    // The current model's curve for sample x at bias b and drive d.
    float tubeShape (float x, float b, float d) const noexcept;

    friend struct TableModule<DynamicTube>; // bind reaches the handles
    std::array<ParamHandle, numParams> handles {};

    DCBlocker dcBlockers[2];
    SVF lowShelves[2];
    SVF highShelves[2];
    EnvelopeFollower followers[2];

    LinearRamp driveRamp { 1.0f };
    LinearRamp biasRamp { 0.0f };
    LinearRamp envelopeRamp { 0.0f };
    LinearRamp outputGainRamp { 1.0f };
    LinearRamp dryWetRamp { 1.0f };

    juce::int32 tubeModel = 0;
    bool toneActive = false;
    float toneDb = 0.0f;
    double sampleRate = 44100.0;

    // The controls the output gain, the followers' coefficients and the shelves' tuning were last worked out from.
    float outputGainTarget = 1.0f;
    InputMemo<1> outputInputs, toneInputs;
    InputMemo<2> followerInputs;

private:
    // The curve's settings at one bias; while the bias holds still (no
    // envelope, no bias glide) the table walk and its transcendentals are skipped.
    struct CurvePoint
    {
        float bias = std::numeric_limits<float>::quiet_NaN();
        juce::int32 model = -1;
        const ModelBOverride* tuning = nullptr;
        float driveGain = 1.0f, operatingPoint = 0.0f, shapeK = 1.0f, hardMix = 0.0f, dryBlend = 0.0f;
        float makeupGain = 1.0f, softAtRest = 0.0f, hardAtRest = 0.0f;
    };

    const CurvePoint& curveAt (float bias) const noexcept;
    static float shapeWith (const CurvePoint& c, float x, float d) noexcept;
    // A pass through one curve point, in place.
    static void shapePass (const CurvePoint& c, float* y, const float* drive, int n) noexcept;

    mutable CurvePoint curveCache;

public:
    // The model-B tuning in force: the process-wide record, shared by every
    // instance; tests may point it at a record of their own.
    const ModelBOverride* modelBOverride = nullptr;
};
} // namespace cvn::dsp
