// The noise vocoder's colouring response, the per-block settings and the
// per-sample envelope, noise and convolution.
#include "chains/SimpleVocoder.h"

namespace trobdouble
{
namespace
{
// A decaying, strongly high-passed response (sum about 0.0065,
// energy about 9.5); the last taps are below 0.002.
constexpr std::array<float, derived_ir::kLength> kTable {
    1.001270f, 0.546687f, -2.240550f, -1.202920f, 1.052030f, 0.344674f, 0.012457f, 0.353985f,
    0.134629f, -0.244868f, -0.198808f, 0.147311f, 0.238213f, -0.027682f, -0.207503f, -0.045407f,
    0.171621f, 0.113067f, -0.097505f, -0.126768f, 0.044449f, 0.134453f, 0.019904f, -0.101734f,
    -0.048729f, 0.076593f, 0.077925f, -0.030402f, -0.072785f, 0.004882f, 0.070871f, 0.028372f,
    -0.045101f, -0.036257f, 0.030628f, 0.048149f, -0.003342f, -0.038183f, -0.006886f, 0.035038f,
    0.023659f, -0.017123f, -0.022834f, 0.010235f, 0.027597f, 0.005394f, -0.018179f, -0.007969f,
    0.016229f, 0.016446f, -0.004548f, -0.012784f, 0.002201f, 0.014929f, 0.006673f, -0.007573f,
    -0.005896f, 0.007009f, 0.010367f, 0.000376f, -0.006392f, -0.000367f, 0.007714f, 0.005486f,
    -0.002429f, -0.003559f, 0.002812f, 0.006146f, 0.001828f, -0.002754f, -0.000801f, 0.003858f,
    0.003879f, -0.000202f, -0.001815f, 0.001065f, 0.003508f, 0.001893f, -0.000880f, -0.000572f,
    0.001907f, 0.002541f, 0.000593f, -0.000731f, 0.000419f, 0.001968f, 0.001523f, -0.000021f,
    -0.000252f, 0.000967f, 0.001600f, 0.000753f, -0.000145f, 0.000221f, 0.001112f, 0.001105f,
    0.000305f, -0.000016f, 0.000531f, 0.000994f, 0.000673f, 0.000127f, 0.000178f, 0.000649f,
    0.000764f, 0.000379f, 0.000115f, 0.000330f, 0.000623f, 0.000530f, 0.000224f, 0.000173f,
    0.000402f, 0.000518f, 0.000349f, 0.000169f, 0.000234f, 0.000401f, 0.000394f, 0.000234f,
    0.000167f, 0.000268f, 0.000353f, 0.000286f, 0.000176f, 0.000181f, 0.000268f, 0.000286f,
    0.000208f, 0.000153f, 0.000191f, 0.000244f, 0.000222f, 0.000159f, 0.000146f, 0.000187f,
    0.000207f, 0.000171f, 0.000133f, 0.000143f, 0.000172f, 0.000168f, 0.000134f, 0.000119f,
    0.000136f, 0.000150f, 0.000134f, 0.000111f, 0.000110f, 0.000124f, 0.000126f, 0.000109f,
    0.000096f, 0.000101f, 0.000110f, 0.000104f, 0.000090f, 0.000086f, 0.000092f, 0.000094f,
    0.000085f, 0.000077f, 0.000077f, 0.000081f, 0.000079f, 0.000071f, 0.000067f, 0.000069f,
    0.000070f, 0.000066f, 0.000061f, 0.000059f, 0.000061f, 0.000060f, 0.000056f, 0.000052f,
    0.000052f, 0.000053f, 0.000051f, 0.000047f, 0.000046f, 0.000046f, 0.000046f, 0.000043f,
    0.000041f, 0.000040f, 0.000040f, 0.000039f, 0.000037f, 0.000035f, 0.000035f, 0.000035f,
    0.000033f, 0.000032f, 0.000031f, 0.000031f, 0.000030f, 0.000028f, 0.000027f, 0.000027f,
    0.000026f, 0.000026f, 0.000024f, 0.000024f, 0.000023f, 0.000023f, 0.000022f, 0.000021f,
    0.000021f, 0.000020f, 0.000020f, 0.000019f, 0.000018f, 0.000018f, 0.000017f, 0.000017f,
    0.000016f, 0.000016f, 0.000015f, 0.000015f, 0.000014f, 0.000014f, 0.000014f, 0.000013f,
    0.000013f, 0.000012f, 0.000012f, 0.000012f, 0.000012f, 0.000011f, 0.000011f, 0.000010f,
    0.000010f, 0.000010f, 0.000010f, 0.000009f, 0.000009f, 0.000009f, 0.000009f, 0.000008f,
    0.000008f, 0.000008f, 0.000008f, 0.000007f, 0.000007f, 0.000007f, 0.000007f, 0.000007f,
    0.000006f, 0.000006f, 0.000006f, 0.000006f, 0.000006f, 0.000005f, 0.000005f, 0.000005f,
};

// The response back to front, so the convolution runs forwards over the history.
constexpr auto kReversed = []
{
    // r[0] takes the last tap and r[255] the first, 1.001270, which therefore meets the newest
    // sample at the end of the convolution window.
    std::array<float, derived_ir::kLength> r {};
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = kTable[r.size() - 1 - i];
    return r;
}();

constexpr float kInt32Scale = 4.656613e-10f; // 2^-31
constexpr float kDepthPerWet = 0.6f;
constexpr float kBandCutoffHz = 1000.0f;
constexpr float kBandQ = 0.707f;
} // namespace

namespace derived_ir
{
const std::array<float, kLength> kIR = kTable;
}

void SimpleVocoder::bind (juce::AudioProcessorValueTreeState& tree, const juce::String& prefix)
{
    attackParam = cvn::dsp::bindParam (tree, prefix, "attack");
    releaseParam = cvn::dsp::bindParam (tree, prefix, "release");
    outputParam = cvn::dsp::bindParam (tree, prefix, "output");
    dryWetParam = cvn::dsp::bindParam (tree, prefix, "dryWet");
}

// The followers start from the times last held in attackMs and releaseMs; process sets them again
// from the parameters on every block. Allocates the rings, so it belongs outside the audio
// callback.
void SimpleVocoder::prepare (double newSampleRate)
{
    sampleRate = cvn::dsp::rateOr (newSampleRate, 44100.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        followers[ch].setup (sampleRate, juce::jmax (0.0f, attackMs), juce::jmax (0.0f, releaseMs),
                             EnvelopeFollower::Detector::Peak);
        followers[ch].reset();

        auto& filter = bandFilters[ch];
        filter.prepare (sampleRate);
        filter.setMode (cvn::dsp::SVF::Mode::Highpass);
        filter.setCutoffAndQ (kBandCutoffHz, kBandQ);
        filter.reset();

        // Twice the response length, to hold both copies of the history; process checks for this
        // size before it runs.
        noiseRing[ch].assign (2 * derived_ir::kLength, 0.0f);
    }
    ringIndex = 0;
}

// Clears the signal memory without resizing anything, so nothing is allocated here.
void SimpleVocoder::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        followers[ch].reset();
        bandFilters[ch].reset();
        std::fill (noiseRing[ch].begin(), noiseRing[ch].end(), 0.0f);
    }
    ringIndex = 0;
}

// The three shifts permute the nonzero 32-bit states, so a nonzero seed never reaches zero, where
// the generator would stick and the noise stop. The signed reading of the bits is scaled to about
// -1..1: state 1 becomes 270369, which returns about 0.000126.
float SimpleVocoder::nextNoise (int channel) noexcept
{
    auto& s = noiseState[channel];
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<float> (static_cast<juce::int32> (s)) * kInt32Scale;
}

// Stores n in both copies, then convolves the newest 256 samples with the response. It leaves
// ringIndex alone; the caller advances it once both channels are done. With ringIndex at 3 the
// window covers slots 4 to 259, and slot 259 is the copy of n just written. At 255 it ends at slot
// 511, the last one.
float SimpleVocoder::colouredNoise (int channel, float n) noexcept
{
    auto* ring = noiseRing[channel].data();
    ring[ringIndex] = n;
    ring[ringIndex + derived_ir::kLength] = n;

    // The newest sample sits at ringIndex + 256, the oldest kept at ringIndex + 1.
    const float* window = ring + ringIndex + 1;
    // Eight independent sums let the compiler vectorise the loop without reordering float
    // additions. The stride needs kLength to be a multiple of 8; 256 taps take 32 passes.
    float acc[8] {};
    for (int j = 0; j < derived_ir::kLength; j += 8)
        for (int lane = 0; lane < 8; ++lane)
            acc[lane] += kReversed[static_cast<size_t> (j + lane)] * window[j + lane];
    // The grouping fixes the order of the additions, and with it the rounding of the result.
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

void SimpleVocoder::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    const int numSamples = buffer.getNumSamples();
    // The rings are empty until prepare has run, and the block then passes unchanged. Checking the
    // first is enough, as prepare sizes both together.
    if (numChannels == 0 || numSamples == 0 || noiseRing[0].size() < 2 * derived_ir::kLength)
        return;

    // Controls are read once per block and held for its length, so a change takes effect as a step
    // at the next block.
    attackMs = juce::jlimit (0.1f, 500.0f, cvn::dsp::readParam (attackParam, 1.0f));
    releaseMs = juce::jlimit (1.0f, 2000.0f, cvn::dsp::readParam (releaseParam, 40.0f));
    outputGain = std::pow (10.0f, cvn::dsp::readParam (outputParam, 0.0f) / 20.0f);
    dryWet = juce::jlimit (0.0f, 100.0f, cvn::dsp::readParam (dryWetParam, 100.0f)) * 0.01f;
    for (auto& f : followers)
        f.setup (sampleRate, attackMs, releaseMs, EnvelopeFollower::Detector::Peak);

    // Full wet gives a depth of 0.6, half wet 0.3.
    const float depth = kDepthPerWet * dryWet;
    // The second pointer is null for a mono buffer; the loops stop at numChannels and never touch
    // it.
    float* channels[2] { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float x = channels[ch][i];
            // Only the detector hears the high-passed signal; the sample being modulated is the
            // unfiltered x.
            const float env = followers[ch].process (bandFilters[ch].processSample (x));
            const float y = colouredNoise (ch, nextNoise (ch));
            // The noise multiplies the input instead of being added on its own, so a silent input
            // stays silent. With depth 0.6, env 0.5 and y 0.4 the factor is 1.12 before the output
            // gain. At zero wet the factor is 1 and just the output gain remains.
            channels[ch][i] = x * (1.0f + depth * env * y) * outputGain;
        }
        // Advances after the channel loop because both histories share the index; moving it per
        // channel would misplace the second channel's samples. The mask wraps 255 to 0 and relies
        // on kLength being a power of two.
        ringIndex = (ringIndex + 1) & (derived_ir::kLength - 1);
    }
}
} // namespace trobdouble
