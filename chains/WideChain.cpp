// The WIDE chain's preparation, its block entry with the sleep and resume
// rule, and the run itself: branch copies, the five branches, the mix, the
// side shelves and the crossfade. The buffers' clear flags carry silence
// through the graph, so a silent branch is neither scaled nor summed.
#include "chains/WideChain.h"

#include "dsp/BufferSlices.h"
#include "dsp/CpuDispatch.h"

namespace trobdouble
{
namespace
{
using Mode = cvn::dsp::SVF::Mode;

// Q of the two sections of a fourth-order Butterworth low shelf.
constexpr float kShelfPairQ[2] { 0.5411961f, 1.3065629f };
constexpr float kButterworthQ = 0.70710677f;
constexpr float kSideLowShelfHz = 110.0f;
constexpr float kSideHighShelfHz = 1200.0f;
constexpr float kSideStartHz = 1000.0f;
constexpr double kWetRampSeconds = 0.02;

using namespace branchbuffers;

// out + w0 level + w1 level + w2 level + w3 level, added left to right as four passes of addWithMultiply add
// them, in one pass.
__attribute__ ((always_inline)) inline void addFourScaled (float* __restrict out, const float* __restrict w0,
                                                           const float* __restrict w1, const float* __restrict w2,
                                                           const float* __restrict w3, float level, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = (((out[i] + w0[i] * level) + w1[i] * level) + w2[i] * level) + w3[i] * level;
}

// The scratch buffers are sized once for the prepared channels and block; a
// shorter block uses them at its own size, which never reallocates.
void useAt (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    buffer.setSize (numChannels, numSamples, false, false, true);
}
} // namespace

//==============================================================================
WideChain::BlockSettings WideChain::settingsForWide (float wideValue) noexcept
{
    // A value that is not a number would carry NaN into the ramp and the output: it counts as rest.
    const float w = std::isfinite (wideValue) ? juce::jlimit (0.0f, 1.0f, wideValue / 127.0f) : 0.0f;
    const float g = juce::jlimit (0.0f, 1.0f, std::pow (juce::jmin (w / 0.75f, 1.0f), 0.8f));
    const float u = juce::jlimit (0.0f, 1.0f, (w - 0.75f) * 4.0f); // the top quarter of the control

    BlockSettings s;
    s.wetTarget = g;
    s.dryLevel = 1.0f;
    s.wetLevel = std::pow (10.0f, (19.0f * g + 3.0f * u - 25.0f) / 20.0f); // -25 dB at rest, -3 dB at the top
    s.trimGainDb = 1.0f - 2.0f * g;
    s.trimWidthPercent = 100.0f + 20.0f * g + 30.0f * u;

    if (g >= 1.0f)
    {
        s.sideFreqHz = 60.0f;
        s.sideGainDb = { 0.0f, 0.0f, 0.0f };
        return s;
    }

    const float level = 20.0f * std::log10 (1.2f * (1.0f + 0.20000005f * g));
    const float glide = (g - 0.6f) / 0.39999998f; // 0..1 over the upper 40 % of the amount
    s.sideFreqHz = g <= 0.6f ? kSideStartHz : kSideStartHz * std::pow (0.06f, glide);

    const float rise = g <= 0.05f ? 0.0f : (g >= 0.55f ? 1.0f : juce::square (2.0f * (g - 0.05f)));
    const float fall = g <= 0.85f ? 1.0f : juce::square (1.0f - (g - 0.85f) / 0.14999998f);
    s.sideGainDb[0] = (-1.0f - level) * rise * fall;
    s.sideGainDb[1] = -2.5f * rise * fall;
    s.sideGainDb[2] = g <= 0.6f ? 7.0f : 7.0f * juce::square (1.0f - glide);
    return s;
}

//==============================================================================
template <typename Chain, typename Visit>
void WideChain::visitModules (Chain* c, Visit&& visit)
{
    // Without a chain the visitor sees null pointers of the right types (registration).
    auto at = [c] (auto member) { return c != nullptr ? &(c->*member) : nullptr; };
    auto in = [c] (auto member, size_t i) { return c != nullptr ? &(c->*member)[i] : nullptr; };
    using W = WideChain;

    visit (at (&W::dryEq), "wd_dry_eq_");
    visit (in (&W::shifters, 0), "wd_sh0_");
    visit (in (&W::shifters, 1), "wd_sh1_");
    visit (in (&W::shifters, 2), "wd_sh2_");
    visit (in (&W::shifters, 3), "wd_sh3_");
    visit (at (&W::shifterEq), "wd_sh_eq_");
    visit (at (&W::shifterUtil), "wd_sh_util_");
    visit (at (&W::ensemble), "wd_ens_cho_");
    visit (at (&W::ensembleEq), "wd_ens_eq_");
    visit (at (&W::ensembleUtil), "wd_ens_util_");
    visit (at (&W::delayUtilIn), "wd_del_util0_");
    visit (at (&W::delay), "wd_del_dly_");
    visit (at (&W::delayEq), "wd_del_eq_");
    visit (at (&W::delayUtil1), "wd_del_util1_");
    visit (at (&W::delayUtil2), "wd_del_util2_");
    visit (in (&W::flangers, 0), "wd_pf0_");
    visit (in (&W::flangers, 1), "wd_pf1_");
    visit (at (&W::flangerEq), "wd_pf_eq_");
    visit (at (&W::flangerUtil), "wd_pf_util_");
    visit (at (&W::trailUtil0), "wd_tr_util0_");
    visit (at (&W::trailUtil1), "wd_tr_util1_");
}

void WideChain::addParamsToLayout (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    visitModules (static_cast<WideChain*> (nullptr), [&layout] (auto* module, const char* prefix)
                  { std::remove_pointer_t<decltype (module)>::addParams (layout, prefix); });
}

void WideChain::bind (juce::AudioProcessorValueTreeState& chainParams)
{
    visitModules (this, [&chainParams] (auto* module, const char* prefix) { module->bind (chainParams, prefix); });
    trimGainParam = chainwrite::RealtimeParam (chainParams, "wd_tr_util0_gain");
    trimWidthParam = chainwrite::RealtimeParam (chainParams, "wd_tr_util0_width");
}

void WideChain::prepare (const cvn::ProcessSpec& spec, bool chorusOversample2x)
{
    sampleRate = cvn::dsp::rateOr (spec.sampleRate, 44100.0);
    maxBlockSize = cvn::dsp::blockSizeOr1024 (spec.maximumBlockSize);
    maxChannels = cvn::dsp::channelsOr2 (spec.numChannels);

    ensemble.oversample2x = chorusOversample2x;
    visitModules (this, [&spec] (auto* module, const char*) { module->prepare (spec); });

    chunkLength = juce::jmax (1, maxBlockSize);
    sideBuffer.setSize (1, chunkLength);

    const Mode modes[4] { Mode::LowShelf, Mode::LowShelf, Mode::LowShelf, Mode::HighShelf };
    const float cutoffs[4] { kSideStartHz, kSideStartHz, kSideLowShelfHz, kSideHighShelfHz };
    const float qs[4] { kShelfPairQ[0], kShelfPairQ[1], kButterworthQ, kButterworthQ };
    for (size_t i = 0; i < sideFilters.size(); ++i)
    {
        auto& f = sideFilters[i];
        f.mode = modes[i];
        f.cutoffHz = cutoffs[i];
        f.q = qs[i];
        f.prepare (sampleRate);
        f.reset();
    }
    sideBuffer.clear();
    sidePrimed = false;

    for (auto* b : { &mixBus, &shifterBus, &ensembleBus, &delayBus, &flangerBus, &shifterScratch, &flangerScratch })
        b->setSize (maxChannels, maxBlockSize);
    rampValues.assign (static_cast<size_t> (maxBlockSize), 0.0f);

    cvn::dsp::prepareRamp (wetRamp, sampleRate, kWetRampSeconds);
    reset();
}

void WideChain::reset() noexcept
{
    visitModules (this, [] (auto* module, const char*) { module->reset(); });

    for (auto& f : sideFilters)
        f.reset();
    sideBuffer.clear();
    sidePrimed = false;

    for (auto* b : { &mixBus, &shifterBus, &ensembleBus, &delayBus, &flangerBus, &shifterScratch, &flangerScratch })
        b->clear();
    inputsAllClear = true;
}

//==============================================================================
void WideChain::applySettings (const BlockSettings& settings) noexcept
{
    trimGainParam.write (settings.trimGainDb);
    trimWidthParam.write (settings.trimWidthPercent);

    cvn::dsp::setRampTarget (wetRamp, settings.wetTarget);
    dryLevel = settings.dryLevel;
    wetLevel = settings.wetLevel;
    sideFreqHz = settings.sideFreqHz;
    sideGainDb = settings.sideGainDb;
}

void WideChain::processBlock (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) noexcept
{
    applySettings (settings);

    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
        return;

    if (wetRamp.getTargetValue() <= 0.0f && ! wetRamp.isSmoothing())
    {
        needsReset = true; // asleep: the input passes untouched
        return;
    }

    if (needsReset)
    {
        reset();
        needsReset = false;
    }
    process (buffer);
}

void WideChain::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = juce::jmin (buffer.getNumChannels(), maxChannels);
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0 || numSamples == 0)
        return;

    // Longer than prepared (or more channels than prepared): views of at most the prepared size.
    cvn::dsp::forEachSlice (buffer, numChannels, maxBlockSize,
                            [this] (juce::AudioBuffer<float>& slice) { processSlice (slice); });
}

void WideChain::processSlice (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    for (auto* b : { &mixBus, &shifterBus, &ensembleBus, &delayBus, &flangerBus, &shifterScratch, &flangerScratch })
        useAt (*b, numChannels, numSamples);

    if (! buffer.hasBeenCleared())
        inputsAllClear = false;

    // The branches mix into mixBus, so the block keeps the input for the crossfade, unless the crossfade gives
    // out the processed signal alone: then they mix into the block itself, once the input has been read.
    const bool processedAlone = ! wetRamp.isSmoothing() && wetRamp.getCurrentValue() == 1.0f;
    auto& mix = processedAlone ? buffer : mixBus;

    for (auto* b : { &shifterBus, &ensembleBus, &delayBus, &flangerBus })
        copyChannels (*b, buffer, numChannels, numSamples);

    shifters[0].process (shifterBus);
    for (size_t i = 1; i < shifters.size(); ++i)
        runShifterVoice (shifters[i], buffer, numChannels, numSamples);
    scaleUnlessClear (shifterBus, 0.25f); // the four voices averaged
    shifterEq.process (shifterBus);
    shifterUtil.process (shifterBus);

    // The ensemble's high-pass waits for the dry EQ (below): see there.
    cvn::dsp::SVF::HeldPair ensemblePair, dryPair;
    ensemble.beginBlock (ensembleBus, ensemblePair);

    delayUtilIn.process (delayBus);
    delay.process (delayBus);
    delayEq.process (delayBus);
    delayUtil1.process (delayBus);
    delayUtil2.process (delayBus);

    flangers[0].process (flangerBus);
    copyChannels (flangerScratch, buffer, numChannels, numSamples);
    flangers[1].process (flangerScratch);
    addChannels (flangerBus, flangerScratch, numChannels, numSamples);
    scaleUnlessClear (flangerBus, 0.5f); // the two flangers averaged
    flangerEq.process (flangerBus);
    flangerUtil.process (flangerBus);

    // The dry branch filters its copy of the input where the branches are mixed. Its EQ and the ensemble's
    // high-pass are lone filter pairs on separate branches, each waiting on its own recursion: they run
    // together, as the lanes of one loop.
    if (! processedAlone)
        copyChannels (mix, buffer, numChannels, numSamples);
    dryEq.beginBlock (mix, dryPair);
    cvn::dsp::SVF::processHeldPairs (dryPair, ensemblePair);
    dryEq.endBlock (mix);
    ensemble.endBlock (ensembleBus);
    ensembleEq.process (ensembleBus);
    ensembleUtil.process (ensembleBus);

    mixBranches (mix, numChannels, numSamples);

    trailUtil0.process (mix);
    trailUtil1.process (mix);

    if (numChannels >= 2)
        processSideShelves (mix, numSamples);

    if (! processedAlone)
        crossfade (buffer, numChannels, numSamples);
}

void WideChain::runShifterVoice (cvn::dsp::Shifter& shifter, const juce::AudioBuffer<float>& block, int numChannels,
                                 int numSamples) noexcept
{
    copyChannels (shifterScratch, block, numChannels, numSamples);
    static_cast<cvn::Processor&> (shifter).process (shifterScratch);
    addChannels (shifterBus, shifterScratch, numChannels, numSamples);
}

// Built for AVX2 too, as the crossfade: eight samples a step, the same arithmetic.
TROB_AVX2_CLONES void WideChain::mixBranches (juce::AudioBuffer<float>& mix, int numChannels, int numSamples) noexcept
{
    const juce::AudioBuffer<float>* wetBuses[] { &shifterBus, &ensembleBus, &delayBus, &flangerBus };
    bool allWet = true;
    for (const auto* bus : wetBuses)
        allWet = allWet && ! bus->hasBeenCleared();

    // mix holds the filtered dry branch (its EQ wrote it, so it is not marked clear). A dry level of one
    // leaves every sample as it is.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* out = mix.getWritePointer (ch);
        if (dryLevel != 1.0f)
            juce::FloatVectorOperations::multiply (out, dryLevel, numSamples);

        if (allWet)
        {
            addFourScaled (out, shifterBus.getReadPointer (ch), ensembleBus.getReadPointer (ch),
                           delayBus.getReadPointer (ch), flangerBus.getReadPointer (ch), wetLevel, numSamples);
            continue;
        }
        for (const auto* bus : wetBuses)
            if (! bus->hasBeenCleared())
                juce::FloatVectorOperations::addWithMultiply (out, bus->getReadPointer (ch), wetLevel, numSamples);
    }
}

void WideChain::processSideShelves (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const bool anyGain = std::abs (sideGainDb[0]) > kSideGainThresholdDb
                      || std::abs (sideGainDb[1]) > kSideGainThresholdDb
                      || std::abs (sideGainDb[2]) > kSideGainThresholdDb;
    if (! anyGain)
    {
        sidePrimed = false;
        return;
    }

    if (! sidePrimed)
    {
        for (auto& f : sideFilters)
            f.reset();
        sideBuffer.clear();
        sidePrimed = true;
    }

    // Each section of the pair carries half of the moving shelf's gain.
    for (size_t i = 0; i < 2; ++i)
    {
        auto& f = sideFilters[i];
        f.cutoffHz = sideFreqHz;
        f.q = kShelfPairQ[i];
        f.g0 = cvn::dsp::prewarp (sideFreqHz, f.sampleRate);
        f.gain = std::pow (10.0f, 0.025f * 0.5f * sideGainDb[0]);
    }
    sideFilters[2].gain = std::pow (10.0f, 0.025f * sideGainDb[1]);
    sideFilters[3].gain = std::pow (10.0f, 0.025f * sideGainDb[2]);
    for (auto& f : sideFilters)
        f.recomputeTargets();

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    float* side = sideBuffer.getWritePointer (0);
    cvn::dsp::SVF* const sideSections[4] { &sideFilters[0], &sideFilters[1], &sideFilters[2], &sideFilters[3] };

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int n = juce::jmin (chunkLength, numSamples - start);
        float* l = left + start;
        float* r = right + start;

        for (int i = 0; i < n; ++i)
            side[i] = (l[i] - r[i]) * 0.5f;
        // The four in series through one loop, so their recursions overlap (the same result as one after another).
        cvn::dsp::SVF::processSeries (sideSections, 4, side, n);
        for (int i = 0; i < n; ++i)
        {
            const float mid = (l[i] + r[i]) * 0.5f;
            l[i] = mid + side[i];
            r[i] = mid - side[i];
        }
    }
}

TROB_AVX2_CLONES void WideChain::crossfade (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    // buffer still holds the input, the processed signal is in mixBus. An input marked clear counts as zeros;
    // while every input since the reset came so, none is added at all (which keeps a zero's sign).
    const bool inputClear = buffer.hasBeenCleared();
    if (! wetRamp.isSmoothing())
    {
        const float a = wetRamp.getCurrentValue();
        const float b = 1.0f - a;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* out = buffer.getWritePointer (ch); // the block is no longer marked clear
            const float* processed = mixBus.getReadPointer (ch);
            if (a == 0.0f)
            {
                if (inputClear)
                    juce::FloatVectorOperations::clear (out, numSamples); // the input alone
            }
            else if (inputsAllClear)
            {
                juce::FloatVectorOperations::copyWithMultiply (out, processed, a, numSamples);
            }
            else if (inputClear)
            {
                for (int i = 0; i < numSamples; ++i)
                    out[i] = processed[i] * a + 0.0f;
            }
            else
            {
                for (int i = 0; i < numSamples; ++i)
                    out[i] = processed[i] * a + out[i] * b;
            }
        }
        return;
    }

    // The ramp advances once per sample, shared by every channel.
    float* weights = rampValues.data();
    for (int i = 0; i < numSamples; ++i)
        weights[i] = wetRamp.getNextValue();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* processed = mixBus.getReadPointer (ch);
        float* out = buffer.getWritePointer (ch);
        if (inputClear)
            for (int i = 0; i < numSamples; ++i)
                out[i] = processed[i] * weights[i] + 0.0f;
        else
            for (int i = 0; i < numSamples; ++i)
                out[i] = processed[i] * weights[i] + out[i] * (1.0f - weights[i]);
    }
}
} // namespace trobdouble
