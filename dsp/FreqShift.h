// Single-sideband frequency shifter: a middle band, split off with 8th-order
// Linkwitz-Riley filters, is moved by a fixed number of hertz through an
// all-pass quadrature pair and a quadrature oscillator; bass and air stay put.
#pragma once

#include "dsp/Processor.h"

#include <array>

namespace cvn::dsp
{

class FreqShift : public Processor, public TableModule<FreqShift>, public PrefixedIds
{
public:
    enum Param : size_t
    {
        shiftParam, xfreqParam, numParams
    };

    // Coefficients already divided by a0.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    static constexpr int kChainASections = 13;
    static constexpr int kChainBSections = 12;

    // Previous input and output of every section of both all-pass chains.
    struct AllpassPairState
    {
        double aIn[kChainASections] {}, aOut[kChainASections] {};
        double bIn[kChainBSections] {}, bOut[kChainBSections] {};
    };

    struct ChannelState
    {
        AllpassPairState hilbertBand, hilbertShifted, hilbertRest, hilbertRest2;
        std::array<double, 16> xoverLpState {}, topHpState {}, xoverHpState {}, topLpState {};
        double phase = 0.0;
    };

    ~FreqShift() override = default;

    void prepare (const ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;
    using Processor::process;
    int latencySamples() const override { return 0; }

    void updateFilters (float xfreq);
    float runLR8 (float x, const std::array<Biquad, 2>& pair, std::array<double, 16>& state);

    std::array<Biquad, 2> xoverLp, topHp, xoverHp, topLp;

    friend struct TableModule<FreqShift>; // bind reaches the handles
    // Raw parameter handles, in registration order.
    std::array<ParamHandle, numParams> handles {};

    // Owner overrides, read at the top of every block.
    float shiftOverride = -1.0f;     // 0..127 scale; negative or NaN: use "shift"
    float xfreqOverride = -1.0f;     // Hz; not positive: use "xfreq"
    float shiftHzOverride = 0.0f;    // Hz, used while useShiftHzOverride is set
    bool useShiftHzOverride = false;
    double phaseOverride = 0.0;      // radians, applied while applyPhaseOverride is set
    bool applyPhaseOverride = false;

    double sampleRate = 48000.0;
    float currentXfreq = -1.0f;
    std::array<ChannelState, 2> channelState {};
    LinearRamp shiftHzRamp { 0.0f };
    LinearRamp bandGainRamp { 1.0f };

private:
    float processChannelSample (ChannelState& state, float x, double phaseIncrement, float bandGain) noexcept;
    void processPair (float* left, float* right, int numSamples, double radiansPerHz) noexcept;
};

} // namespace cvn::dsp
