// State-variable filter: magnitude at the corner for each mode, the kernel
// and per-sample paths agree, coefficient glides last 5 ms, and a series run
// equals its sections run one after another.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "TestSignals.h"
#include "dsp/SVF.h"
#include "dsp/SVF2.h"
#include "TestNames.h"

using cvn::dsp::SVF;
using Mode = SVF::Mode;

namespace
{
constexpr double kRate = 48000.0;

SVF makeFilter (Mode mode, float hz, float q, float gainDb = 0.0f, double rate = kRate)
{
    SVF f;
    f.setMode (mode);
    f.setCutoffAndQ (hz, q);
    f.setGainDb (gainDb);
    f.prepare (rate);
    return f;
}

struct MagnitudeCase
{
    Mode mode;
    float gainDb;
    double probeHz;
    double expectedDb;
    double toleranceDb;
};

const char* modeName (Mode mode)
{
    switch (mode)
    {
        case Mode::Lowpass: return "Lowpass";
        case Mode::Highpass: return "Highpass";
        case Mode::Bandpass: return "Bandpass";
        case Mode::BandpassNormalized: return "BandpassNormalized";
        case Mode::Notch: return "Notch";
        case Mode::Peak: return "Peak";
        case Mode::Allpass: return "Allpass";
        case Mode::LowShelf: return "LowShelf";
        case Mode::HighShelf: return "HighShelf";
        case Mode::Bell: return "Bell";
    }
    return "?";
}

void PrintTo (const MagnitudeCase& c, std::ostream* os)
{
    *os << modeName (c.mode) << " 1000 Hz";
    if (c.gainDb != 0.0f)
        *os << " " << std::showpos << c.gainDb << std::noshowpos << " dB";
    *os << " at " << kRate / 1000.0 << " kHz, probe " << c.probeHz << " Hz -> " << c.expectedDb << " dB";
}

class SVFMagnitude : public ::testing::TestWithParam<MagnitudeCase> {};

TEST_P (SVFMagnitude, AtProbeFrequency)
{
    const auto c = GetParam();
    auto f = makeFilter (c.mode, 1000.0f, 0.70710677f, c.gainDb);
    const double db = trob::test::magnitudeDb ([&] (float x) { return f.processSample (x); }, c.probeHz, kRate);
    EXPECT_NEAR (db, c.expectedDb, c.toleranceDb);
}

INSTANTIATE_TEST_SUITE_P (Modes, SVFMagnitude,
    ::testing::Values (
        MagnitudeCase { Mode::Lowpass, 0.0f, 1000.0, -3.01, 0.05 },
        MagnitudeCase { Mode::Highpass, 0.0f, 1000.0, -3.01, 0.05 },
        MagnitudeCase { Mode::Lowpass, 0.0f, 100.0, 0.0, 0.05 },
        MagnitudeCase { Mode::Lowpass, 0.0f, 4000.0, -24.47, 0.1 },     // two octaves up, bilinear-warped 12 dB/oct
        MagnitudeCase { Mode::BandpassNormalized, 0.0f, 1000.0, 0.0, 0.05 },
        MagnitudeCase { Mode::Allpass, 0.0f, 200.0, 0.0, 0.02 },
        MagnitudeCase { Mode::Allpass, 0.0f, 1000.0, 0.0, 0.02 },
        MagnitudeCase { Mode::Allpass, 0.0f, 9000.0, 0.0, 0.02 },
        MagnitudeCase { Mode::Bell, 6.0f, 1000.0, 6.0, 0.05 },
        MagnitudeCase { Mode::Bell, -12.0f, 1000.0, -12.0, 0.05 },
        MagnitudeCase { Mode::LowShelf, 6.0f, 20.0, 6.0, 0.1 },
        MagnitudeCase { Mode::LowShelf, 6.0f, 1000.0, 3.0, 0.1 },       // half the gain at the corner
        MagnitudeCase { Mode::HighShelf, -6.0f, 20000.0, -6.0, 0.15 },
        MagnitudeCase { Mode::HighShelf, -6.0f, 1000.0, -3.0, 0.1 }),
    [] (const auto& testInfo)
    {
        const auto& c = testInfo.param;
        return trob::test::caseName (modeName (c.mode), c.gainDb != 0.0f ? trob::test::numberName (c.gainDb) + "dB" : "",
                                     "at" + trob::test::numberName (c.probeHz) + "Hz");
    });

TEST (SVF, NotchRejectsItsCentre)
{
    auto f = makeFilter (Mode::Notch, 1000.0f, 0.70710677f);
    EXPECT_LT (trob::test::magnitudeDb ([&] (float x) { return f.processSample (x); }, 1000.0, kRate), -40.0);
}

TEST (SVF, UnityGainShelvesAndBellPassUnchanged)
{
    for (auto mode : { Mode::LowShelf, Mode::HighShelf, Mode::Bell })
    {
        auto f = makeFilter (mode, 700.0f, 0.9f, 0.0f);
        juce::Random random (3);
        for (int i = 0; i < 2000; ++i)
        {
            const float x = random.nextFloat() - 0.5f;
            ASSERT_NEAR (f.processSample (x), x, 1.0e-6f);
        }
    }
}

TEST (SVF, KernelPathMatchesPerSamplePath)
{
    for (int m = 0; m <= 9; ++m)
    {
        auto kernel = makeFilter (static_cast<Mode> (m), 2500.0f, 1.3f, 4.5f);
        auto perSample = kernel;
        ASSERT_FALSE (kernel.isSmoothing());

        auto signal = trob::test::makeSine (440.0, kRate, 1024, 0.7f);
        auto expected = signal;
        kernel.processBlock (signal.data(), static_cast<int> (signal.size()));
        for (auto& x : expected)
            x = perSample.processSample (x);
        for (size_t i = 0; i < signal.size(); ++i)
            ASSERT_FLOAT_EQ (signal[i], expected[i]) << "mode " << m << " sample " << i;
    }
}

TEST (SVF, CutoffChangeGlidesOverFiveMilliseconds)
{
    auto f = makeFilter (Mode::Lowpass, 1000.0f, 0.7071f, 0.0f, 44100.0);
    f.setCutoffAndQ (1000.0f, 0.7071f);
    EXPECT_FALSE (f.isSmoothing()) << "the same settings again start no glide";

    f.setCutoffAndQ (3000.0f, 0.7071f);
    ASSERT_TRUE (f.isSmoothing());
    std::vector<float> block (64, 0.1f);
    f.processBlock (block.data(), 64);
    EXPECT_TRUE (f.isSmoothing()) << "64 samples lie inside the 220-sample glide";
    for (int i = 64; i < 220; ++i)
        f.processSample (0.0f);
    EXPECT_FALSE (f.isSmoothing());
    EXPECT_FLOAT_EQ (f.gRamp.getCurrentValue(), f.gTarget);
}

TEST (SVF, TwoChannelKernelMatchesTwoMonoFilters)
{
    struct Pair { Mode a, b; bool rampInSecond; };
    for (const auto& c : { Pair { Mode::Bell, Mode::Bell, false }, Pair { Mode::Lowpass, Mode::Highpass, false },
                           Pair { Mode::Peak, Mode::Peak, true } })
    {
        auto a = makeFilter (c.a, 800.0f, 2.0f, 3.0f), b = makeFilter (c.b, 3000.0f, 0.5f, -4.0f);
        if (c.rampInSecond)
            b.setCutoffAndQ (5000.0f, 0.5f);
        auto a2 = a, b2 = b;

        auto x = trob::test::makeSine (300.0, kRate, 512), y = trob::test::makeSine (4100.0, kRate, 512);
        auto xRef = x, yRef = y;
        SVF::processBlock2 (a, b, x.data(), y.data(), 512);
        a2.processBlock (xRef.data(), 512);
        b2.processBlock (yRef.data(), 512);
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_FLOAT_EQ (x[(size_t) i], xRef[(size_t) i]);
            ASSERT_FLOAT_EQ (y[(size_t) i], yRef[(size_t) i]);
        }
    }
}

// A cascade of sections in every mode, each channel tuned apart, some settled and some gliding.
std::vector<SVF> makeCascade (int count, bool secondChannel, int glidingEvery)
{
    std::vector<SVF> sections;
    for (int s = 0; s < count; ++s)
    {
        const auto mode = static_cast<Mode> ((s * 7 + (secondChannel ? 3 : 0)) % 10);
        const float hz = 60.0f * std::pow (1.37f, (float) (s % 17)) + (secondChannel ? 25.0f : 0.0f);
        sections.push_back (makeFilter (mode, hz, 0.4f + 0.3f * (float) (s % 5), (float) (s % 7) - 3.0f));
        if (glidingEvery > 0 && s % glidingEvery == glidingEvery - 1)
            sections.back().setCutoffAndQ (hz * 1.5f, 1.2f);
    }
    return sections;
}

std::vector<SVF*> pointersTo (std::vector<SVF>& sections)
{
    std::vector<SVF*> list;
    for (auto& f : sections)
        list.push_back (&f);
    return list;
}

TEST (SVF, SeriesRunEqualsSectionsOneAfterAnother)
{
    struct Case { int sections, glidingEvery; };
    // Short runs (the last section in each lane pair of a vector), a run split by gliding sections, and more
    // sections than one fused run holds.
    // Both the portable kernels and the widest this machine runs.
    for (const bool baseline : { true, false })
    for (const auto& c : { Case { 2, 0 }, Case { 3, 0 }, Case { 4, 0 }, Case { 5, 0 }, Case { 14, 0 }, Case { 9, 4 }, Case { 40, 0 },
                            Case { 40, 7 } })
        for (const int blockSize : { 1, 5, 64, 333 })
        {
            cvn::dsp::svfdetail::useBaselineKernels (baseline);
            SCOPED_TRACE (baseline ? "portable kernels" : "widest kernels");
            auto left = makeCascade (c.sections, false, c.glidingEvery), right = makeCascade (c.sections, true, c.glidingEvery);
            auto leftRef = left, rightRef = right, mono = left, monoRef = left;
            auto leftList = pointersTo (left), rightList = pointersTo (right), monoList = pointersTo (mono);

            juce::Random random (c.sections * 1000 + blockSize);
            for (int block = 0; block < 6; ++block)
            {
                std::vector<float> x ((size_t) blockSize), y ((size_t) blockSize);
                for (size_t i = 0; i < x.size(); ++i)
                {
                    x[i] = random.nextFloat() * 2.0f - 1.0f;
                    y[i] = random.nextFloat() * 2.0f - 1.0f;
                }
                auto xRef = x, yRef = y, m = x, mRef = x;

                SVF::processSeries2 (leftList.data(), rightList.data(), c.sections, x.data(), y.data(), blockSize);
                SVF::processSeries (monoList.data(), c.sections, m.data(), blockSize);
                for (int s = 0; s < c.sections; ++s)
                {
                    SVF::processBlock2 (leftRef[(size_t) s], rightRef[(size_t) s], xRef.data(), yRef.data(), blockSize);
                    monoRef[(size_t) s].processBlock (mRef.data(), blockSize);
                }

                for (size_t i = 0; i < x.size(); ++i)
                {
                    ASSERT_EQ (x[i], xRef[i]) << c.sections << " sections, block " << blockSize << ", sample " << i;
                    ASSERT_EQ (y[i], yRef[i]) << c.sections << " sections, block " << blockSize << ", sample " << i;
                    ASSERT_EQ (m[i], mRef[i]) << c.sections << " sections, block " << blockSize << ", sample " << i;
                }
            }
            // A section at 0 dB on both channels is skipped and rests; every other one ends where its own run does.
            const auto atRest = [] (const SVF& f) { return f.ic1eq == 0.0f && f.ic2eq == 0.0f; };
            for (int s = 0; s < c.sections; ++s)
            {
                const auto i = (size_t) s;
                if (atRest (left[i]) && atRest (right[i]))
                    continue;
                EXPECT_EQ (left[i].ic1eq, leftRef[i].ic1eq);
                EXPECT_EQ (right[i].ic2eq, rightRef[i].ic2eq);
                if (! atRest (mono[i]))
                {
                    EXPECT_EQ (mono[i].ic2eq, monoRef[i].ic2eq);
                }
            }
        }
    cvn::dsp::svfdetail::useBaselineKernels (false);
}

std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// The reference for every block path: each section's per-sample step, section after section.
void runPerSample (std::vector<SVF>& sections, std::vector<float>& data)
{
    for (auto& f : sections)
        for (auto& x : data)
            x = f.processSample (x);
}

// The settled kernels (one filter, a stereo pair) give out exactly the per-sample step's bits in every mode, over
// held settings, a glide that ends inside a block, and block lengths that are not a multiple of any vector.
// Both the portable kernels and the widest this machine runs, at middling tunings and at the edges (a cutoff of a
// few hertz with the lowest Q, one near the top of the band with a high Q, the largest gains).
TEST (SVF, BlockKernelsMatchThePerSampleStepBitForBit)
{
    struct Tuning { float hz, q, gainDb; };
    struct Case { Tuning left, right; };
    for (const bool baseline : { true, false })
    for (const auto& t : { Case { { 900.0f, 0.8f, 5.0f }, { 2600.0f, 2.1f, -7.0f } },
                           Case { { 12.0f, 0.1f, 24.0f }, { 21000.0f, 25.0f, -24.0f } } })
    for (int m = 0; m <= 9; ++m)
    {
        cvn::dsp::svfdetail::useBaselineKernels (baseline);
        SCOPED_TRACE (testing::Message() << (baseline ? "portable kernels, " : "widest kernels, ") << modeName (static_cast<Mode> (m))
                                         << " at " << t.left.hz << " and " << t.right.hz << " Hz");
        const auto mode = static_cast<Mode> (m);
        std::vector<SVF> left { makeFilter (mode, t.left.hz, t.left.q, t.left.gainDb) },
                         right { makeFilter (mode, t.right.hz, t.right.q, t.right.gainDb) };
        auto leftRef = left, rightRef = right, mono = left, monoRef = left;

        juce::Random random (m + 1);
        int block = 0;
        for (const int length : { 1, 7, 333, 64, 3, 512, 250, 5, 97, 300 })
        {
            if (block == 3) // a glide of 240 samples that starts here and ends two blocks on
                for (auto* set : { &left, &leftRef, &right, &rightRef, &mono, &monoRef })
                    (*set)[0].setCutoffAndQ (juce::jmin ((*set)[0].cutoffHz * 1.7f, cvn::dsp::topCutoffHz (kRate)), 1.4f);
            if (block == 6) // one channel of the pair glides while the other holds
                for (auto* set : { &right, &rightRef })
                    (*set)[0].setGainDb (2.0f);
            ++block;

            std::vector<float> x ((size_t) length), y ((size_t) length);
            for (size_t i = 0; i < x.size(); ++i)
            {
                x[i] = random.nextFloat() * 2.0f - 1.0f;
                y[i] = random.nextFloat() * 2.0f - 1.0f;
            }
            auto xRef = x, yRef = y, z = x, zRef = x;
            SVF::processBlock2 (left[0], right[0], x.data(), y.data(), length);
            mono[0].processBlock (z.data(), length);
            runPerSample (leftRef, xRef);
            runPerSample (rightRef, yRef);
            runPerSample (monoRef, zRef);
            for (size_t i = 0; i < x.size(); ++i)
            {
                ASSERT_EQ (bitsOf (x[i]), bitsOf (xRef[i])) << "block of " << length << ", sample " << i;
                ASSERT_EQ (bitsOf (y[i]), bitsOf (yRef[i])) << "block of " << length << ", sample " << i;
                ASSERT_EQ (bitsOf (z[i]), bitsOf (zRef[i])) << "block of " << length << ", sample " << i;
            }
        }
        EXPECT_EQ (bitsOf (left[0].ic1eq), bitsOf (leftRef[0].ic1eq));
        EXPECT_EQ (bitsOf (right[0].ic2eq), bitsOf (rightRef[0].ic2eq));
        EXPECT_EQ (bitsOf (mono[0].ic2eq), bitsOf (monoRef[0].ic2eq));
    }
    cvn::dsp::svfdetail::useBaselineKernels (false);
}

// Four filters as lanes of one loop give out each filter's own per-sample bits, in every mode, with the portable
// kernel and the widest: settled lanes next to gliding ones (a glide that starts in one lane while the others hold,
// and one that ends inside a block), edge tunings, and a set on mixed modes, which runs as two pairs.
TEST (SVF, FourFiltersAsLanesMatchThePerSampleStepBitForBit)
{
    struct Tuning { float hz, q, gainDb; };
    constexpr Tuning tunings[4] { { 900.0f, 0.8f, 5.0f }, { 12.0f, 0.1f, 24.0f }, { 21000.0f, 25.0f, -24.0f },
                                  { 2600.0f, 2.1f, -7.0f } };
    for (const bool baseline : { true, false })
    for (int m = -1; m <= 9; ++m)
    {
        cvn::dsp::svfdetail::useBaselineKernels (baseline);
        SCOPED_TRACE (testing::Message() << (baseline ? "portable kernels, " : "widest kernels, ")
                                         << (m < 0 ? "mixed modes" : modeName (static_cast<Mode> (m))));
        std::vector<SVF> filters, reference;
        for (int c = 0; c < 4; ++c)
        {
            const auto mode = static_cast<Mode> (m < 0 ? (3 * c + 1) % 10 : m);
            filters.push_back (makeFilter (mode, tunings[c].hz, tunings[c].q, tunings[c].gainDb));
        }
        reference = filters;
        SVF* lanes[4] { &filters[0], &filters[1], &filters[2], &filters[3] };

        juce::Random random (m + 20);
        int block = 0;
        for (const int length : { 1, 7, 333, 64, 3, 512, 250, 5, 97 })
        {
            if (block == 2) // lane 2 glides for 240 samples, into the block after next
                for (auto* set : { &filters, &reference })
                    (*set)[2].setCutoffAndQ (5000.0f, 1.4f);
            if (block == 5) // lanes 0 and 3 glide, on their own lengths of the same glide
                for (auto* set : { &filters, &reference })
                {
                    (*set)[0].setGainDb (-3.0f);
                    (*set)[3].setCutoffAndQ (300.0f, 0.6f);
                }
            ++block;

            std::vector<std::vector<float>> data (4, std::vector<float> ((size_t) length));
            for (auto& row : data)
                for (auto& x : row)
                    x = random.nextFloat() * 2.0f - 1.0f;
            auto expected = data;
            float* rows[4] { data[0].data(), data[1].data(), data[2].data(), data[3].data() };
            SVF::processBlock4 (lanes, rows, length);
            for (size_t c = 0; c < 4; ++c)
            {
                for (auto& x : expected[c])
                    x = reference[c].processSample (x);
                for (size_t i = 0; i < expected[c].size(); ++i)
                    ASSERT_EQ (bitsOf (data[c][i]), bitsOf (expected[c][i])) << "lane " << c << ", block of " << length
                                                                             << ", sample " << i;
            }
        }
        for (size_t c = 0; c < 4; ++c)
        {
            EXPECT_EQ (bitsOf (filters[c].ic1eq), bitsOf (reference[c].ic1eq)) << "lane " << c;
            EXPECT_EQ (bitsOf (filters[c].ic2eq), bitsOf (reference[c].ic2eq)) << "lane " << c;
        }
    }
    cvn::dsp::svfdetail::useBaselineKernels (false);
}

// A block's samples for the lane tests: noise, then edge signals in later blocks (signed zeros, values small
// enough for the filters' products to fall below the smallest normal float, values near the top of the range).
std::vector<float> laneSignal (juce::Random& random, int block, int length)
{
    std::vector<float> x ((size_t) length);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const float noise = random.nextFloat() * 2.0f - 1.0f;
        switch (block % 4)
        {
            case 1:  x[i] = i % 2 == 0 ? 0.0f : -0.0f; break;
            case 2:  x[i] = noise * 3.0e-38f; break;
            case 3:  x[i] = noise * 1.0e30f; break;
            default: x[i] = noise; break;
        }
    }
    return x;
}

// Two held pairs give out what processBlock2 gives each of them, bit for bit, whether their four filters run as
// lanes of one loop (all settled, on Highpass or a shelf, any mix of them) or the pairs run on their own (a mode
// the lanes do not take, a lane that glides), with the portable kernels and the widest, over the edge signals.
TEST (SVF, HeldPairsGiveEachPairWhatItsOwnCallGives)
{
    struct Case
    {
        const char* name;
        Mode modes[4];
    };
    const Case cases[] {
        { "high shelves beside high-passes", { Mode::HighShelf, Mode::HighShelf, Mode::Highpass, Mode::Highpass } },
        { "shelves and high-passes mixed", { Mode::LowShelf, Mode::Highpass, Mode::HighShelf, Mode::LowShelf } },
        { "a notch pair, which runs on its own", { Mode::HighShelf, Mode::HighShelf, Mode::Notch, Mode::Notch } },
    };
    struct Tuning { float hz, q, gainDb; };
    constexpr Tuning tunings[4] { { 7260.0f, 1.34f, 2.4f }, { 12.0f, 0.1f, 24.0f }, { 21000.0f, 25.0f, -24.0f },
                                  { 188.0f, 0.7071f, -7.0f } };
    for (const bool baseline : { true, false })
    for (const auto& c : cases)
    {
        cvn::dsp::svfdetail::useBaselineKernels (baseline);
        SCOPED_TRACE (testing::Message() << (baseline ? "portable kernels, " : "widest kernels, ") << c.name);
        std::vector<SVF> filters;
        for (size_t f = 0; f < 4; ++f)
            filters.push_back (makeFilter (c.modes[f], tunings[f].hz, tunings[f].q, tunings[f].gainDb));
        auto reference = filters;

        juce::Random random (11);
        int block = 0;
        for (const int length : { 1, 7, 333, 64, 3, 512, 250, 5, 97, 300 })
        {
            if (block == 6) // lane 2 glides for 240 samples, into the block after next
                for (auto* set : { &filters, &reference })
                    (*set)[2].setCutoffAndQ (5000.0f, 1.4f);
            std::vector<std::vector<float>> data;
            for (int f = 0; f < 4; ++f)
                data.push_back (laneSignal (random, block, length));
            ++block;
            auto expected = data;

            SVF::HeldPair a { { &filters[0], &filters[1] }, { data[0].data(), data[1].data() }, length };
            SVF::HeldPair b { { &filters[2], &filters[3] }, { data[2].data(), data[3].data() }, length };
            SVF::processHeldPairs (a, b);
            EXPECT_FALSE (a.isHeld() || b.isHeld());
            SVF::processBlock2 (reference[0], reference[1], expected[0].data(), expected[1].data(), length);
            SVF::processBlock2 (reference[2], reference[3], expected[2].data(), expected[3].data(), length);
            for (size_t f = 0; f < 4; ++f)
            {
                for (size_t i = 0; i < expected[f].size(); ++i)
                    ASSERT_EQ (bitsOf (data[f][i]), bitsOf (expected[f][i])) << "lane " << f << ", block of " << length
                                                                             << ", sample " << i;
                ASSERT_EQ (bitsOf (filters[f].ic1eq), bitsOf (reference[f].ic1eq)) << "lane " << f;
                ASSERT_EQ (bitsOf (filters[f].ic2eq), bitsOf (reference[f].ic2eq)) << "lane " << f;
            }
        }
    }
    cvn::dsp::svfdetail::useBaselineKernels (false);
}

// A series that ends in a lone settled section holds that pair back (the sections before it run, the skipped ones
// after it are cleared); any other series runs whole. Either way, with the held pair run after, the channels and
// every section's state come out as processSeries2 leaves them.
TEST (SVF, SeriesHoldsOnlyALoneLastSectionAndEndsAsTheWholeRun)
{
    struct Section { Mode mode; float hz, gainDb; bool glides; };
    struct Case
    {
        const char* name;
        std::vector<Section> series;
        bool held;
    };
    const Section unity { Mode::Bell, 1000.0f, 0.0f, false }, shelf { Mode::HighShelf, 7260.0f, 2.4f, false },
                  bell { Mode::Bell, 3000.0f, -4.0f, false }, peak { Mode::Peak, 500.0f, 0.0f, false },
                  cut { Mode::Highpass, 120.0f, 0.0f, false };
    const Case cases[] {
        { "a shelf between unity bells", { unity, unity, shelf, unity }, true },
        { "a shelf alone", { shelf }, true },
        { "a shelf after a peak", { cut, peak, shelf }, true },
        { "a shelf after a bell, fused with it", { bell, unity, shelf }, false },
        { "a gliding shelf", { unity, { Mode::HighShelf, 7260.0f, 2.4f, true } }, false },
        { "ending on a peak", { shelf, peak }, false },
        { "nothing but unity bells", { unity, unity }, false },
    };
    for (const bool baseline : { true, false })
    for (const auto& c : cases)
    {
        cvn::dsp::svfdetail::useBaselineKernels (baseline);
        SCOPED_TRACE (testing::Message() << (baseline ? "portable kernels, " : "widest kernels, ") << c.name);
        std::vector<SVF> left, right;
        for (const auto& s : c.series)
            for (auto* channel : { &left, &right })
            {
                channel->push_back (makeFilter (s.mode, s.hz * (channel == &left ? 1.0f : 1.1f), 0.9f, s.gainDb));
                channel->back().ic1eq = 0.25f; // unity sections are cleared when skipped
                if (s.glides)
                    channel->back().setCutoffAndQ (s.hz * 1.5f, 1.2f);
            }
        auto leftRef = left, rightRef = right;
        auto leftList = pointersTo (left), rightList = pointersTo (right), leftRefList = pointersTo (leftRef),
             rightRefList = pointersTo (rightRef);

        juce::Random random (5);
        auto x = laneSignal (random, 0, 200), y = laneSignal (random, 0, 200);
        auto xRef = x, yRef = y;
        const auto count = (int) c.series.size();
        SVF::HeldPair held, none;
        SVF::processSeries2Holding (leftList.data(), rightList.data(), count, x.data(), y.data(), (int) x.size(), held);
        EXPECT_EQ (held.isHeld(), c.held);
        SVF::processHeldPairs (held, none);
        SVF::processSeries2 (leftRefList.data(), rightRefList.data(), count, xRef.data(), yRef.data(), (int) xRef.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_EQ (bitsOf (x[i]), bitsOf (xRef[i])) << "sample " << i;
            ASSERT_EQ (bitsOf (y[i]), bitsOf (yRef[i])) << "sample " << i;
        }
        for (size_t s = 0; s < left.size(); ++s)
            for (const auto& [got, want] : { std::pair (&left[s], &leftRef[s]), std::pair (&right[s], &rightRef[s]) })
            {
                EXPECT_EQ (bitsOf (got->ic1eq), bitsOf (want->ic1eq)) << "section " << s;
                EXPECT_EQ (bitsOf (got->ic2eq), bitsOf (want->ic2eq)) << "section " << s;
            }
    }
    cvn::dsp::svfdetail::useBaselineKernels (false);
}

// A series run through a kept plan gives, block after block, what processSeries2Holding gives worked out afresh
// each block (the held pair run after), on either kernel: while sections glide and after they settle, across a
// reset and a retune (each of which the owner precedes by forgetting the plan), and when the kernels are switched
// under it. The states a forgotten plan hands back are the reference's too.
TEST (SVF, SeriesPlanFollowsTheSeriesBlockForBlock)
{
    struct Section { Mode mode; float hz, gainDb; };
    const Section unity { Mode::Bell, 1000.0f, 0.0f }, shelf { Mode::HighShelf, 7260.0f, 2.4f },
                  bell { Mode::Bell, 3000.0f, -4.0f }, peak { Mode::Peak, 500.0f, 0.0f },
                  cut { Mode::Highpass, 120.0f, 0.0f }, lowShelf { Mode::LowShelf, 160.0f, 5.0f };
    struct Case
    {
        const char* name;
        std::vector<Section> series;
    };
    std::vector<Section> twoRuns, manyRuns;
    for (int i = 0; i < 20; ++i) // more than one fused run holds
        twoRuns.push_back (i % 5 == 4 ? unity : (i % 2 == 0 ? bell : cut));
    for (int i = 0; i < 6; ++i) // more fused runs than a plan keeps: run unplanned
        manyRuns.insert (manyRuns.end(), { bell, lowShelf, peak });
    const Case cases[] {
        { "an eight-band equaliser's series", { cut, cut, cut, cut, lowShelf, bell, unity, bell, shelf } },
        { "ending on a lone shelf, held", { cut, peak, unity, shelf, unity } },
        { "two fused runs", twoRuns },
        { "fused runs between peaks, more than a plan keeps", manyRuns },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<SVF> left, right;
        for (const auto& s : c.series)
            for (auto* channel : { &left, &right })
                channel->push_back (makeFilter (s.mode, s.hz * (channel == &left ? 1.0f : 1.1f), 0.9f, s.gainDb));
        auto leftRef = left, rightRef = right;
        auto leftList = pointersTo (left), rightList = pointersTo (right), leftRefList = pointersTo (leftRef),
             rightRefList = pointersTo (rightRef);
        const auto count = (int) c.series.size();
        SVF::SeriesPlan plan;

        juce::Random random (9);
        int block = 0;
        for (const int length : { 64, 32, 1, 300, 16, 48, 7, 512, 32, 32, 250, 64, 3, 128 })
        {
            cvn::dsp::svfdetail::useBaselineKernels (block >= 10 && block < 12);
            if (block == 2) // everything glides for 240 samples, settling in the block of 300
            {
                plan.forget();
                for (auto* set : { &left, &right, &leftRef, &rightRef })
                    for (auto& section : *set)
                        section.setCutoffAndQ (section.cutoffHz * 1.25f, 1.1f);
            }
            if (block == 6)
            {
                plan.forget();
                for (auto* set : { &left, &right, &leftRef, &rightRef })
                    for (auto& section : *set)
                        section.reset();
            }
            auto x = laneSignal (random, block, length), y = laneSignal (random, block, length);
            auto xRef = x, yRef = y;
            SVF::HeldPair held, heldRef, none;
            SVF::processSeries2Planned (leftList.data(), rightList.data(), count, x.data(), y.data(), length, held, plan);
            SVF::processSeries2Holding (leftRefList.data(), rightRefList.data(), count, xRef.data(), yRef.data(), length,
                                        heldRef);
            ASSERT_EQ (held.isHeld(), heldRef.isHeld()) << "block " << block;
            SVF::processHeldPairs (held, none);
            SVF::processHeldPairs (heldRef, none);
            for (size_t i = 0; i < x.size(); ++i)
            {
                ASSERT_EQ (bitsOf (x[i]), bitsOf (xRef[i])) << "block " << block << ", sample " << i;
                ASSERT_EQ (bitsOf (y[i]), bitsOf (yRef[i])) << "block " << block << ", sample " << i;
            }
            ++block;
        }
        plan.forget();
        for (size_t s = 0; s < left.size(); ++s)
            for (const auto& [got, want] : { std::pair (&left[s], &leftRef[s]), std::pair (&right[s], &rightRef[s]) })
            {
                EXPECT_EQ (bitsOf (got->ic1eq), bitsOf (want->ic1eq)) << "section " << s;
                EXPECT_EQ (bitsOf (got->ic2eq), bitsOf (want->ic2eq)) << "section " << s;
            }
    }
    cvn::dsp::svfdetail::useBaselineKernels (false);
}

// Series runs of every length one fused run holds (each count of vectors and each place of the last section in
// its vector), with sections that glide, settle and rejoin, against the per-sample step run section by section.
TEST (SVF, SeriesRunMatchesThePerSampleStep)
{
    struct Case { int sections, glidingEvery; };
    for (const bool baseline : { true, false })
        for (const auto& c : { Case { 2, 0 }, Case { 3, 0 }, Case { 6, 0 }, Case { 9, 0 }, Case { 12, 5 }, Case { 17, 0 },
                               Case { 23, 0 }, Case { 32, 0 }, Case { 33, 6 } })
        {
            cvn::dsp::svfdetail::useBaselineKernels (baseline);
            SCOPED_TRACE (testing::Message() << (baseline ? "portable kernels, " : "widest kernels, ") << c.sections
                                             << " sections");
            auto left = makeCascade (c.sections, false, c.glidingEvery), right = makeCascade (c.sections, true, c.glidingEvery);
            auto leftRef = left, rightRef = right, mono = right, monoRef = right;
            auto leftList = pointersTo (left), rightList = pointersTo (right), monoList = pointersTo (mono);

            juce::Random random (c.sections);
            int block = 0;
            for (const int length : { 1, 5, 63, 333, 2, 512, 130, 7, 300 })
            {
                if (block++ == 4) // retuned again: a second glide, and sections that had settled glide once more
                    for (auto* set : { &left, &leftRef, &right, &rightRef, &mono, &monoRef })
                        for (size_t s = 0; s < set->size(); s += 4)
                            (*set)[s].setCutoffAndQ ((*set)[s].cutoffHz * 0.8f, 0.9f);

                std::vector<float> x ((size_t) length), y ((size_t) length);
                for (size_t i = 0; i < x.size(); ++i)
                {
                    x[i] = random.nextFloat() * 2.0f - 1.0f;
                    y[i] = random.nextFloat() * 2.0f - 1.0f;
                }
                auto xRef = x, yRef = y, z = y, zRef = y;
                SVF::processSeries2 (leftList.data(), rightList.data(), c.sections, x.data(), y.data(), length);
                SVF::processSeries (monoList.data(), c.sections, z.data(), length);
                runPerSample (leftRef, xRef);
                runPerSample (rightRef, yRef);
                runPerSample (monoRef, zRef);
                // Equal as values: a fused section may give +0 where its own formula gives -0.
                for (size_t i = 0; i < x.size(); ++i)
                {
                    ASSERT_EQ (x[i], xRef[i]) << "block of " << length << ", sample " << i;
                    ASSERT_EQ (y[i], yRef[i]) << "block of " << length << ", sample " << i;
                    ASSERT_EQ (z[i], zRef[i]) << "block of " << length << ", sample " << i;
                }
            }
        }
    cvn::dsp::svfdetail::useBaselineKernels (false);
}

// A 0 dB bell or shelf in a series is skipped: the run's output is the same sample for sample as running every
// section, and when the gain moves again the section fades in from rest without a step.
TEST (SVF, SeriesSkipsUnitySectionsAndBringsThemBackWithoutAStep)
{
    for (const auto mode : { Mode::Bell, Mode::LowShelf, Mode::HighShelf })
    {
        SCOPED_TRACE (static_cast<int> (mode));
        std::vector<SVF> series { makeFilter (Mode::Highpass, 40.0f, 0.7f), makeFilter (mode, 1000.0f, 1.0f),
                                  makeFilter (Mode::Bell, 3000.0f, 1.0f, 4.0f), makeFilter (mode, 200.0f, 0.7f) };
        auto reference = series;
        auto list = pointersTo (series);

        const auto run = [&] (int blocks, float& worstDiff, float& level)
        {
            juce::Random random (7);
            worstDiff = level = 0.0f;
            for (int b = 0; b < blocks; ++b)
            {
                std::vector<float> x (256), y (256);
                for (size_t i = 0; i < x.size(); ++i)
                    x[i] = y[i] = random.nextFloat() * 2.0f - 1.0f;
                SVF::processSeries (list.data(), (int) series.size(), x.data(), (int) x.size());
                for (auto& f : reference)
                    f.processBlock (y.data(), (int) y.size());
                for (size_t i = 0; i < x.size(); ++i)
                {
                    worstDiff = std::max (worstDiff, std::abs (x[i] - y[i]));
                    level = std::max (level, std::abs (y[i]));
                }
            }
        };

        float worstDiff = 0.0f, level = 0.0f;
        run (8, worstDiff, level);
        EXPECT_EQ (worstDiff, 0.0f) << "skipping the 0 dB sections changed the output";
        EXPECT_EQ (series[1].ic1eq, 0.0f);

        // Both unity sections move to +6 dB: the skipped ones rejoin from rest inside their 5 ms glide.
        for (auto* set : { &series, &reference })
        {
            (*set)[1].setGainDb (6.0f);
            (*set)[3].setGainDb (6.0f);
        }
        run (1, worstDiff, level);
        EXPECT_LT (trob::test::toDb (worstDiff / level), -30.0) << "the rejoining section steps";
        run (12, worstDiff, level);
        run (1, worstDiff, level);
        EXPECT_LT (trob::test::toDb (worstDiff / level), -100.0) << "the rejoined section still differs";
    }
}

TEST (SVF, TinyQIsHeavilyDampedNotDivided)
{
    auto f = makeFilter (Mode::Bandpass, 1000.0f, 0.0f);
    EXPECT_FLOAT_EQ (f.k, 10000.0f);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (std::isfinite (f.processSample (trob::test::sine (1000.0, kRate, i))));
}

TEST (SVF2, MatchesMonoFilterAndKeepsChannelsApart)
{
    cvn::dsp::SVF2 stereo;
    stereo.mode = cvn::dsp::SVF::Mode::Bell;
    stereo.cutoffHz = 1200.0f;
    stereo.q = 1.5f;
    stereo.setGainDb (5.0f);
    stereo.prepare (kRate);
    auto mono = makeFilter (Mode::Bell, 1200.0f, 1.5f, 5.0f);

    for (int i = 0; i < 2000; ++i)
    {
        const float x = trob::test::sine (900.0, kRate, i);
        const auto out = stereo.processSample ({ x, x });
        ASSERT_FLOAT_EQ (out.left, out.right);
        ASSERT_NEAR (out.left, mono.processSample (x), 1.0e-5f);
    }
}

TEST (SVF2, AllpassKeepsUnitMagnitudeAndRetuneGlides)
{
    cvn::dsp::SVF2 f;
    f.mode = cvn::dsp::SVF::Mode::Allpass;
    f.cutoffHz = 500.0f;
    f.prepare (44100.0);
    EXPECT_FALSE (f.isSmoothing()) << "preparing settles without a glide";
    const double db = trob::test::magnitudeDb ([&] (float x) { return f.processSample ({ x, 0.0f }).left; }, 3000.0, 44100.0);
    EXPECT_NEAR (db, 0.0, 0.02);

    f.cutoffHz = 2000.0f;
    f.recomputeTargets();
    for (int i = 0; i < 219; ++i)
        f.processSample ({});
    EXPECT_TRUE (f.isSmoothing());
    f.processSample ({});
    EXPECT_FALSE (f.isSmoothing()) << "floor(0.005 * 44100) = 220 steps";
}
// A filter tuned near the top of a 96 kHz stream and prepared at 44.1 kHz: its
// cutoff lies beyond the new Nyquist, where the prewarped g is negative; the
// filter must settle below Nyquist instead, so that its owner's next retune
// glides between tunings the new rate can hold.
TEST (SVFRateChange, CutoffFromAFasterRateIsHeldBelowTheNewNyquist)
{
    constexpr double kFast = 96000.0, kSlow = 44100.0;
    constexpr float kHighHz = 40000.0f;
    const float retunedHz = 0.45f * static_cast<float> (kSlow);
    juce::Random random (3);
    for (const auto mode : { Mode::Lowpass, Mode::Highpass, Mode::Bandpass, Mode::Allpass, Mode::Bell })
    {
        SCOPED_TRACE (static_cast<int> (mode));
        auto mono = makeFilter (mode, kHighHz, 0.7f, 6.0f, kFast);
        cvn::dsp::SVF2 stereo;
        stereo.mode = mode;
        stereo.cutoffHz = kHighHz;
        stereo.setGainDb (6.0f);
        stereo.prepare (kFast);
        for (int i = 0; i < 4096; ++i)
        {
            const float x = random.nextFloat() - 0.5f;
            mono.processSample (x);
            stereo.processSample ({ x, x });
        }

        mono.prepare (kSlow);
        stereo.prepare (kSlow);
        EXPECT_GT (mono.gRamp.getCurrentValue(), 0.0f);
        EXPECT_GT (stereo.gRamp.getCurrentValue(), 0.0f);
        mono.setCutoffAndQ (retunedHz, 0.7f);
        stereo.cutoffHz = retunedHz;
        stereo.recomputeTargets();
        float peak = 0.0f;
        for (int i = 0; i < 4096; ++i)
        {
            const float x = random.nextFloat() - 0.5f;
            const auto y = stereo.processSample ({ x, x });
            for (const float out : { mono.processSample (x), y.left })
                peak = std::isfinite (out) ? std::max (peak, std::abs (out)) : trob::test::kRunawayPeak;
        }
        EXPECT_LT (peak, 8.0f) << "the glide started beyond Nyquist";
    }
}
} // namespace
