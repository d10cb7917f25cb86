// Chorus, ensemble and vibrato: parameter registration, the per-block read
// and the modulated-delay signal path, run at the stream rate or at twice it
// through a half-band polyphase IIR oversampler.
#include "dsp/ChorusEnsemble.h"

#include "dsp/ModuleTable.h"

#include "dsp/BufferSlices.h"
#include "dsp/CpuDispatch.h"
#include "dsp/FastMath.h"
#include "dsp/ParamTable.h"

namespace cvn::dsp
{
namespace
{
using Kind = ParamMeta::Kind;
using Skew = ParamMeta::Skew;

// pullBlock indexes this array with the Param values to find each fallback, so the row order must
// follow that enum. Units matter as well: the percent rows arrive as 0 to 100 and are scaled by
// 0.01 where they are used.
const std::array<ParamRow, ChorusEnsemble::numParams> kParams { {
    { "mode", "Mode", nullptr, Kind::Choice, 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, "", "Mode", Skew::Linear, 0.0f, "Chorus|Ensemble|Vibrato" },
    { "rate", "Rate", nullptr, Kind::Continuous, 0.01f, 20.0f, 0.001f, 0.3f, 0.9f, "Hz", "Modulation", Skew::Logarithmic, 1.5f, nullptr },
    { "amount", "Amount", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%", "Modulation", Skew::Linear, 50.0f, nullptr },
    { "hpEnable", "HP On", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Filter", Skew::Linear, 0.0f, nullptr },
    { "hpFreq", "HP Freq", nullptr, Kind::Continuous, 20.0f, 2000.0f, 0.1f, 0.3f, 50.0f, "Hz", "Filter", Skew::Logarithmic, 200.0f, nullptr },
    { "output", "Output", nullptr, Kind::Continuous, -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB", "Global", Skew::Linear, 0.0f, nullptr },
    { "warmth", "Warmth", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Global", Skew::Linear, 0.0f, nullptr },
    { "dryWet", "Dry/Wet", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%", "Global", Skew::Linear, 50.0f, nullptr },
    { "width", "Width", nullptr, Kind::Continuous, 0.0f, 200.0f, 0.1f, 1.0f, 100.0f, "%", "Chorus", Skew::Linear, 100.0f, nullptr },
    { "feedback", "Feedback", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Chorus", Skew::Linear, 0.0f, nullptr },
    { "fbInvert", "FB Invert", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Chorus", Skew::Linear, 0.0f, nullptr },
    { "delayAuto", "Delay Auto", nullptr, Kind::Toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", "Chorus", Skew::Linear, 1.0f, nullptr },
    { "delayMs", "Delay Time", nullptr, Kind::Continuous, 1.0f, 20.0f, 0.01f, 0.5f, 20.0f, "ms", "Chorus", Skew::Logarithmic, 6.0f, nullptr },
    { "tapCount", "Tap Count", nullptr, Kind::Choice, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", "Chorus", Skew::Linear, 1.0f, "1 Tap|2 Taps" },
    { "offsetDeg", "Offset", nullptr, Kind::Continuous, 0.0f, 180.0f, 0.1f, 1.0f, 180.0f, "\xc2\xb0", "Vibrato", Skew::Linear, 180.0f, nullptr },
    { "shape", "Shape", nullptr, Kind::Continuous, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", "Vibrato", Skew::Linear, 0.0f, nullptr },
} };

// Longest read the ring must hold: centre plus depth stays below 2 x 19 ms.
constexpr double kRingSeconds = 2.0 * 0.019;

// Voice mix: part of the mono sum plus the delayed voices.
constexpr float kDirectShare = 0.541f;
// At a constant input of 1, with the voices settled at 1, the wet signal is 0.541 + 0.629 = 1.17.
// The direct share is part of the wet signal, so it is still heard with the dry level at zero.
constexpr float kVoiceShare = 0.629f;
constexpr float kEnsembleVoiceShare = 0.3145f; // kVoiceShare split over two voices per side
constexpr float kFeedbackScale = 0.85f;
constexpr float kMaxFeedback = 0.95f;
// Bounds what one sample of feedback may add to the line input, whatever level the previous output
// reached.
constexpr float kInjectionLimit = 2.0f;
constexpr float kHighPassQ = 0.7071f;
// Gives the filters a valid tuning from prepare on; pullBlock replaces it with the control's
// frequency once the high-pass is enabled.
constexpr float kPrepareHighPassHz = 200.0f;
// Samples per pass of the oscillators ahead of the line loop.
constexpr int kChunk = 64;

// An oscillator running from -1 to 1 sweeps the read position over centre plus and minus depth at
// full amount: 4 to 10 ms for chorus, 1 to 9 ms for vibrato. runWet turns both into samples at the
// working rate.
struct ModeTiming
{
    float centreMs, depthMs;
};

// Chorus centre is the auto value; a manual time replaces it.
constexpr ModeTiming kChorusTiming { 7.0f, 3.0f };
constexpr ModeTiming kEnsembleTiming { 7.0f, 3.0f };
constexpr ModeTiming kVibratoTiming { 5.0f, 4.0f };

// Each voice's read positions over a chunk from its oscillator. The voices after the first share a shape, so
// they step in pairs, their recursions overlapping.
template <int NumVoices>
void voiceReadPositions (LFO (&voices)[ChorusEnsemble::kVoices], float (&readDelay)[static_cast<size_t> (NumVoices)][kChunk], int n,
                         float centre, float depth, float maxDelay) noexcept
{
    // The lower limit is reached in normal use: a manual delay of 1 ms with the full 3 ms depth
    // would ask for -2 ms at t = -1, and reads at 0 instead. The upper limit keeps the read inside
    // what the line was sized for.
    const auto readAt = [=] (float t) { return juce::jlimit (0.0f, maxDelay, centre + depth * t); };
    voices[0].fill (readDelay[0], n, readAt);
    // With three voices this fills 1 and 2 together. With one or two voices the condition fails at
    // once, and the even case below picks up the voice left without a partner.
    for (int v = 1; v + 1 < NumVoices; v += 2)
        LFO::fill (voices[v], voices[v + 1], readDelay[v], readDelay[v + 1], n, readAt);
    if constexpr (NumVoices % 2 == 0)
        voices[NumVoices - 1].fill (readDelay[NumVoices - 1], n, readAt);
}

} // namespace

//==============================================================================
template <>
struct ModuleTable<ChorusEnsemble>
{
    static constexpr const auto& rows = kParams;
    static constexpr EffectTag tag { 4, "Chorus-Ensemble", "chorus" };
};
// Explicit instantiation has to follow the ModuleTable specialisation above, because the template
// takes its rows and tag from it.
template struct TableModule<ChorusEnsemble>;

//==============================================================================
void ChorusEnsemble::prepare (const ProcessSpec& spec)
{
    sampleRate = rateOr (spec.sampleRate, 44100.0);
    maxBlockSize = blockSizeOr1024 (spec.maximumBlockSize);
    // Lines, oscillators and filters are prepared from this rate, not the stream rate, so it must
    // be set before them. A 48 kHz stream runs them at 96 kHz when oversampling.
    workRate = oversample2x ? 2.0 * sampleRate : sampleRate;

    // The returned channel count is kept because processSlice may hand the oversampler no more
    // channels than it was built for.
    oversamplerChannels = prepareOversampler (oversampler, oversample2x ? 1 : 0, spec.numChannels, maxBlockSize);

    // The wet buffers are filled at the working rate, so a block of 512 needs 1024 samples when
    // oversampling. Allocating here keeps the processing methods from having to resize them.
    const auto workBlock = static_cast<size_t> (maxBlockSize * (oversample2x ? 2 : 1));
    for (auto& wet : wetBuffer)
        wet.assign (workBlock, 0.0f);

    for (auto& channelLines : lines)
        for (auto& line : channelLines)
        {
            // The ring length is fixed in seconds, so it grows with the rate: 0.038 s is 1824
            // samples at 48 kHz and 3648 at 96 kHz.
            line.setMaxDelay (kRingSeconds * workRate);
            line.sampleRate = workRate;
        }

    for (auto& channelLfos : lfos)
        for (auto& lfo : channelLfos)
            lfo.prepare (workRate);

    for (auto& filter : highPass)
    {
        filter.prepare (workRate);
        filter.setMode (SVF::Mode::Highpass);
        filter.setCutoffAndQ (kPrepareHighPassHz, kHighPassQ);
    }
    // The remembered controls are dropped so that the next pullBlock derives its values afresh.
    // Otherwise an unchanged high-pass control would leave the filters at the 200 Hz set just
    // above, and the Nyquist limit would still be that of the old rate.
    outputInput.forget();
    rateInput.forget();
    highPassInput.forget();

    reset();
}

// Clears what the signal has left behind, in lines, filters, feedback and oversampler, but leaves
// rates, tunings and buffer sizes alone, so it can run without a new prepare.
void ChorusEnsemble::reset()
{
    for (auto& channelLines : lines)
        for (auto& line : channelLines)
            line.clear();
    for (auto& channelLfos : lfos)
        for (auto& lfo : channelLfos)
            lfo.reset();
    for (auto& filter : highPass)
        filter.reset();
    feedbackState[0] = feedbackState[1] = 0.0f;
    if (oversampler != nullptr)
        oversampler->reset();
    // No valid tap count or offset is negative, so the next pullBlock finds a change and lays the
    // oscillator phases out again after their reset.
    lastMode = -1;
    lastTapCount = -1;
    lastOffsetDeg = -1.0f;
}

//==============================================================================
void ChorusEnsemble::pullBlock()
{
    const auto raw = [this] (Param p) { return readParam (handles[p], kParams[p].unboundValue); };
    const int modeIndex = static_cast<int> (raw (modeParam));
    // An index that is neither Ensemble nor Vibrato falls back to Chorus, so the later mode tests
    // deal with three cases only.
    mode = (modeIndex == Ensemble || modeIndex == Vibrato) ? modeIndex : Chorus;
    rate = raw (rateParam);
    amount = juce::jlimit (0.0f, 1.0f, raw (amountParam) * 0.01f);
    hpEnable = raw (hpEnableParam) > 0.5f;
    hpFreq = raw (hpFreqParam);
    // The gain, the oscillators' rate and the high-pass tuning are worked out again only when their controls
    // moved: on the values they last took, each gives what it already holds.
    const float outputDb = raw (outputParam);
    if (outputInput.changed ({ outputDb }))
        outputGain = dbToGain (outputDb);
    warmth = juce::jlimit (0.0f, 1.0f, raw (warmthParam) * 0.01f);
    dryWet = juce::jlimit (0.0f, 1.0f, raw (dryWetParam) * 0.01f);
    width = raw (widthParam);
    // The ceiling means the top of the control's travel is flat: 95 % and 100 % both give 0.95.
    feedback = juce::jlimit (0.0f, kMaxFeedback, raw (feedbackParam) * 0.01f);
    fbInvert = raw (fbInvertParam) > 0.5f;
    delayAuto = raw (delayAutoParam) >= 0.5f;
    delayMs = raw (delayMsParam);
    // The choice index counts from 0 and the tap count from 1, so "2 Taps" arrives as 1 and
    // becomes 2.
    tapCount = static_cast<int> (raw (tapCountParam)) + 1;
    offsetDeg = raw (offsetDegParam);
    shape = juce::jlimit (0.0f, 1.0f, raw (shapeParam) * 0.01f);

    const float lfoRate = juce::jmax (0.0f, rate);
    // Shape acts as a switch, not a blend: 49 % still gives a sine and 50 % a triangle.
    const bool triangle = shape >= 0.5f;
    const bool rateMoved = rateInput.changed ({ lfoRate });
    for (int ch = 0; ch < kChannels; ++ch)
        for (int v = 0; v < kVoices; ++v)
        {
            auto& lfo = lfos[ch][v];
            // The rate goes to the whole set of oscillators, including those the current mode
            // leaves idle. It is sent only when it moves, so an oscillator skipped here would run
            // at an old rate after a mode change.
            if (rateMoved)
                lfo.setRate (lfoRate);
            if (mode == Vibrato)
                lfo.setShape (triangle ? LFO::Shape::Triangle : LFO::Shape::Sine);
            else
                lfo.setShape (v == 0 ? LFO::Shape::Sine : LFO::Shape::Wander);
        }

    // The offset only matters in Vibrato; a NaN never compares equal, so it re-lays too.
    const bool offsetChanged = mode == Vibrato && ! (offsetDeg == lastOffsetDeg);
    // Phases are laid out only on a change. Doing it for each block would restart the sweep at
    // every block boundary and make the read positions jump.
    if (mode != lastMode || tapCount != lastTapCount || offsetChanged)
        reinitLfoPhases();

    // The enable test comes first on purpose: while the filter is off, changed is not called, so a
    // frequency moved in the meantime is still seen as new when the filter is switched on.
    if (hpEnable && highPassInput.changed ({ hpFreq }))
    {
        // Held below Nyquist so the prewarped cutoff stays finite and positive at any rate.
        const float cutoff = juce::jlimit (1.0f, static_cast<float> (0.49 * workRate), hpFreq);
        for (auto& filter : highPass)
            filter.setCutoffAndQ (cutoff, kHighPassQ);
    }
}

// Phases are in cycles. Only the oscillators the mode uses are placed: three voices a third apart
// for Ensemble, the second tap half a cycle from the first in Chorus, and one oscillator per
// channel in Vibrato.
void ChorusEnsemble::reinitLfoPhases()
{
    switch (mode)
    {
        case Ensemble:
            lfos[0][0].phase = 0.0;
            lfos[0][1].phase = 1.0 / 3.0;
            lfos[0][2].phase = 2.0 / 3.0;
            break;
        case Vibrato:
        {
            // The offset in degrees becomes a fraction of a cycle: 90 gives 0.25 and 180 gives
            // 0.5. Negative values become 0, and a full turn or more is wrapped, so 450 gives 1.25
            // and then 0.25.
            double p = juce::jmax (0.0, static_cast<double> (offsetDeg) / 360.0);
            if (p >= 1.0)
                p -= std::floor (p);
            lfos[0][0].phase = 0.0;
            lfos[1][0].phase = p;
            break;
        }
        default:
            lfos[0][0].phase = 0.0;
            // With one tap the second oscillator keeps its old phase; going to two taps counts as
            // a change in pullBlock and brings control back here.
            if (tapCount >= 2)
                lfos[0][1].phase = 0.5;
            break;
    }
    lastMode = mode;
    lastTapCount = tapCount;
    lastOffsetDeg = offsetDeg;
}

//==============================================================================
void ChorusEnsemble::process (juce::AudioBuffer<float>& buffer)
{
    // The block is split round the high-pass: beginBlock fills the wet buffers and describes the
    // pending filter work in held, that work runs here with an empty second pair, and endBlock
    // mixes.
    SVF::HeldPair held, none;
    beginBlock (buffer, held);
    SVF::processHeldPairs (held, none);
    endBlock (buffer);
}

// The caller must run whatever is left in held before calling endBlock with the same buffer. On
// the oversampled and sliced paths the block is finished here, held stays empty and endBlock does
// nothing. Parameters are read even when the block is empty.
void ChorusEnsemble::beginBlock (juce::AudioBuffer<float>& buffer, SVF::HeldPair& held)
{
    held = {};
    finishPending = false;
    pullBlock();

    const int numSamples = buffer.getNumSamples();
    if (buffer.getNumChannels() <= 0 || numSamples <= 0)
        return;

    // Only this case can be left half done: the wet buffers hold one working block, so a second
    // slice would overwrite the first before it was mixed.
    if (oversampler == nullptr && numSamples <= maxBlockSize)
    {
        // processWorkingBlock up to the high-pass.
        float* left = buffer.getWritePointer (0);
        runWet (left, buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1) : nullptr, numSamples);
        // This stores pointers and a length and filters nothing yet, so the wet buffers must stay
        // untouched until the held pair has run.
        if (hpEnable)
            held = { { &highPass[0], &highPass[1] }, { wetBuffer[0].data(), wetBuffer[1].data() }, numSamples };
        finishPending = true;
        return;
    }

    // The oversampler and the wet buffers hold maxBlockSize samples: longer blocks go in slices.
    cvn::dsp::forEachSlice (buffer, buffer.getNumChannels(), maxBlockSize,
                            [this] (juce::AudioBuffer<float>& slice) { processSlice (slice); });
}

void ChorusEnsemble::endBlock (juce::AudioBuffer<float>& buffer)
{
    if (! finishPending)
        return;
    finishPending = false;
    // The buffer still holds the dry input, because runWet only reads it; the mix below relies on
    // that.
    finishWorkingBlock (buffer.getWritePointer (0), buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1) : nullptr,
                        buffer.getNumSamples());
}

void ChorusEnsemble::processSlice (juce::AudioBuffer<float>& slice)
{
    const bool stereo = slice.getNumChannels() >= 2;
    const int numSamples = slice.getNumSamples();

    if (oversampler == nullptr)
    {
        processWorkingBlock (slice.getWritePointer (0), stereo ? slice.getWritePointer (1) : nullptr, numSamples);
        return;
    }

    // The oversampler was built for a fixed channel count; channels beyond it pass untouched.
    const auto channels = static_cast<size_t> (juce::jmin (slice.getNumChannels(), oversamplerChannels));
    // The block refers to the slice's own samples, so processSamplesDown at the end writes the
    // result back in place. In between, the working block has twice the samples, which is why the
    // wet buffers were doubled.
    auto block = juce::dsp::AudioBlock<float> (slice).getSubsetChannelBlock (0, channels);
    auto up = oversampler->processSamplesUp (block);
    const bool upStereo = stereo && channels >= 2;
    processWorkingBlock (up.getChannelPointer (0), upStereo ? up.getChannelPointer (1) : nullptr,
                         static_cast<int> (up.getNumSamples()));
    oversampler->processSamplesDown (block);
}

void ChorusEnsemble::processWorkingBlock (float* left, float* right, int numSamples)
{
    // The order fixes where the feedback is taken: runWet saves it before the high-pass and warmth
    // stages, so neither of them colours the loop.
    runWet (left, right, numSamples);
    if (hpEnable)
        SVF::processBlock2 (highPass[0], highPass[1], wetBuffer[0].data(), wetBuffer[1].data(), numSamples);
    finishWorkingBlock (left, right, numSamples);
}

// The voices into the wet buffers.
void ChorusEnsemble::runWet (const float* left, const float* right, int numSamples)
{
    const bool vibrato = mode == Vibrato;
    ModeTiming timing = mode == Ensemble ? kEnsembleTiming : (vibrato ? kVibratoTiming : kChorusTiming);
    // The manual time moves the centre only; the sweep depth stays that of Chorus. Ensemble and
    // Vibrato ignore it.
    if (mode == Chorus && ! delayAuto)
        timing.centreMs = delayMs;

    // At 48 kHz a 7 ms centre is 336 samples, and a 3 ms depth at half amount is 72, so the reads
    // sweep from 264 to 408 samples.
    const auto centre = static_cast<float> (workRate * static_cast<double> (timing.centreMs) * 0.001);
    const auto depth = static_cast<float> (workRate * static_cast<double> (timing.depthMs)
                                           * static_cast<double> (amount) * 0.001);

    if (vibrato)
    {
        runVibrato (left, right, numSamples, centre, depth);
        return;
    }

    // The sign carries the invert switch: a feedback of 0.5 gives 0.425, or -0.425 inverted. Zero
    // feedback gives a zero of either sign, and both pass the equality test in runVoices.
    const float fbGain = (fbInvert ? -kFeedbackScale : kFeedbackScale) * feedback;
    const float widthFactor = juce::jlimit (0.0f, 2.0f, width * 0.01f);
    if (mode == Ensemble)
        runVoices<3> (left, right, numSamples, centre, depth, fbGain, widthFactor);
    else if (tapCount < 2)
        runVoices<1> (left, right, numSamples, centre, depth, fbGain, widthFactor);
    else
        runVoices<2> (left, right, numSamples, centre, depth, fbGain, widthFactor);
}

// The high-passed wet signal through the warmth stage and into the mix.
void ChorusEnsemble::finishWorkingBlock (float* left, float* right, int numSamples)
{
    float* wetL = wetBuffer[0].data();
    float* wetR = wetBuffer[1].data();

    if (warmth > 0.0f)
    {
        // Dividing by the drive undoes the boost for quiet signals while peaks are held down. At
        // warmth 0.5 the drive is 3, so a tanh output near 1 leaves at about a third.
        const float drive = 1.0f + 4.0f * warmth;
        const float makeUp = 1.0f / drive;
        for (auto* wet : { wetL, wetR })
            for (int i = 0; i < numSamples; ++i)
                wet[i] = fastTanh (drive * wet[i]) * makeUp;
    }

    // Vibrato is pitch modulation only: always fully wet.
    const float wetShare = mode == Vibrato ? 1.0f : dryWet;
    // Output gain scales both shares: with a gain of 2 and a mix of 0.25, dry gets 1.5 and wet
    // 0.5. The dry signal is scaled in place first, then the wet is added to it.
    const float dryGain = outputGain * (1.0f - wetShare);
    const float wetGain = outputGain * wetShare;
    juce::FloatVectorOperations::multiply (left, dryGain, numSamples);
    juce::FloatVectorOperations::addWithMultiply (left, wetL, wetGain, numSamples);
    if (right != nullptr)
    {
        juce::FloatVectorOperations::multiply (right, dryGain, numSamples);
        juce::FloatVectorOperations::addWithMultiply (right, wetR, wetGain, numSamples);
    }
}

template <int NumVoices>
void ChorusEnsemble::runVoices (const float* left, const float* right, int numSamples, float centre, float depth,
                                float fbGain, float widthFactor)
{
    // The faster path applies only when nothing is fed back. It returns false before touching
    // lines, oscillators or buffers, so the loop below can start from the same state.
    if (fbGain == 0.0f && runOpenVoices<NumVoices> (left, right, numSamples, centre, depth, widthFactor))
        return;

    float* wetL = wetBuffer[0].data();
    float* wetR = wetBuffer[1].data();
    const float maxDelay = lines[0][0].maxDelay;
    float fbL = feedbackState[0], fbR = feedbackState[1];

    // The oscillators do not hear the signal: each one's read positions for a chunk come first, in a
    // loop of its own, and the sample loop that carries the feedback only writes and reads the lines.
    float readDelay[static_cast<size_t> (NumVoices)][kChunk];
    for (int start = 0; start < numSamples; start += kChunk)
    {
        const int n = juce::jmin (kChunk, numSamples - start);
        voiceReadPositions<NumVoices> (lfos[0], readDelay, n, centre, depth, maxDelay);

        for (int i = 0; i < n; ++i)
        {
            const float xL = left[start + i];
            const float xR = right != nullptr ? right[start + i] : xL;
            const float mono = (xL + xR) * 0.5f;
            // The feedback is the mean of both outputs of the previous sample, carried across
            // blocks in feedbackState. This dependence is why the loop must go sample by sample.
            const float injection = juce::jlimit (-kInjectionLimit, kInjectionLimit, fbGain * (fbL + fbR) * 0.5f);
            const float lineInput = mono + injection;

            float y[kVoices] {};
            for (int v = 0; v < NumVoices; ++v)
                lines[0][v].write (lineInput);
            for (int v = 0; v < NumVoices; ++v)
                y[v] = lines[0][v].read (readDelay[v][i]);

            float l, r;
            if constexpr (NumVoices == 1)
            {
                l = r = kDirectShare * mono + kVoiceShare * y[0];
            }
            else if constexpr (NumVoices == 2)
            {
                l = kDirectShare * mono + kVoiceShare * y[0];
                r = kDirectShare * mono + kVoiceShare * y[1];
            }
            else
            {
                // The first voice goes to both sides, the second only left and the third only
                // right, so each side hears two voices.
                l = kDirectShare * mono + kEnsembleVoiceShare * (y[0] + y[1]);
                r = kDirectShare * mono + kEnsembleVoiceShare * (y[0] + y[2]);
            }

            const float mid = (l + r) * 0.5f;
            const float side = (l - r) * 0.5f;
            // With l = 1 and r = 0, a width factor of 0 gives 0.5 on both sides and 2 gives 1.5
            // and -0.5. The sum of the two is the same at any width, so width does not alter the
            // feedback.
            fbL = mid + widthFactor * side;
            fbR = mid - widthFactor * side;
            wetL[start + i] = fbL;
            wetR[start + i] = fbR;
        }
    }

    feedbackState[0] = fbL;
    feedbackState[1] = fbR;
}

// Without feedback the lines hear only the input, so a chunk is written whole
// before it is read: the reads are then independent of each other and the mix
// loop vectorises. The arithmetic per sample is the one of runVoices.
// Built for AVX2 too, flattened so the oscillators' fill and the mix take that width.
template <int NumVoices>
TROB_AVX2_CLONES __attribute__ ((flatten)) bool
    ChorusEnsemble::runOpenVoices (const float* left, const float* right, int numSamples, float centre, float depth,
                                   float widthFactor)
{
    const float maxDelay = lines[0][0].maxDelay;
    // A chunk's writes land ahead of its reads: they must not reach the oldest sample a read needs.
    const float longestDelay = juce::jlimit (0.0f, maxDelay, centre + depth);
    const int ringLength = lines[0][0].mask + 1;
    // In a ring of 512 samples with a longest delay of 480, 512 - 480 - 8 leaves chunks of 24; a
    // ring of 2048 allows the full 64.
    const int chunkLimit = juce::jmin (kChunk, ringLength - static_cast<int> (longestDelay) - 8);
    // Without room for even one sample, or with a position that is not finite, the caller falls
    // back to the sample-by-sample loop.
    if (chunkLimit < 1 || ! std::isfinite (centre + depth))
        return false;

    float* wetL = wetBuffer[0].data();
    float* wetR = wetBuffer[1].data();
    float readDelay[static_cast<size_t> (NumVoices)][kChunk];
    float y[static_cast<size_t> (NumVoices)][kChunk];
    float mono[kChunk];
    for (int start = 0; start < numSamples; start += chunkLimit)
    {
        const int n = juce::jmin (chunkLimit, numSamples - start);
        voiceReadPositions<NumVoices> (lfos[0], readDelay, n, centre, depth, maxDelay);

        const float* inL = left + start;
        // For mono input both pointers are the same, so the average below returns the input
        // unchanged.
        const float* inR = right != nullptr ? right + start : inL;
        for (int i = 0; i < n; ++i)
            mono[i] = (inL[i] + inR[i]) * 0.5f;

        for (int v = 0; v < NumVoices; ++v)
        {
            lines[0][v].writeThenRead (mono, readDelay[v], y[v], n);
        }

        float* outL = wetL + start;
        float* outR = wetR + start;
        for (int i = 0; i < n; ++i)
        {
            float l, r;
            if constexpr (NumVoices == 1)
            {
                l = r = kDirectShare * mono[i] + kVoiceShare * y[0][i];
            }
            else if constexpr (NumVoices == 2)
            {
                l = kDirectShare * mono[i] + kVoiceShare * y[0][i];
                r = kDirectShare * mono[i] + kVoiceShare * y[1][i];
            }
            else
            {
                l = kDirectShare * mono[i] + kEnsembleVoiceShare * (y[0][i] + y[1][i]);
                r = kDirectShare * mono[i] + kEnsembleVoiceShare * (y[0][i] + y[2][i]);
            }
            const float mid = (l + r) * 0.5f;
            const float side = (l - r) * 0.5f;
            outL[i] = mid + widthFactor * side;
            outR[i] = mid - widthFactor * side;
        }
    }

    if (numSamples > 0)
    {
        // These are the values runVoices would have saved, so when feedback is turned up the loop
        // continues from the last output. The guard avoids reading index -1.
        feedbackState[0] = wetL[numSamples - 1];
        feedbackState[1] = wetR[numSamples - 1];
    }
    return true;
}

// Each channel has its own line and oscillator, with no direct share, feedback or width. With mono
// input the right line is fed the left signal, but finishWorkingBlock does not mix its output.
void ChorusEnsemble::runVibrato (const float* left, const float* right, int numSamples, float centre, float depth)
{
    float* wetL = wetBuffer[0].data();
    float* wetR = wetBuffer[1].data();
    auto& lineL = lines[0][0];
    auto& lineR = lines[1][0];
    const float maxDelay = lineL.maxDelay;

    // As in runVoices: read positions per chunk first, then the lines.
    float readDelay[kChannels][kChunk];
    for (int start = 0; start < numSamples; start += kChunk)
    {
        const int n = juce::jmin (kChunk, numSamples - start);
        LFO::fill (lfos[0][0], lfos[1][0], readDelay[0], readDelay[1], n,
                   [=] (float t) { return juce::jlimit (0.0f, maxDelay, centre + depth * t); });

        for (int i = 0; i < n; ++i)
        {
            const float xL = left[start + i];
            // Both lines are written before either is read, so each read follows the write of the
            // current sample, as in runVoices.
            lineL.write (xL);
            lineR.write (right != nullptr ? right[start + i] : xL);
            wetL[start + i] = lineL.read (readDelay[0][i]);
            wetR[start + i] = lineR.read (readDelay[1][i]);
        }
    }

    if (numSamples > 0)
    {
        // Vibrato does not use the feedback itself; saving the last output gives a later switch to
        // Chorus or Ensemble a current starting value.
        feedbackState[0] = wetL[numSamples - 1];
        feedbackState[1] = wetR[numSamples - 1];
    }
}

} // namespace cvn::dsp
