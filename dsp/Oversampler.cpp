// Half-band polyphase IIR oversampling: each 2x stage runs a direct and a
// delayed chain of first-order all-passes, the arithmetic of JUCE's stage
// lane for lane, with a channel pair's two chains in one vector.
#include "dsp/Oversampler.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FollowerLanes.h"

#include <algorithm>
#include <atomic>
#include <tuple>
#include <type_traits>
#include <utility>

namespace cvn::dsp
{
namespace
{
typedef float Float4 __attribute__ ((vector_size (16)));
typedef float Float2 __attribute__ ((vector_size (8)));
typedef int Int4 __attribute__ ((vector_size (16)));

constexpr int kMaxPathStages = 16;

// One all-pass of either chain: y = a x + s, s' = x - a y.
template <typename V>
inline V allpass (V x, V a, V& s) noexcept
{
    const V y = a * x + s;
    s = x - a * y;
    return y;
}

// Coefficients and states of a channel pair: lanes 0, 1 the left and right
// direct chain, 2, 3 the delayed one, for as many sections as the delayed
// chain has; the direct chain's remaining sections two lanes wide. The section
// counts are either taken from the design (int) or known when compiling
// (std::integral_constant), which lets a whole stage live in registers.
template <typename PairedCount, typename ExtraCount, int Capacity, int ExtraCapacity>
struct ChainPair
{
    Float4 a[static_cast<size_t> (Capacity)], s[static_cast<size_t> (Capacity)];
    Float2 extraA[static_cast<size_t> (ExtraCapacity)], extraS[static_cast<size_t> (ExtraCapacity)];
    PairedCount paired {};
    ExtraCount extra {};

    ChainPair() = default;
    ChainPair (const std::vector<float>& coeffs, int direct, const float* stateL, const float* stateR) noexcept
    {
        load (coeffs, direct, stateL, stateR);
    }

    void load (const std::vector<float>& coeffs, int direct, const float* stateL, const float* stateR) noexcept
    {
        if constexpr (std::is_same_v<PairedCount, int>)
        {
            paired = static_cast<int> (coeffs.size()) - direct;
            extra = direct - paired;
        }
        for (int j = 0; j < paired; ++j)
        {
            const float d = coeffs[static_cast<size_t> (j)], e = coeffs[static_cast<size_t> (direct + j)];
            a[j] = Float4 { d, d, e, e };
            s[j] = Float4 { stateL[j], stateR[j], stateL[direct + j], stateR[direct + j] };
        }
        for (int j = 0; j < extra; ++j)
        {
            const float d = coeffs[static_cast<size_t> (paired + j)];
            extraA[j] = Float2 { d, d };
            extraS[j] = Float2 { stateL[paired + j], stateR[paired + j] };
        }
    }

    void store (int direct, float* stateL, float* stateR) const noexcept
    {
        for (int j = 0; j < paired; ++j)
        {
            stateL[j] = s[j][0];
            stateR[j] = s[j][1];
            stateL[direct + j] = s[j][2];
            stateR[direct + j] = s[j][3];
        }
        for (int j = 0; j < extra; ++j)
        {
            stateL[paired + j] = extraS[j][0];
            stateR[paired + j] = extraS[j][1];
        }
    }

    // Lanes 0, 1 of the result: the direct chain's output; 2, 3: the delayed one's.
    inline Float4 run (Float4 v) noexcept
    {
        for (int j = 0; j < paired; ++j)
            v = allpass (v, a[j], s[j]);
        Float2 direct { v[0], v[1] };
        for (int j = 0; j < extra; ++j)
            direct = allpass (direct, extraA[j], extraS[j]);
        return Float4 { direct[0], direct[1], v[2], v[3] };
    }
};

using PairChains = ChainPair<int, int, kMaxPathStages, kMaxPathStages>;

template <int Paired, int Extra>
using FixedChains = ChainPair<std::integral_constant<int, Paired>, std::integral_constant<int, Extra>, Paired,
                              (Extra > 0 ? Extra : 1)>;

bool fitsPairs (const std::vector<float>& coeffs, int direct) noexcept
{
    const int total = static_cast<int> (coeffs.size());
    return direct <= kMaxPathStages && total - direct >= 0 && total - direct <= direct;
}

// One channel, as JUCE's stage runs it.
float runChain (const float* coeffs, int begin, int end, float* state, float input) noexcept
{
    for (int n = begin; n < end; ++n)
        input = allpass (input, coeffs[n], state[n]);
    return input;
}
} // namespace

Oversampler::Oversampler (size_t channels, size_t factorOrder, FilterType type, bool isMaximumQuality,
                          bool useIntegerLatency)
    : numChannels (std::max<size_t> (channels, 1))
{
    if (type != FilterType::filterHalfBandPolyphaseIIR || useIntegerLatency || factorOrder == 0 || factorOrder > 4)
    {
        fallback = std::make_unique<juce::dsp::Oversampling<float>> (numChannels, factorOrder, type,
                                                                       isMaximumQuality, useIntegerLatency);
        factor = fallback->getOversamplingFactor();
        latency = fallback->getLatencyInSamples();
        return;
    }

    // The stage designs JUCE's oversampler makes for these settings.
    for (size_t n = 0; n < factorOrder; ++n)
    {
        const auto twUp = (isMaximumQuality ? 0.10f : 0.12f) * (n == 0 ? 0.5f : 1.0f);
        const auto twDown = (isMaximumQuality ? 0.12f : 0.15f) * (n == 0 ? 0.5f : 1.0f);
        const auto gaindBStartUp = (isMaximumQuality ? -90.0f : -70.0f);
        const auto gaindBStartDown = (isMaximumQuality ? -75.0f : -60.0f);
        const auto gaindBFactorUp = (isMaximumQuality ? 10.0f : 8.0f);
        const auto gaindBFactorDown = (isMaximumQuality ? 10.0f : 8.0f);

        using Design = juce::dsp::FilterDesign<float>;
        const auto up = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (
            twUp, gaindBStartUp + gaindBFactorUp * static_cast<float> (n));
        const auto down = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (
            twDown, gaindBStartDown + gaindBFactorDown * static_cast<float> (n));

        auto stage = std::make_unique<Stage>();
        auto collect = [] (const Design::IIRPolyphaseAllpassStructure& s, std::vector<float>& coeffs, int& direct)
        {
            for (int i = 0; i < s.directPath.size(); ++i)
                coeffs.push_back (s.directPath.getObjectPointer (i)->coefficients[0]);
            direct = static_cast<int> (coeffs.size());
            for (int i = 1; i < s.delayedPath.size(); ++i)
                coeffs.push_back (s.delayedPath.getObjectPointer (i)->coefficients[0]);
        };
        collect (up, stage->up, stage->upDirect);
        collect (down, stage->down, stage->downDirect);
        pairable = (n == 0 || pairable) && fitsPairs (stage->up, stage->upDirect)
                && fitsPairs (stage->down, stage->downDirect);
        stages.push_back (std::move (stage));
        factor *= 2;
    }

    // The latency as JUCE works it out from the same designs.
    latency = juce::dsp::Oversampling<float> (numChannels, factorOrder, type, isMaximumQuality, false)
                  .getLatencyInSamples();
    chooseFusedKernels();
}

Oversampler::~Oversampler() = default;

void Oversampler::initProcessing (size_t maximumNumberOfSamplesBeforeOversampling)
{
    if (fallback != nullptr)
    {
        fallback->initProcessing (maximumNumberOfSamplesBeforeOversampling);
        return;
    }

    const auto channels = static_cast<int> (numChannels);
    auto samples = maximumNumberOfSamplesBeforeOversampling;
    for (auto& stage : stages)
    {
        samples *= 2;
        stage->buffer.setSize (channels, static_cast<int> (samples), false, false, true);
        stage->upState.setSize (channels, static_cast<int> (stage->up.size()));
        stage->downState.setSize (channels, static_cast<int> (stage->down.size()));
        stage->downDelay.assign (numChannels, 0.0f);
    }
    ready = true;
    reset();
}

void Oversampler::reset() noexcept
{
    if (fallback != nullptr)
    {
        fallback->reset();
        return;
    }
    if (! ready)
        return;
    for (auto& stage : stages)
    {
        stage->buffer.clear();
        stage->upState.clear();
        stage->downState.clear();
        std::fill (stage->downDelay.begin(), stage->downDelay.end(), 0.0f);
    }
}

juce::dsp::AudioBlock<float> Oversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept
{
    bool blocked = false;
    return upPass (inputBlock, nullptr, blocked);
}

juce::dsp::AudioBlock<float> Oversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock,
                                                            std::array<DCBlocker, 2>& pairBlockers, bool& blocked) noexcept
{
    return upPass (inputBlock, &pairBlockers, blocked);
}

juce::dsp::AudioBlock<float> Oversampler::upPass (const juce::dsp::AudioBlock<const float>& inputBlock,
                                                  std::array<DCBlocker, 2>* pairBlockers, bool& blocked) noexcept
{
    blocked = false;
    if (fallback != nullptr)
        return fallback->processSamplesUp (inputBlock);
    if (! ready)
        return {};

    // Channel pairs the block holds go through every stage at once; the rest
    // stage by stage, where a stage after the first runs every prepared
    // channel, as JUCE's does.
    const int fused = pairable ? static_cast<int> (inputBlock.getNumChannels()) / 2 * 2 : 0;
    for (int ch = 0; ch < fused; ch += 2)
        upFused (inputBlock, ch, ch == 0 ? pairBlockers : nullptr);
    blocked = fused > 0 && pairBlockers != nullptr;

    juce::dsp::AudioBlock<const float> input = inputBlock;
    juce::dsp::AudioBlock<float> block;
    for (auto& stage : stages)
    {
        stage->upsample (input, fused);
        block = juce::dsp::AudioBlock<float> (stage->buffer).getSubBlock (0, input.getNumSamples() * 2);
        input = block;
    }
    for (auto& stage : stages)
        stage->snapStates (stage->upState);
    return block;
}

void Oversampler::processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept
{
    if (fallback != nullptr)
    {
        fallback->processSamplesDown (outputBlock);
        return;
    }
    if (! ready)
        return;

    const int fused = pairable ? static_cast<int> (outputBlock.getNumChannels()) / 2 * 2 : 0;
    for (int ch = 0; ch < fused; ch += 2)
        downFused (outputBlock, ch);

    auto samples = outputBlock.getNumSamples();
    for (size_t n = 0; n + 1 < stages.size(); ++n)
        samples *= 2;
    for (size_t n = stages.size() - 1; n > 0; --n)
    {
        auto block = juce::dsp::AudioBlock<float> (stages[n - 1]->buffer).getSubBlock (0, samples);
        stages[n]->downsample (block, fused);
        samples /= 2;
    }
    stages.front()->downsample (outputBlock, fused);
    for (auto& stage : stages)
        stage->snapStates (stage->downState);
}

namespace
{
// Every stage's chains, reached by stage number: read from the designs at run time, or fixed when compiling.
struct RuntimeChains
{
    PairChains lanes[4]; // one per stage, up to 16x
    int count = 0;

    template <int S>
    PairChains& at() noexcept
    {
        return lanes[S];
    }

    template <typename Fn>
    void forEach (Fn&& fn) noexcept
    {
        for (int s = 0; s < count; ++s)
            fn (s, lanes[s]);
    }
};

template <typename... Chains>
struct FixedChainSet
{
    std::tuple<Chains...> lanes;

    template <int S>
    auto& at() noexcept
    {
        return std::get<S> (lanes);
    }

    template <typename Fn>
    void forEach (Fn&& fn) noexcept
    {
        forEachIn (fn, std::index_sequence_for<Chains...> {});
    }

private:
    template <typename Fn, size_t... I>
    void forEachIn (Fn& fn, std::index_sequence<I...>) noexcept
    {
        (fn (static_cast<int> (I), std::get<I> (lanes)), ...);
    }
};

// A stage's two frames (lanes even L, even R, odd L, odd R) into its buffer: each channel's pair side by side,
// one store each.
inline void storeFrames (Float4 frames, float* left, float* right) noexcept
{
    const Float4 byChannel = __builtin_shuffle (frames, Int4 { 0, 2, 1, 3 });
    const Float2 l { byChannel[0], byChannel[1] }, r { byChannel[2], byChannel[3] };
    __builtin_memcpy (left, &l, sizeof (Float2));
    __builtin_memcpy (right, &r, sizeof (Float2));
}

// The DC blockers a caller has run on the oversampled pair as it leaves the
// last stage, left and right in the two lanes.
using PairHighPass = DCBlockerLanesOf<Float2>;

// Stage S's turn going up, over base sample k: its 2^S input frames (the
// stream's sample at the first stage, the stage below's buffer above it) into
// 2^(S+1) frames of its own buffer, the direct chain's first, as a stage's own
// pass leaves them (a later block with fewer channels reads them); the last
// stage's buffer is the oversampled block, through the DC blockers when
// Blocked (their recursion then overlaps the stages' instead of following
// them in a pass of its own).
template <int S, bool Blocked, typename Set>
inline void upTurn (Set& chains, PairHighPass& highPass, const float* inL, const float* inR, float* const* bufL,
                    float* const* bufR, int k) noexcept
{
    constexpr int frames = 1 << S;
    const float* srcL = S == 0 ? inL + k : bufL[S > 0 ? S - 1 : 0] + k * frames;
    const float* srcR = S == 0 ? inR + k : bufR[S > 0 ? S - 1 : 0] + k * frames;
    float* const dstL = bufL[S] + 2 * k * frames;
    float* const dstR = bufR[S] + 2 * k * frames;
    auto& lanes = chains.template at<S>();
#pragma GCC unroll 8
    for (int j = 0; j < frames; ++j)
    {
        const float l = srcL[j], r = srcR[j];
        Float4 y = lanes.run (Float4 { l, r, l, r });
        if constexpr (Blocked)
        {
            const Float2 even = highPass.step (Float2 { y[0], y[1] });
            const Float2 odd = highPass.step (Float2 { y[2], y[3] });
            y = Float4 { even[0], even[1], odd[0], odd[1] };
        }
        storeFrames (y, dstL + 2 * j, dstR + 2 * j);
    }
}

// Stage S's turn going down, over base sample k: 2^(S+1) samples of its
// buffer (the oversampled block at the last stage, what the stage above
// handed down below it) into 2^S, kept in the stage below's buffer as its own
// pass does, or the output at the first stage.
template <int S, typename Set>
inline void downTurn (Set& chains, Float2* delays, float* outL, float* outR, float* const* bufL,
                      float* const* bufR, int k) noexcept
{
    constexpr int frames = 1 << S;
    const float* const srcL = bufL[S] + 2 * k * frames;
    const float* const srcR = bufR[S] + 2 * k * frames;
    float* const dstL = S == 0 ? outL + k : bufL[S > 0 ? S - 1 : 0] + k * frames;
    float* const dstR = S == 0 ? outR + k : bufR[S > 0 ? S - 1 : 0] + k * frames;
    auto& lanes = chains.template at<S>();
    Float2 delay = delays[S];
#pragma GCC unroll 8
    for (int j = 0; j < frames; ++j)
    {
        Float2 left, right;
        __builtin_memcpy (&left, srcL + 2 * j, sizeof (Float2));
        __builtin_memcpy (&right, srcR + 2 * j, sizeof (Float2));
        const Float4 y = lanes.run (Float4 { left[0], right[0], left[1], right[1] });
        const Float2 out = (delay + Float2 { y[0], y[1] }) * 0.5f;
        delay = Float2 { y[2], y[3] };
        dstL[j] = out[0];
        dstR[j] = out[1];
    }
    delays[S] = delay;
}

template <int... S, typename Fn>
inline void forEachStage (std::integer_sequence<int, S...>, Fn&& fn) noexcept
{
    (fn (std::integral_constant<int, S> {}), ...);
}

// Every stage takes a turn per base sample, each on the sample the stage
// feeding it finished a turn earlier (the lag: how many turns a stage runs
// behind the first), so the turns within one step are independent and the
// stages' recursions overlap instead of each waiting for the one below it.
// Each stage still sees its own input in order: the samples stay the same.
template <int N, typename Turn>
inline void runSkewed (int numSamples, Turn&& turn) noexcept
{
    constexpr int lastLag = N - 1;
    const auto step = [&] (int i, auto checked)
    {
        forEachStage (std::make_integer_sequence<int, N> {}, [&] (auto stage)
        {
            const int k = i - decltype (stage)::value;
            if constexpr (decltype (checked)::value)
                if (k < 0 || k >= numSamples)
                    return;
            turn (stage, k);
        });
    };
    int i = 0;
    for (; i < lastLag; ++i)
        step (i, std::true_type {});
    for (; i < numSamples; ++i)
        step (i, std::false_type {});
    for (; i < numSamples + lastLag; ++i)
        step (i, std::true_type {});
}

using Stages = std::vector<std::unique_ptr<Oversampler::Stage>>;

// Channels ch and ch + 1 up through every stage in one loop, and through the DC blockers where there are any.
template <int N, typename Set>
void upPair (Set& chains, Stages& stages, const float* inL, const float* inR, int ch, int numSamples,
             std::array<DCBlocker, 2>* blockers) noexcept
{
    float* bufL[static_cast<size_t> (N)] {};
    float* bufR[static_cast<size_t> (N)] {};
    chains.forEach ([&] (int s, auto& lanes)
    {
        auto& stage = *stages[static_cast<size_t> (s)];
        lanes.load (stage.up, stage.upDirect, stage.upState.getWritePointer (ch), stage.upState.getWritePointer (ch + 1));
        bufL[s] = stage.buffer.getWritePointer (ch);
        bufR[s] = stage.buffer.getWritePointer (ch + 1);
    });

    const auto run = [&] (auto blocked)
    {
        PairHighPass highPass;
        if constexpr (decltype (blocked)::value)
            for (size_t c = 0; c < 2; ++c)
                highPass.load (c, (*blockers)[c]);
        runSkewed<N> (numSamples, [&] (auto stage, int k)
        {
            constexpr int S = decltype (stage)::value;
            upTurn<S, decltype (blocked)::value && S == N - 1> (chains, highPass, inL, inR, bufL, bufR, k);
        });
        if constexpr (decltype (blocked)::value)
            for (size_t c = 0; c < 2; ++c)
                highPass.store (c, (*blockers)[c]);
    };
    if (blockers != nullptr)
        run (std::true_type {});
    else
        run (std::false_type {});

    chains.forEach ([&] (int s, auto& lanes)
    {
        auto& stage = *stages[static_cast<size_t> (s)];
        lanes.store (stage.upDirect, stage.upState.getWritePointer (ch), stage.upState.getWritePointer (ch + 1));
    });
}

template <int N, typename Set>
void downPair (Set& chains, Stages& stages, float* outL, float* outR, int ch, int numSamples) noexcept
{
    float* bufL[static_cast<size_t> (N)] {};
    float* bufR[static_cast<size_t> (N)] {};
    Float2 delays[static_cast<size_t> (N)] {};
    chains.forEach ([&] (int s, auto& lanes)
    {
        auto& stage = *stages[static_cast<size_t> (s)];
        lanes.load (stage.down, stage.downDirect, stage.downState.getWritePointer (ch),
                    stage.downState.getWritePointer (ch + 1));
        delays[s] = Float2 { stage.downDelay[static_cast<size_t> (ch)], stage.downDelay[static_cast<size_t> (ch + 1)] };
        bufL[s] = stage.buffer.getWritePointer (ch);
        bufR[s] = stage.buffer.getWritePointer (ch + 1);
    });

    // The last stage leads: it reads the oversampled block, the others what the one above handed down.
    runSkewed<N> (numSamples, [&] (auto lag, int k)
                  { downTurn<N - 1 - decltype (lag)::value> (chains, delays, outL, outR, bufL, bufR, k); });

    chains.forEach ([&] (int s, auto& lanes)
    {
        auto& stage = *stages[static_cast<size_t> (s)];
        lanes.store (stage.downDirect, stage.downState.getWritePointer (ch), stage.downState.getWritePointer (ch + 1));
        stage.downDelay[static_cast<size_t> (ch)] = delays[s][0];
        stage.downDelay[static_cast<size_t> (ch + 1)] = delays[s][1];
    });
}

// The pair passes below are also built for x86-64-v4, where a whole stage set's states and coefficients fit
// the 32 vector registers; nothing fuses a multiply into an add (the pragma above), so both give the same samples.

// Any pairable design, its section counts read per call.
template <int N>
TROB_V4_CLONES void upRuntime (Stages& stages, const float* inL, const float* inR, int ch, int numSamples,
                               std::array<DCBlocker, 2>* blockers) noexcept
{
    RuntimeChains chains;
    chains.count = N;
    upPair<N> (chains, stages, inL, inR, ch, numSamples, blockers);
}

template <int N>
TROB_V4_CLONES void downRuntime (Stages& stages, float* outL, float* outR, int ch, int numSamples) noexcept
{
    RuntimeChains chains;
    chains.count = N;
    downPair<N> (chains, stages, outL, outR, ch, numSamples);
}

// The designs the oversampler makes, one section layout per stage (paired sections, then the direct chain's
// extra ones), with kernels built for exactly those counts.
template <int Paired, int Extra>
struct Shape
{
    using Chains = FixedChains<Paired, Extra>;
    static bool fits (const std::vector<float>& coeffs, int direct) noexcept
    {
        const int total = static_cast<int> (coeffs.size());
        return total - direct == Paired && direct - (total - direct) == Extra;
    }
};

template <typename... Shapes>
struct Layout
{
    static constexpr int count = static_cast<int> (sizeof...(Shapes));

    static bool fitsUp (const Stages& stages) noexcept { return fits (stages, true, std::index_sequence_for<Shapes...> {}); }

    static bool fitsDown (const Stages& stages) noexcept
    {
        return fits (stages, false, std::index_sequence_for<Shapes...> {});
    }

    TROB_V4_CLONES static void up (Stages& stages, const float* inL, const float* inR, int ch, int numSamples,
                                   std::array<DCBlocker, 2>* blockers) noexcept
    {
        FixedChainSet<typename Shapes::Chains...> chains;
        upPair<count> (chains, stages, inL, inR, ch, numSamples, blockers);
    }

    TROB_V4_CLONES static void down (Stages& stages, float* outL, float* outR, int ch, int numSamples) noexcept
    {
        FixedChainSet<typename Shapes::Chains...> chains;
        downPair<count> (chains, stages, outL, outR, ch, numSamples);
    }

private:
    template <size_t... I>
    static bool fits (const Stages& stages, bool up, std::index_sequence<I...>) noexcept
    {
        return stages.size() == sizeof...(Shapes)
            && (Shapes::fits (up ? stages[I]->up : stages[I]->down, up ? stages[I]->upDirect : stages[I]->downDirect)
                && ...);
    }
};

struct UpChoice
{
    bool (*fits) (const Stages&) noexcept;
    Oversampler::FusedUp run;
};

struct DownChoice
{
    bool (*fits) (const Stages&) noexcept;
    Oversampler::FusedDown run;
};

template <typename L>
constexpr UpChoice upChoice { &L::fitsUp, &L::up };
template <typename L>
constexpr DownChoice downChoice { &L::fitsDown, &L::down };

// The high-quality designs' stages, then the standard ones', each at orders 1 to 4.
using S10 = Shape<1, 0>;
using S11 = Shape<1, 1>;
using S20 = Shape<2, 0>;
using S21 = Shape<2, 1>;
using S30 = Shape<3, 0>;
using S31 = Shape<3, 1>;

constexpr UpChoice kUpChoices[] {
    upChoice<Layout<S31>>, upChoice<Layout<S31, S21>>, upChoice<Layout<S31, S21, S20>>,
    upChoice<Layout<S31, S21, S20, S20>>, upChoice<Layout<S21>>, upChoice<Layout<S21, S20>>,
    upChoice<Layout<S21, S20, S11>>, upChoice<Layout<S21, S20, S11, S11>>,
};

constexpr DownChoice kDownChoices[] {
    downChoice<Layout<S30>>, downChoice<Layout<S30, S20>>, downChoice<Layout<S30, S20, S11>>,
    downChoice<Layout<S30, S20, S11, S11>>, downChoice<Layout<S20>>, downChoice<Layout<S20, S11>>,
    downChoice<Layout<S20, S11, S10>>, downChoice<Layout<S20, S11, S10, S10>>,
};

std::atomic<bool> genericKernelsOnly { false };
} // namespace

void oversamplerdetail::useGenericKernels (bool generic) noexcept
{
    genericKernelsOnly.store (generic, std::memory_order_relaxed);
}

void Oversampler::chooseFusedKernels() noexcept
{
    fusedUp = nullptr;
    fusedDown = nullptr;
    if (! pairable)
        return;

    if (! genericKernelsOnly.load (std::memory_order_relaxed))
    {
        for (const auto& choice : kUpChoices)
            if (fusedUp == nullptr && choice.fits (stages))
                fusedUp = choice.run;
        for (const auto& choice : kDownChoices)
            if (fusedDown == nullptr && choice.fits (stages))
                fusedDown = choice.run;
    }

    constexpr FusedUp upAny[] { &upRuntime<1>, &upRuntime<2>, &upRuntime<3>, &upRuntime<4> };
    constexpr FusedDown downAny[] { &downRuntime<1>, &downRuntime<2>, &downRuntime<3>, &downRuntime<4> };
    const auto last = juce::jlimit<size_t> (1, kMaxStages, stages.size()) - 1;
    if (fusedUp == nullptr)
        fusedUp = upAny[last];
    if (fusedDown == nullptr)
        fusedDown = downAny[last];
}

void Oversampler::upFused (const juce::dsp::AudioBlock<const float>& input, int ch,
                           std::array<DCBlocker, 2>* blockers) noexcept
{
    fusedUp (stages, input.getChannelPointer (static_cast<size_t> (ch)),
             input.getChannelPointer (static_cast<size_t> (ch + 1)), ch, static_cast<int> (input.getNumSamples()),
             blockers);
}

void Oversampler::downFused (juce::dsp::AudioBlock<float>& output, int ch) noexcept
{
    fusedDown (stages, output.getChannelPointer (static_cast<size_t> (ch)),
               output.getChannelPointer (static_cast<size_t> (ch + 1)), ch, static_cast<int> (output.getNumSamples()));
}

void Oversampler::Stage::snapStates (juce::AudioBuffer<float>& state) noexcept
{
    for (int ch = 0; ch < state.getNumChannels(); ++ch)
    {
        float* s = state.getWritePointer (ch);
        for (int n = 0; n < state.getNumSamples(); ++n)
            juce::dsp::util::snapToZero (s[n]);
    }
}

void Oversampler::Stage::upsample (const juce::dsp::AudioBlock<const float>& input, int firstChannel) noexcept
{
    const auto channels = static_cast<int> (input.getNumChannels());
    const auto numSamples = static_cast<int> (input.getNumSamples());
    const int total = static_cast<int> (up.size());
    int ch = firstChannel;
    if (fitsPairs (up, upDirect))
    {
        for (; ch + 1 < channels; ch += 2)
        {
            const float* inL = input.getChannelPointer (static_cast<size_t> (ch));
            const float* inR = input.getChannelPointer (static_cast<size_t> (ch + 1));
            float* outL = buffer.getWritePointer (ch);
            float* outR = buffer.getWritePointer (ch + 1);
            float* stateL = upState.getWritePointer (ch);
            float* stateR = upState.getWritePointer (ch + 1);
            PairChains chains (up, upDirect, stateL, stateR);
            for (int i = 0; i < numSamples; ++i)
            {
                const Float4 y = chains.run (Float4 { inL[i], inR[i], inL[i], inR[i] });
                outL[2 * i] = y[0];
                outR[2 * i] = y[1];
                outL[2 * i + 1] = y[2];
                outR[2 * i + 1] = y[3];
            }
            chains.store (upDirect, stateL, stateR);
        }
    }
    for (; ch < channels; ++ch)
    {
        const float* in = input.getChannelPointer (static_cast<size_t> (ch));
        float* out = buffer.getWritePointer (ch);
        float* state = upState.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            out[2 * i] = runChain (up.data(), 0, upDirect, state, in[i]);
            out[2 * i + 1] = runChain (up.data(), upDirect, total, state, in[i]);
        }
    }
}

void Oversampler::Stage::downsample (juce::dsp::AudioBlock<float>& output, int firstChannel) noexcept
{
    const auto channels = static_cast<int> (output.getNumChannels());
    const auto numSamples = static_cast<int> (output.getNumSamples());
    const int total = static_cast<int> (down.size());
    int ch = firstChannel;
    if (fitsPairs (down, downDirect))
    {
        for (; ch + 1 < channels; ch += 2)
        {
            const float* inL = buffer.getReadPointer (ch);
            const float* inR = buffer.getReadPointer (ch + 1);
            float* outL = output.getChannelPointer (static_cast<size_t> (ch));
            float* outR = output.getChannelPointer (static_cast<size_t> (ch + 1));
            float* stateL = downState.getWritePointer (ch);
            float* stateR = downState.getWritePointer (ch + 1);
            float delayL = downDelay[static_cast<size_t> (ch)], delayR = downDelay[static_cast<size_t> (ch + 1)];
            PairChains chains (down, downDirect, stateL, stateR);
            for (int i = 0; i < numSamples; ++i)
            {
                const Float4 y = chains.run (Float4 { inL[2 * i], inR[2 * i], inL[2 * i + 1], inR[2 * i + 1] });
                outL[i] = (delayL + y[0]) * 0.5f;
                outR[i] = (delayR + y[1]) * 0.5f;
                delayL = y[2];
                delayR = y[3];
            }
            chains.store (downDirect, stateL, stateR);
            downDelay[static_cast<size_t> (ch)] = delayL;
            downDelay[static_cast<size_t> (ch + 1)] = delayR;
        }
    }
    for (; ch < channels; ++ch)
    {
        const float* in = buffer.getReadPointer (ch);
        float* out = output.getChannelPointer (static_cast<size_t> (ch));
        float* state = downState.getWritePointer (ch);
        float delay = downDelay[static_cast<size_t> (ch)];
        for (int i = 0; i < numSamples; ++i)
        {
            const float directOut = runChain (down.data(), 0, downDirect, state, in[2 * i]);
            const float delayedOut = runChain (down.data(), downDirect, total, state, in[2 * i + 1]);
            out[i] = (delay + directOut) * 0.5f;
            delay = delayedOut;
        }
        downDelay[static_cast<size_t> (ch)] = delay;
    }
}

} // namespace cvn::dsp
