// Disperser: a cascade of up to 72 stereo all-pass sections placed around a
// centre frequency (centred layout) or over a range (ranged layout), with an
// envelope that can push the centre up on loud passages.
#pragma once

#include "dsp/Processor.h"
#include "dsp/SVF.h"

#include <array>

namespace cvn::dsp
{
namespace disperserdetail
{
// Makes the gliding sections take the baseline build of their loop instead of the widest one the machine runs
// (for tests: both give the same output bit for bit).
void useBaselineKernel (bool baseline) noexcept;
} // namespace disperserdetail

class Disperser : public Processor, public TableModule<Disperser>, public PrefixedIds
{
public:
    static constexpr juce::int32 kMaxNotches = 42;
    static constexpr int kMaxSections = 72;

    enum Param : size_t
    {
        notchesParam, centerParam, spreadParam, dryWetParam, outputParam, numParams
    };

    // A linear glide, step for step the library's LinearRamp (a new target
    // starts `steps` equal steps from the present value; the last lands on the
    // target), with its state in view, so the gliding sections can advance
    // many glides side by side.
    struct Glide
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        juce::int32 countdown = 0, steps = 0;

        void reset (int numSteps) noexcept;
        void setCurrentAndTarget (float value) noexcept;
        // A target within float tolerance of the present one starts nothing.
        void glideTo (float value) noexcept;
        float next() noexcept;
        bool isGliding() const noexcept { return countdown > 0; }
    };

    // One stereo all-pass section: a trapezoidal state-variable filter whose
    // frequency and Q glide over 5 ms to each retune.
    struct Section
    {
        struct Frame
        {
            float left = 0.0f, right = 0.0f;
        };

        double sampleRate = 44100.0;
        double smoothingSeconds = 0.005;
        juce::int32 mode = 6; // the library's all-pass mode number, the only one the cascade uses
        float cutoffHz = 1000.0f;
        float q = 0.70710677f;
        Glide gGlide, kGlide;
        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
        float k = 1.0f;
        float states[4] {}; // ic1 left, ic1 right, ic2 left, ic2 right

        // Settles the section on its settings at the new rate, without a glide, its
        // cutoff first held within what that rate can hold.
        void prepare (double fs) noexcept;
        // Takes any glide to its end at once.
        void settle() noexcept;
        // Glides towards cutoffHz and q as they stand.
        void recomputeTargets() noexcept;
        // Glides towards these glide targets (what cutoffHz and q give: gTarget(), kTarget()).
        void retarget (float g, float kNew) noexcept;
        float gTarget() const noexcept;
        float kTarget() const noexcept;
        bool isSmoothing() const noexcept { return gGlide.isGliding() || kGlide.isGliding(); }
        // One frame, the glides moved one step first.
        Frame processSample (Frame in) noexcept;
        void clear() noexcept { states[0] = states[1] = states[2] = states[3] = 0.0f; }
        void setCoefficients (float g, float kNow) noexcept;
    };

    ~Disperser() override = default;

    static float spreadSpanMultiplier (float spreadFraction) noexcept;
    static float spreadQMultiplier (float spreadFraction) noexcept;


    // Leaves the signal state alone: the owner calls reset() itself.
    void prepare (const ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;
    using Processor::process;

    void updateSections();
    void applyCenter (float centerHz);

    //==============================================================================
    // Control block. Fields marked (owner) are written by the owner before each
    // block; a negative override (-999 or less for the output) means "use the
    // parameter".
    float notchesOverride = -1.0f;   // (owner)
    float centerOverride = -1.0f;    // (owner) Hz
    float spreadOverride = -1.0f;    // (owner) %
    float dryWetOverride = -1.0f;    // (owner) %
    float outputOverride = -1000.0f; // (owner) dB
    float spacingScale = 1.0f;       // (owner) multiplies the centred octave spacing
    float lastSpacingScale = -1.0f;
    float qScale = 1.0f;             // (owner) multiplies the centred section Q
    float lastQScale = -1.0f;
    float envDepthOct = 0.0f;        // (owner) octaves a full envelope raises the centre
    float envAttackMs = 6.0f;        // (owner)
    float envReleaseMs = 200.0f;     // (owner)
    float rangeLowHz = 0.0f;         // (owner) positive selects the ranged layout
    float rangeQ = 0.0f;             // (owner)
    float lastRangeLowHz = -1.0f;
    float rangePeakQ = 0.0f;         // (owner) Q at the top of the range; 0: no rise
    float rangeMidHz = 500.0f;       // (owner) where the Q rise and the upper group begin
    float rangeCurve = 2.0f;         // (owner) shape of the Q rise
    float lastRangePeakQ = -1.0f, lastRangeMidHz = -1.0f, lastRangeCurve = -1.0f;
    float upperCount = 0.0f;         // (owner) fractional size of the upper group
    float lastUpperCount = -1.0f;
    juce::int32 lowerWhole = 0;
    juce::int32 upperWhole = 0;
    float envLevel = 0.0f;
    // The envelope's 32-sample chunks run on the stream's own sample count, so
    // the host's block size never moves them: samples into the current chunk
    // and the peak seen so far in it.
    juce::int32 chunkFill = 0;
    float chunkPeak = 0.0f;
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    float lastAttackMs = -1.0f, lastReleaseMs = -1.0f;

    //==============================================================================
    friend struct TableModule<Disperser>; // bind reaches the handles
    // Raw parameter handles, in registration order.
    std::array<ParamHandle, numParams> handles {};

    double sampleRate = 48000.0;
    std::array<Section, kMaxSections> sections {};
    juce::int32 activeSections = 0;
    // How far each section is in the cascade, 0..1: a section that joins or
    // leaves crossfades between its input and its output instead of
    // switching in at once. Sections 0 to steadySections - 1 are fully in;
    // runSections counts every section that still passes signal.
    std::array<float, kMaxSections> sectionMix {};
    juce::int32 steadySections = 0;
    juce::int32 runSections = 0;
    float mixStep = 1.0f;
    float spacingOct = 0.0f;
    float sectionQ = 0.7f;
    float lastAppliedCenter = -1.0f;
    float lowerFrac = 0.0f;
    juce::int32 lowerPartialIndex = -1;
    float upperFrac = 0.0f;
    juce::int32 upperPartialIndex = -1;
    float upperSpan = 0.0f;
    float lastNotches = -1.0f, lastCenter = -1.0f, lastSpread = -1.0f;
    float lastRangeQ = -1.0f; // a change of rangeQ alone must relayout too
    LinearRamp dryWetRamp { 1.0f };
    LinearRamp outputRamp { 1.0f };

private:
    struct Settings
    {
        float notches, centerHz, spreadFraction, wetFraction, outputDb;
    };

    Settings readSettings() const noexcept;
    void updateSections (const Settings& settings);
    // Snaps every section's mix to whether it is in the cascade.
    void settleSectionMix() noexcept;
    // Recounts the steady and the running sections after a change.
    void countSections() noexcept;
    // Passes a slice through sections `first` to `last` - 1, some of them
    // fading in or out, each fading section's mix moved a step a sample.
    void processFading (float* left, float* right, int numSamples, int first, int last) noexcept;
    // The same for one section, a frame at a time (where the gliding lanes are not built).
    void processFadingSection (float* left, float* right, int numSamples, int section) noexcept;
    // Runs samples begin..end - 1 through the cascade and the dry/wet and
    // output mix, at the tuning the sections hold now.
    void renderSpan (float* left, float* right, int begin, int end) noexcept;
    // Passes a slice through sections `first` to `last` - 1 (gliding, or
    // settled ones run with them), in groups whose sections run side by
    // side, skewed by a sample each.
    // Recorded retunes `firstRetune` to `lastRetune` - 1 take effect inside
    // the slice, each before the sample at its position less `offset`.
    // With `fading`, the sections fade as processFading has them.
    void processGliding (float* left, float* right, int numSamples, int first, int last, int firstRetune = 0,
                         int lastRetune = 0, int offset = 0, bool fading = false) noexcept;
    // Renders samples begin..end - 1 of the block, retuning at the recorded chunk ends.
    void renderSlice (float* left, float* right, int begin, int end) noexcept;
    // Renders samples begin..end - 1 with every section in the gliding
    // lanes, the recorded retunes `firstRetune` to `lastRetune` - 1 inside.
    void renderRetuning (float* left, float* right, int begin, int end, int firstRetune, int lastRetune) noexcept;
    // The dry/wet and output mix of samples start..start + n - 1 with the wet slice.
    void mixWet (float* left, float* right, int start, int n) noexcept;
    // Moves the sections to the centre as applyCenter does, with `tune`
    // placing each retuned section: tune (index, hz, q).
    template <typename Tune>
    void tuneSections (float centerHz, Tune&& tune);
    // Records a retune to this centre taking effect before sample `at` of the block.
    void recordRetune (float centerHz, int at) noexcept;
    // Hands recorded retune `index` to its sections at once.
    void applyRetune (int index) noexcept;
    // Passes a slice through sections `first` to `last` - 1, which are all
    // settled, as one fused series run.
    void processSettled (float* left, float* right, int numSamples, int first, int last) noexcept;
    // Whether applyCenter would retune the sections to this centre.
    bool retunes (float centerHz) const noexcept;
    // The centre raised by the envelope as it stands.
    float envelopeCenter (float centerHz) const noexcept;
    // The rate the module's own coefficients use; a non-positive stored rate would divide by zero.
    double coefficientRate() const noexcept;

    // Whether prepare has run before: the sections then hold a tuning of that preparation.
    bool preparedBefore = false;

    // The wet path of one slice, and settled sections mirrored as series
    // filters for the fused kernel (coefficients and state copied in and out).
    static constexpr int kSliceSamples = 512;
    std::array<float, kSliceSamples> wetLeft {}, wetRight {};

    // The envelope's retunes within one slice, recorded before it renders:
    // where each takes effect (a sample of the block), and per section
    // whether it moves and its new glide targets.
    static constexpr int kRetuneChunk = 32;
    static constexpr int kMaxSliceRetunes = kSliceSamples / kRetuneChunk;
    int retuneCount = 0;
    std::array<juce::int32, kMaxSliceRetunes> retuneAt {};
    std::array<std::array<float, kMaxSections>, kMaxSliceRetunes> retuneG {}, retuneK {};
    std::array<std::array<bool, kMaxSections>, kMaxSliceRetunes> retuneMoves {};
    std::array<SVF, kMaxSections> fusedLeft {}, fusedRight {};
};

} // namespace cvn::dsp
