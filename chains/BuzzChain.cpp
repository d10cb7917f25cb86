// The fuzz chain's parameters, binding, preparation, reset and its run over a
// block: three parallel paths, silence fade, FUZZ TONE band and the dry add.
#include "chains/BuzzChain.h"

#include "dsp/BufferSlices.h"

namespace trobdouble
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using cvn::dsp::readSwitch;
using cvn::dsp::viewOf;
using fvo = juce::FloatVectorOperations;

// A skew below 1 gives the low end more of the travel: with 20 to 12000 and skew 0.3, the half-way
// position maps to about 1209 rather than 6010.
void addFloat (Layout& layout, const char* id, const char* name, float start, float end, float interval, float skew,
               float defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                             juce::NormalisableRange<float> (start, end, interval, skew),
                                                             defaultValue));
}

void addSwitch (Layout& layout, const char* id, const char* name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
}

constexpr float kMacroRange = 127.0f;
// The erosion amount runs from its FUZZ-at-0 setting up to 100 with the square of the macro.
constexpr float kErosionAmountAtZero = 36.4366455f;
// The two constants add up to 100. With the macro at half travel the square is 0.25, so the amount
// is 36.44 + 15.89 = 52.33.
constexpr float kErosionAmountSpan = 63.5633545f;
constexpr float kSilenceThreshold = 0.001f; // peak below which the input counts as silent
constexpr double kSilenceHoldSeconds = 0.15;
constexpr double kSilenceFadeSeconds = 0.05;
constexpr double kWetRampSeconds = 0.02;
constexpr float kSwitchTolerance = 0.0001f;  // trim and sub boost smaller than this are left out
constexpr float kPresatShelfHz = 67.0f;
constexpr float kPresatShelfQ = 0.707f;
constexpr float kDcCutoffHz = 5.0f;
constexpr float kMaxToneFraction = 0.49f; // of the sample rate: keeps the band's tangent finite
constexpr float kEnvelopeScale = 126.83001f; // 100 x 1.2683001: full erosion a little below full scale

// A follower's level as the inner erosion's drive, 0 to 100.
inline float erosionDrive (float level) noexcept
{
    // Level 0.5 gives about 63.4. From a level of about 0.79 the result stays at 100, and the
    // clamp keeps larger peaks inside the range.
    return juce::jlimit (0.0f, 100.0f, kEnvelopeScale * level);
}

// The framework's copy rule: a source flagged clear clears the destination.
void copyBlock (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& source) noexcept
{
    // The destination sets the channel and sample counts, so the source must be at least as large
    // in both.
    for (int ch = 0; ch < dest.getNumChannels(); ++ch)
        dest.copyFrom (ch, 0, source, ch, 0, dest.getNumSamples());
}

// Runs a DC blocker pair: the first on channel 0, the second on every further channel. Each blocker steps as a
// local copy: stepped in place, through the bus's pointers, its state would go to memory and back every sample, on
// the recursion's path. Given detectors (a stereo bus), the louder channel's level of each blocked sample goes to
// env (0 to 100) in the same loop, so the four recursions overlap.
void runDcBlockers (DcBlocker (&blockers)[2], juce::AudioBuffer<float>& bus, EnvelopeFollower* detectors = nullptr,
                    float* env = nullptr) noexcept
{
    const int n = bus.getNumSamples();
    const int nc = bus.getNumChannels();
    int ch = 0;
    // Two channels' recursions in one loop overlap instead of waiting on each other.
    if (nc >= 2)
    {
        // These copies carry the recursion through the block and must be stored back after the
        // loop, or the next block would start from old state and jump at the seam.
        DcBlocker first = blockers[0], second = blockers[1];
        auto* left = bus.getWritePointer (0);
        auto* right = bus.getWritePointer (1);
        if (detectors == nullptr)
        {
            for (int i = 0; i < n; ++i)
            {
                left[i] = first.process (left[i]);
                right[i] = second.process (right[i]);
            }
        }
        else
        {
            EnvelopeFollower leftLevel = detectors[0], rightLevel = detectors[1];
            for (int i = 0; i < n; ++i)
            {
                const float l = first.process (left[i]);
                const float r = second.process (right[i]);
                left[i] = l;
                right[i] = r;
                // The level is measured after the DC blocker, so a constant offset does not count
                // as loudness. The louder side wins, which gives both channels one shared drive
                // value.
                const float level = juce::jmax (leftLevel.process (l), rightLevel.process (r));
                env[i] = erosionDrive (level);
            }
            detectors[0] = leftLevel;
            detectors[1] = rightLevel;
        }
        blockers[0] = first;
        blockers[1] = second;
        ch = 2;
    }
    for (; ch < nc; ++ch)
    {
        // A mono bus is handled entirely here. Detectors and env are not touched in this loop,
        // which is why runPathC3 follows the level itself when there is one channel.
        auto& blocker = blockers[ch == 0 ? 0 : 1];
        DcBlocker local = blocker;
        auto* data = bus.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            data[i] = local.process (data[i]);
        blocker = local;
    }
}
} // namespace

//==============================================================================
void BuzzChain::addParamsToLayout (Layout& layout)
{
    addFloat (layout, "bz_c0_voc_bands", "Bands", 0.0f, 4.0f, 1.0f, 1.0f, 3.0f);
    addFloat (layout, "bz_c0_voc_rangeLo", "Range Lo", 20.0f, 12000.0f, 0.1f, 0.3f, 80.0f);
    addFloat (layout, "bz_c0_voc_rangeHi", "Range Hi", 200.0f, 22050.0f, 0.1f, 0.3f, 12000.0f);
    addFloat (layout, "bz_c0_voc_width", "Width", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f);
    addFloat (layout, "bz_c0_voc_attack", "Attack", 0.1f, 500.0f, 0.01f, 0.3f, 1.0f);
    addFloat (layout, "bz_c0_voc_release", "Release", 1.0f, 2000.0f, 0.1f, 0.3f, 40.0f);
    addFloat (layout, "bz_c0_voc_output", "Output", -36.0f, 24.0f, 0.01f, 1.0f, 0.0f);
    addFloat (layout, "bz_c0_voc_dryWet", "Dry/Wet", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f);

    // Each prefix here must match the one bind() passes to the same module, and the ids also key
    // the saved state, so renaming one breaks both the lookup and older sessions.
    cvn::dsp::EQEight::addParams (layout, "bz_c0_eq_");
    cvn::dsp::Utility::addParams (layout, "bz_c0_util_");
    cvn::dsp::Redux::addParams (layout, "bz_c2_redux_");
    cvn::dsp::Vovezoz::addParams (layout, "bz_c2_eros_");
    cvn::dsp::Saturator::addParams (layout, "bz_c2_sat_");
    cvn::dsp::Utility::addParams (layout, "bz_c2_util_");
    cvn::dsp::EQEight::addParams (layout, "bz_c2_eq_");
    cvn::dsp::DynamicTube::addParams (layout, "bz_c3_tube_");
    cvn::dsp::EQEight::addParams (layout, "bz_c3_eq0_");
    cvn::dsp::Vovezoz::addParams (layout, "bz_c3_ineros_");
    cvn::dsp::EQEight::addParams (layout, "bz_c3_eq1_");

    // On means the stage is skipped; the vocoder stage stays out.
    addSwitch (layout, "bz_c0_bypass_voc", "Buzz c0 Bypass Voc", true);
    addSwitch (layout, "bz_c2_bypass_redux", "Buzz c2 Bypass Redux", false);
    addSwitch (layout, "bz_c2_bypass_eros", "Buzz c2 Bypass Eros", false);
    addSwitch (layout, "bz_c2_bypass_sat", "Buzz c2 Bypass Sat", false);
    addSwitch (layout, "bz_c3_bypass_dt", "Buzz c3 Bypass DT", false);
    addSwitch (layout, "bz_c3_bypass_innerEros", "Buzz c3 Bypass InnerEros", false);
    addFloat (layout, "bz_input_trim", "Buzz Input Trim", -36.0f, 12.0f, 0.1f, 1.0f, 0.0f);
    addFloat (layout, "bz_c2_presat_sub", "Buzz c2 PreSat Sub", 0.0f, 24.0f, 0.1f, 1.0f, 0.0f);
}

void BuzzChain::bind (juce::AudioProcessorValueTreeState& tree)
{
    // These are pointers to atomics owned by the tree, so the tree must outlive the chain's use of
    // them. An id that is not in the layout yields a null pointer.
    bypassVoc = tree.getRawParameterValue ("bz_c0_bypass_voc");
    bypassRedux = tree.getRawParameterValue ("bz_c2_bypass_redux");
    bypassErosion = tree.getRawParameterValue ("bz_c2_bypass_eros");
    bypassSat = tree.getRawParameterValue ("bz_c2_bypass_sat");
    bypassTube = tree.getRawParameterValue ("bz_c3_bypass_dt");
    bypassInnerErosion = tree.getRawParameterValue ("bz_c3_bypass_innerEros");
    inputTrim = tree.getRawParameterValue ("bz_input_trim");
    presatSub = tree.getRawParameterValue ("bz_c2_presat_sub");

    c0Vocoder.bind (tree, "bz_c0_voc_");
    c0Eq.bind (tree, "bz_c0_eq_");
    c0Util.bind (tree, "bz_c0_util_");
    c2Redux.bind (tree, "bz_c2_redux_");
    c2Erosion.bind (tree, "bz_c2_eros_");
    c2Sat.bind (tree, "bz_c2_sat_");
    c2Util.bind (tree, "bz_c2_util_");
    c2Eq.bind (tree, "bz_c2_eq_");
    c3Tube.bind (tree, "bz_c3_tube_");
    c3Eq0.bind (tree, "bz_c3_eq0_");
    c3InnerErosion.bind (tree, "bz_c3_ineros_");
    c3Eq1.bind (tree, "bz_c3_eq1_");

    // This is the parameter the chain writes itself: applyMacro() sets the amount under the prefix
    // that c2Erosion is bound to.
    erosionAmount = chainwrite::RealtimeParam (tree, "bz_c2_eros_amount");
}

void BuzzChain::prepare (const cvn::ProcessSpec& spec, int osOrder)
{
    sampleRate = cvn::dsp::rateOr (spec.sampleRate, 44100.0);
    maxBlockSize = cvn::dsp::blockSizeOr1024 (spec.maximumBlockSize);
    numChannels = cvn::dsp::channelsOr2 (spec.numChannels);
    // At 48 kHz this is 7200 samples, counted in runChain by whole slices.
    silenceHoldSamples = static_cast<int> (sampleRate * kSilenceHoldSeconds);

    c0Vocoder.prepare (sampleRate);
    c0Eq.prepare (spec);
    c0Util.prepare (spec);
    c2Redux.prepare (spec);
    c2Erosion.prepare (spec);

    for (auto& f : toneFilters)
    {
        f.prepare (spec.sampleRate);
        f.setMode (cvn::dsp::SVF::Mode::BandpassNormalized);
    }

    // The order has to be set before prepare(), since the latency read just below depends on it.
    c2Sat.osOrder = juce::jlimit (0, 4, osOrder);
    c2Sat.prepare (spec);
    // Path c2 runs through the saturator and picks up its latency; the dry signal and the other
    // two paths are delayed by the same number of samples to stay in line with it.
    alignDelay = c2Sat.latencySamples();
    alignLines.resize (static_cast<size_t> (numChannels));
    for (auto& line : alignLines)
        line.setSize (alignDelay + 2);
    c2Util.prepare (spec);
    c2Eq.prepare (spec);
    c3Tube.prepare (spec);
    c3Eq0.prepare (spec);
    c3InnerErosion.prepare (spec);
    c3Eq1.prepare (spec);

    // With no smoothing the detectors give the rectified signal itself.
    for (auto& d : c3Detectors)
    {
        d.setup (sampleRate, 0.0f, 0.0f, EnvelopeFollower::Detector::Peak);
        d.reset();
    }
    for (auto* blockers : { c2DcBlockers, c3DcBlockers })
        for (int i = 0; i < 2; ++i)
            blockers[i].setup (sampleRate, kDcCutoffHz);

    for (auto& shelf : presatShelves)
    {
        shelf.prepare (sampleRate);
        shelf.setMode (cvn::dsp::SVF::Mode::LowShelf);
        shelf.setCutoffAndQ (kPresatShelfHz, kPresatShelfQ);
    }

    for (auto* bus : { &dryCopy, &c0Bus, &c2Bus, &c3Bus, &innerErosionBus })
    {
        // The last argument lets a buffer keep its allocation when it is already big enough. Old
        // contents are not kept, hence the clear that follows.
        bus->setSize (numChannels, maxBlockSize, false, false, true);
        bus->clear();
    }
    // One drive value per sample of the longest slice; runPathC3 fills it and hands its address to
    // the inner erosion.
    erosionEnvelope.assign (static_cast<size_t> (maxBlockSize), 0.0f);

    cvn::dsp::prepareRamp (wetMix, sampleRate, kWetRampSeconds);
    cvn::dsp::prepareRamp (silenceFade, sampleRate, kSilenceFadeSeconds);

    reset();
}

void BuzzChain::reset()
{
    // Besides prepare(), runChain() calls this when the chain wakes from idle. The alignment lines
    // are left out on purpose: they keep running while idle, and clearing them would drop dry
    // samples still in flight. The two ramps and the quiet counter are not touched either.
    c0Vocoder.reset();
    c0Eq.reset();
    c0Util.reset();
    c2Redux.reset();
    c2Erosion.reset();

    for (auto& f : toneFilters)
        f.reset();
    toneActive = false;

    c2Sat.reset();
    c2Util.reset();
    c2Eq.reset();
    c3Tube.reset();
    c3Eq0.reset();
    c3InnerErosion.reset();
    c3Eq1.reset();

    for (auto& d : c3Detectors)
        d.reset();
    for (auto& b : c3DcBlockers)
        b.reset();
    for (auto& s : presatShelves)
        s.reset();
    for (auto& b : c2DcBlockers)
        b.reset();

    // The inner erosion's copy is rewritten before every use.
    for (auto* bus : { &dryCopy, &c0Bus, &c2Bus, &c3Bus })
        bus->clear();
}

// Returns the band's mix and Q for a width. Narrow widths use the band alone, with Q falling as
// the width grows; wider ones blend the unfiltered sum back in until the band is gone at 3.
BuzzChain::ToneShape BuzzChain::toneShape (float width) noexcept
{
    constexpr float kFullMixWidth = 1.9004999f;
    constexpr float kFadeStart = 1.9f, kFadeSpan = 1.1f; // the band fades out from 1.9 to 3
    constexpr float kQAtFadeStart = 0.8275767f, kQFallOverFade = 0.3020868f;

    if (! (width < kFadeStart + kFadeSpan)) // also catches a NaN width
        return { 0.0f, 0.0f };
    // Width 1 gives Q 1.252. The floor of 0.05 caps Q at about 8.6 and keeps zero or negative
    // widths out of the power. At the upper end Q is about 0.827, which meets the start of the
    // fade.
    if (width <= kFullMixWidth)
        return { 1.0f, 1.252f / std::pow (juce::jmax (width, 0.05f), 0.645f) };

    // Width 2.45 gives t = 0.5, so the mix is 1 - 0.177 = 0.823 and Q is 0.8276 x 0.5496 = 0.455.
    const float t = (width - kFadeStart) / kFadeSpan;
    return { 1.0f - std::pow (t, 2.5f), kQAtFadeStart * std::pow (kQFallOverFade, juce::jmin (1.0f, t)) };
}

//==============================================================================
void BuzzChain::applyMacro (const BlockInputs& in) noexcept
{
    const float b = juce::jlimit (0.0f, 1.0f, in.fuzz / kMacroRange);
    // The wet level follows the square of the macro: FUZZ 64 gives b = 0.504 and a target of about
    // 0.254.
    cvn::dsp::setRampTarget (wetMix, b * b);

    // The amount is written only when the gate passes the macro value, while the wet target above
    // is set on each call.
    if (macroGate.passes (in.fuzz))
        erosionAmount.write (kErosionAmountAtZero + kErosionAmountSpan * b * b);

    toneOn = in.toneOn;
    toneFreq = in.toneFreq;
    toneWidth = in.toneWidth;
}

void BuzzChain::process (juce::AudioBuffer<float>& block, const BlockInputs& in) noexcept
{
    // Runs ahead of the empty-block return, so new macro and tone settings are taken in even when
    // there is no audio.
    applyMacro (in);

    const int totalSamples = block.getNumSamples();
    if (block.getNumChannels() == 0 || totalSamples == 0)
        return;

    // The trim acts on the whole block before anything is split off, so it changes the dry signal
    // as well as what drives the three paths.
    const float trimDb = cvn::dsp::readParam (inputTrim, 0.0f);
    if (std::abs (trimDb) > kSwitchTolerance)
        block.applyGain (cvn::dsp::dbToGainOrSilence (trimDb)); // a block flagged clear stays clear

    // Channels beyond the prepared count keep the trimmed input.
    const int channels = juce::jmin (block.getNumChannels(), numChannels);
    // The work buses and the erosion envelope hold maxBlockSize samples, so a longer host block
    // has to be cut into slices that fit.
    cvn::dsp::forEachSlice (block, channels, maxBlockSize, [this] (juce::AudioBuffer<float>& slice) { runChain (slice); });
}

void BuzzChain::runChain (juce::AudioBuffer<float>& block) noexcept
{
    // Idle route, taken once the wet ramp has settled at zero. The dry signal still goes through
    // the delay, so the latency does not change when FUZZ reaches 0.
    if (wetMix.getTargetValue() <= 0.0f && ! wetMix.isSmoothing())
    {
        delayByLatency (block);
        needsReset = true;
        return;
    }
    if (needsReset)
    {
        // The modules got no audio while idle, so their filters and delays still hold sound from
        // before. It is cleared before they run again.
        reset();
        needsReset = false;
    }

    const int nc = block.getNumChannels();
    const int n = block.getNumSamples();
    auto dry = viewOf (dryCopy, nc, 0, n);
    auto c0 = viewOf (c0Bus, nc, 0, n);
    auto c2 = viewOf (c2Bus, nc, 0, n);
    auto c3 = viewOf (c3Bus, nc, 0, n);
    auto inner = viewOf (innerErosionBus, nc, 0, n);
    // The order matters: c2 copies the block before the delay, because the saturator adds that
    // latency itself. Dry, c0 and c3 copy it afterwards. Swapping the two steps would delay c2
    // twice.
    copyBlock (c2, block);
    delayByLatency (block);
    for (auto* bus : { &dry, &c0, &c3 })
        copyBlock (*bus, block);

    // Path c0. The vocoder switch registers as on: an unbound one keeps it out too.
    if (! readSwitch (bypassVoc, true))
        c0Vocoder.process (c0);
    c0Eq.process (c0);
    c0Util.process (c0);

    // The two erosions' noise does not depend on the audio: both are drawn and filtered at once, ahead of their paths.
    const bool erodeC2 = ! readSwitch (bypassErosion), erodeC3 = ! readSwitch (bypassInnerErosion);
    if (erodeC2 && erodeC3)
        cvn::dsp::Vovezoz::drawNoiseTogether (c2Erosion, c3InnerErosion, n);

    runPathC2 (c2, erodeC2);
    runPathC3 (c3, inner, erodeC3);

    // Silence: after 150 ms of whole blocks below the threshold the wet sum fades out.
    const float peak = dry.getMagnitude (0, n);
    // With blocks of 512 at 48 kHz the count passes 7200 on the 15th quiet block (7680) and then
    // stays at 7200 + 512 = 7712. One block at or above the threshold sets it back to 0.
    if (peak < kSilenceThreshold)
        quietSamples = juce::jmin (quietSamples, silenceHoldSamples) + n; // capped: never overflows
    else
        quietSamples = 0;
    cvn::dsp::setRampTarget (silenceFade, quietSamples > silenceHoldSamples ? 0.0f : 1.0f);

    if (silenceFade.isSmoothing())
    {
        // The frame loop is on the outside so that the ramp advances once per sample and all
        // channels share the same gain; one pass per channel would run it too fast.
        for (int i = 0; i < n; ++i)
        {
            const float f = silenceFade.getNextValue();
            for (int ch = 0; ch < nc; ++ch)
                block.setSample (ch, i, (c0.getSample (ch, i) + c2.getSample (ch, i) + c3.getSample (ch, i)) * f);
        }
    }
    else
    {
        const float f = silenceFade.getCurrentValue();
        for (int ch = 0; ch < nc; ++ch)
        {
            auto* out = block.getWritePointer (ch);
            fvo::add (out, c0.getReadPointer (ch), c2.getReadPointer (ch), n);
            fvo::add (out, c3.getReadPointer (ch), n);
            fvo::multiply (out, f, n);
        }
    }

    // The band shapes the wet sum alone, so it has to come before the dry signal is added. The
    // inner bus is free to serve as scratch, since runPathC3 has finished with it.
    applyToneBand (block, inner);

    // The wet sum goes on top of the full dry signal: out = dry + s x wet.
    for (int ch = 0; ch < nc; ++ch)
        fvo::add (block.getWritePointer (ch), dry.getReadPointer (ch), n);
    // The block now holds dry + wet, so this crossfade against dry leaves dry at full level: with
    // dry 0.4, wet 0.2 and s = 0.25 it gives 0.6 x 0.25 + 0.4 x 0.75 = 0.45, which is 0.4 + 0.25 x
    // 0.2.
    if (wetMix.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const float s = wetMix.getNextValue();
            for (int ch = 0; ch < nc; ++ch)
                block.setSample (ch, i, block.getSample (ch, i) * s + dry.getSample (ch, i) * (1.0f - s));
        }
    }
    else
    {
        const float s = wetMix.getCurrentValue();
        for (int ch = 0; ch < nc; ++ch)
        {
            auto* out = block.getWritePointer (ch);
            fvo::multiply (out, s, n);
            fvo::addWithMultiply (out, dry.getReadPointer (ch), 1.0f - s, n);
        }
    }
}

void BuzzChain::delayByLatency (juce::AudioBuffer<float>& block) noexcept
{
    // Works in place. runChain() calls this once per slice on both its idle and its active route,
    // so the lines see an unbroken signal; a skipped or doubled call would leave a gap or a repeat
    // in the audio.
    if (alignDelay <= 0)
        return;
    const auto delay = static_cast<float> (alignDelay);
    const int channels = juce::jmin (block.getNumChannels(), static_cast<int> (alignLines.size()));
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& line = alignLines[static_cast<size_t> (ch)];
        float* samples = block.getWritePointer (ch);
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            // The input is stored first because the next line overwrites that same sample with the
            // delayed one.
            line.write (samples[i]);
            samples[i] = line.read (delay);
        }
    }
}

void BuzzChain::runPathC2 (juce::AudioBuffer<float>& bus, bool erode) noexcept
{
    if (! readSwitch (bypassRedux))
    {
        c2Redux.process (bus);
        // The blockers belong to the Redux stage: with that stage bypassed they are skipped as
        // well.
        runDcBlockers (c2DcBlockers, bus);
    }
    if (erode)
        c2Erosion.process (bus);

    if (presatSub != nullptr)
    {
        // Loaded once, so the tests, the gain and the remembered value agree even if the parameter
        // moves during the block.
        const float subDb = presatSub->load();
        if (subDb > kSwitchTolerance)
        {
            // The power and the coefficients are worked out again only when the boost has moved
            // since the last update.
            if (std::abs (subDb - presatLastDb) > kSwitchTolerance)
            {
                for (auto& shelf : presatShelves)
                {
                    // The exponent is dB / 40, the square root of the usual amplitude gain: 12 dB
                    // gives about 1.995, whose square is 3.98.
                    shelf.gain = std::pow (10.0f, 0.025f * subDb);
                    shelf.recomputeTargets();
                }
                presatLastDb = subDb;
            }
            for (int ch = 0; ch < bus.getNumChannels(); ++ch)
                presatShelves[ch == 0 ? 0 : 1].processBlock (bus.getWritePointer (ch), bus.getNumSamples());
        }
    }

    if (! readSwitch (bypassSat))
        c2Sat.process (bus);
    c2Util.process (bus);
    c2Eq.process (bus);
}

void BuzzChain::runPathC3 (juce::AudioBuffer<float>& bus, juce::AudioBuffer<float>& innerBus, bool erode) noexcept
{
    if (! readSwitch (bypassTube))
        c3Tube.process (bus);
    c3Eq0.process (bus);

    // The level of the louder channel drives the inner erosion, 0..100 per sample.
    const int n = bus.getNumSamples();
    auto* env = erosionEnvelope.data();
    if (bus.getNumChannels() > 1)
    {
        runDcBlockers (c3DcBlockers, bus, c3Detectors, env);
    }
    else
    {
        // With one channel the helper only removes DC, so the drive is computed in a second loop
        // over the blocked samples.
        runDcBlockers (c3DcBlockers, bus);
        const auto* left = bus.getReadPointer (0);
        for (int i = 0; i < n; ++i)
            env[i] = erosionDrive (c3Detectors[0].process (left[i]));
    }

    if (erode)
    {
        // The erosion works on a copy so that its output can be added to the path below, rather
        // than replace it.
        copyBlock (innerBus, bus);
        // The module is given a pointer into erosionEnvelope, which must already hold n values for
        // this slice when process() runs.
        c3InnerErosion.amountBuffer = env;
        c3InnerErosion.process (innerBus);
        for (int ch = 0; ch < bus.getNumChannels(); ++ch)
            bus.addFrom (ch, 0, innerBus, ch, 0, n);
    }

    c3Eq1.process (bus);
}

void BuzzChain::applyToneBand (juce::AudioBuffer<float>& block, juce::AudioBuffer<float>& scratch) noexcept
{
    const auto shape = toneShape (toneWidth);
    // With the band off or faded out the wet sum passes unchanged. Clearing the flag makes the
    // next active call start from empty filters instead of state left by older audio.
    if (shape.mix <= 0.0f || ! toneOn)
    {
        toneActive = false;
        return;
    }
    if (! toneActive)
        for (auto& f : toneFilters)
            f.reset();

    const int n = block.getNumSamples();
    // There are two tone filters, so channels past the second keep the unfiltered wet sum.
    const int numFiltered = juce::jmin (2, block.getNumChannels());
    for (int ch = 0; ch < numFiltered; ++ch)
    {
        auto& filter = toneFilters[ch];
        // At 48 kHz the upper limit is 23520 Hz, just under half the rate, where the prewarping
        // tangent would grow without bound.
        const float hz = juce::jlimit (1.0f, kMaxToneFraction * static_cast<float> (filter.sampleRate), toneFreq);
        // Cutoff, Q and the prewarped g0 are set as a group, and recomputeTargets() must follow
        // once all three are in place.
        filter.cutoffHz = hz;
        filter.q = shape.q;
        filter.g0 = cvn::dsp::prewarp (hz, filter.sampleRate);
        filter.recomputeTargets();
    }

    // A partial mix filters a copy in one block call, then blends it back in a loop of its own.
    const bool fullMix = shape.mix >= 1.0f;
    float* filtered[2] {};
    for (int ch = 0; ch < numFiltered; ++ch)
    {
        // At full mix the filter runs directly on the block and no blend is needed. Otherwise the
        // block must keep its unfiltered samples for the blend, so the filter gets a copy.
        filtered[ch] = fullMix ? block.getWritePointer (ch) : scratch.getWritePointer (ch);
        if (! fullMix)
            fvo::copy (filtered[ch], block.getReadPointer (ch), n);
    }

    if (numFiltered == 2)
        cvn::dsp::SVF::processBlock2 (toneFilters[0], toneFilters[1], filtered[0], filtered[1], n);
    else
        toneFilters[0].processBlock (filtered[0], n);

    if (! fullMix)
        for (int ch = 0; ch < numFiltered; ++ch)
        {
            auto* data = block.getWritePointer (ch);
            const float* wet = filtered[ch];
            for (int i = 0; i < n; ++i)
            {
                const float x = data[i];
                // With mix 0.823, x = 0.5 and a filtered value of 0.1, the result is 0.5 - 0.4 x
                // 0.823 = 0.171.
                data[i] = x + (wet[i] - x) * shape.mix;
            }
        }
    toneActive = true;
}
} // namespace trobdouble
