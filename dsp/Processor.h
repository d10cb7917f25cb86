// The contract every effect module follows: the base class, the stream
// description handed to prepare, the parameter description record and the
// registry record, plus the small helpers every module uses to read its
// bound parameters and to ramp towards new values.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/BufferSlices.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace cvn
{

struct ProcessSpec
{
    double sampleRate = 0.0;
    juce::int32 maximumBlockSize = 0;
    juce::int32 numChannels = 0;
};

class Processor
{
public:
    virtual ~Processor() = default;

    virtual void prepare (const ProcessSpec& spec) = 0;
    virtual void reset() = 0;
    virtual void process (juce::AudioBuffer<float>& buffer) = 0;

    // Only the multiband dynamics listens to a sidechain.
    virtual void process (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>* /*sidechain*/)
    {
        process (buffer);
    }

    virtual int latencySamples() const { return 0; }

    // Owners set this to take the module out of the path; they then skip process().
    bool bypassed = false;
    // Free for an owner's use; nothing in the library reads it.
    float userScale = 1.0f;
};

struct ParamMeta
{
    enum class Kind : juce::int32 { Continuous = 0, Toggle = 2, Choice = 3 };
    enum class Skew : juce::int32 { Linear = 0, Logarithmic = 1, Bipolar = 2 };

    juce::String id, name, unit, group;
    Kind kind = Kind::Continuous;
    Skew skew = Skew::Linear;
    float minValue = 0.0f, maxValue = 1.0f, defaultValue = 0.0f;
    float centerValue = 0.0f;
    juce::StringArray choices;
};

namespace dsp
{

struct EffectInfo
{
    juce::int32 type = 0;
    juce::String displayName;
    juce::String key;
    std::function<std::unique_ptr<Processor> (juce::AudioProcessorValueTreeState&, juce::String)> create;
    std::function<void (juce::AudioProcessorValueTreeState::ParameterLayout&, juce::String)> addParams;
    std::function<std::vector<ParamMeta> (juce::String)> describeParams;
    juce::String className;
};

// Every module of the library, in type order.
std::vector<EffectInfo> allEffects();

// The record every module's info() returns: create() builds a bound,
// unprepared instance; the parameter functions forward to the class.
template <typename Module>
EffectInfo makeEffectInfo (juce::int32 type, const char* displayName, const char* key, const char* className = "")
{
    EffectInfo info;
    info.type = type;
    info.displayName = displayName;
    info.key = key;
    info.create = [] (juce::AudioProcessorValueTreeState& state, juce::String prefix) -> std::unique_ptr<Processor>
    {
        auto module = std::make_unique<Module>();
        module->bind (state, prefix);
        return module;
    };
    info.addParams = [] (juce::AudioProcessorValueTreeState::ParameterLayout& layout, juce::String prefix)
    { Module::addParams (layout, prefix); };
    info.describeParams = [] (juce::String prefix) { return Module::describeParams (prefix); };
    info.className = className;
    return info;
}

// A module's place in the registry: its type number, display name, key and, where the registry names it, its
// class.
struct EffectTag
{
    juce::int32 type;
    const char* displayName;
    const char* key;
    const char* className = "";
};

// The module contract's four table-driven operations, the same walks for every module: a module derives from
// TableModule<Module> and befriends it (bind reaches the module's handles); dsp/ModuleTable.h holds the walks,
// which each module's source instantiates over its own table.
template <typename Module>
struct TableModule
{
    static void addParams (juce::AudioProcessorValueTreeState::ParameterLayout& layout, juce::String prefix);
    static std::vector<ParamMeta> describeParams (juce::String prefix);
    static EffectInfo info();
    void bind (juce::AudioProcessorValueTreeState& state, juce::String prefix);
};

// The full ID of a module parameter, prefix + name, as the registration helpers below build it; offered to the
// library's users by the modules that derive from this.
struct PrefixedIds
{
    static juce::String makeId (juce::String prefix, juce::StringRef name) { return prefix + name; }
};

//==============================================================================
// Parameter handles and the once-per-block read.

using ParamHandle = std::atomic<float>*;

inline ParamHandle bindParam (juce::AudioProcessorValueTreeState& state, const juce::String& prefix, const char* suffix)
{
    return state.getRawParameterValue (prefix + suffix);
}

// The bound value, or the fallback when the tree holds no such parameter.
inline float readParam (const std::atomic<float>* handle, float fallback) noexcept
{
    return handle != nullptr ? handle->load() : fallback;
}

inline bool readSwitch (const std::atomic<float>* handle, bool fallback = false) noexcept
{
    return handle != nullptr ? handle->load() > 0.5f : fallback;
}

inline float dbToGain (float dB) noexcept { return std::pow (10.0f, 0.05f * dB); }

// As dbToGain, with -100 dB or less meaning silence.
inline float dbToGainOrSilence (float dB) noexcept { return dB <= -100.0f ? 0.0f : dbToGain (dB); }

// Prewarped cutoff: the argument in double, the tangent in single precision.
inline float prewarp (float cutoffHz, double sampleRate) noexcept
{
    return std::tan (static_cast<float> (static_cast<double> (cutoffHz) * juce::MathConstants<double>::pi / sampleRate));
}

// The highest cutoff the library's filters are tuned to, as a share of the rate: below Nyquist, where the
// prewarped tangent stays finite and positive (at or above half the rate it turns negative, and a trapezoidal
// filter with a negative g runs away).
constexpr double kTopCutoffShare = 0.49;
inline float topCutoffHz (double sampleRate) noexcept { return static_cast<float> (kTopCutoffShare * sampleRate); }

inline double rateOr (double sampleRate, double fallback) noexcept { return sampleRate > 0.0 ? sampleRate : fallback; }
inline int blockSizeOr1024 (juce::int32 blockSize) noexcept { return blockSize > 0 ? blockSize : 1024; }
inline int channelsOr2 (juce::int32 numChannels) noexcept { return numChannels > 0 ? numChannels : 2; }

// A module's optional oversampler, half-band polyphase IIR at maximum quality: made for the prepared channel count (two
// when none is given) and the module's longest block when the module oversamples (factorOrder above 0), dropped
// otherwise. Returns the channels it was made for, 0 without one.
template <typename Oversampling>
int prepareOversampler (std::unique_ptr<Oversampling>& oversampler, int factorOrder, juce::int32 numChannels,
                        int maxBlockSize)
{
    if (factorOrder <= 0)
    {
        oversampler.reset();
        return 0;
    }
    const int channels = channelsOr2 (numChannels);
    oversampler = std::make_unique<Oversampling> (static_cast<size_t> (channels), static_cast<size_t> (factorOrder),
                                                  Oversampling::FilterType::filterHalfBandPolyphaseIIR, true, false);
    oversampler->initProcessing (static_cast<size_t> (maxBlockSize));
    return channels;
}

// A block in slices of at most maxSlice samples (what a module's oversampler and scratch buffers hold), each
// handed to processSlice as a view; an empty block is left alone.
template <typename ProcessSlice>
void processInSlices (juce::AudioBuffer<float>& buffer, int maxSlice, ProcessSlice&& processSlice)
{
    forEachSlice (buffer, buffer.getNumChannels(), maxSlice,
                  [&processSlice] (juce::AudioBuffer<float>& slice) { processSlice (juce::dsp::AudioBlock<float> (slice)); });
}

// The delay an oversampler's filters add at low frequencies, in stream samples, rounded; 0 without one.
inline int oversamplerLatency (const juce::dsp::Oversampling<float>* oversampler) noexcept
{
    return oversampler != nullptr ? juce::roundToInt (oversampler->getLatencyInSamples()) : 0;
}

//==============================================================================
// Parameter registration helpers: every ID is prefix + suffix, version hint 1.

// The tables' texts are UTF-8 literals ("LFO→Delay", "°"); juce::String would read a plain char* as ASCII.
inline juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text != nullptr ? text : "")); }

inline juce::ParameterID paramId (const juce::String& prefix, const char* suffix)
{
    return juce::ParameterID { prefix + suffix, 1 };
}

inline void addFloat (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& prefix,
                      const char* suffix, const char* name, juce::NormalisableRange<float> range, float defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (paramId (prefix, suffix), utf8 (name), range, defaultValue));
}

// The one builder each describeParams fills its list through.
class ParamListBuilder
{
public:
    explicit ParamListBuilder (juce::String prefixToUse) : prefix (std::move (prefixToUse)) {}

    ParamListBuilder& add (const char* suffix, const char* name, const char* unit, const char* group,
                           ParamMeta::Kind kind, float minValue, float maxValue, float defaultValue,
                           ParamMeta::Skew skew = ParamMeta::Skew::Linear, float centerValue = 0.0f,
                           juce::StringArray choices = {})
    {
        ParamMeta meta;
        meta.id = prefix + suffix;
        meta.name = utf8 (name);
        meta.unit = utf8 (unit);
        meta.group = utf8 (group);
        meta.kind = kind;
        meta.skew = skew;
        meta.minValue = minValue;
        meta.maxValue = maxValue;
        meta.defaultValue = defaultValue;
        meta.centerValue = centerValue;
        meta.choices = std::move (choices);
        list.push_back (std::move (meta));
        return *this;
    }

    ParamListBuilder& choice (const char* suffix, const char* name, const char* group, juce::StringArray choices,
                              float defaultIndex = 0.0f)
    {
        const auto maxIndex = static_cast<float> (choices.size() - 1);
        return add (suffix, name, "", group, ParamMeta::Kind::Choice, 0.0f, maxIndex, defaultIndex,
                    ParamMeta::Skew::Linear, 0.0f, std::move (choices));
    }

    std::vector<ParamMeta> build() { return std::move (list); }

private:
    juce::String prefix;
    std::vector<ParamMeta> list;
};

//==============================================================================
// The linear ramp of every smoothed setting.

using LinearRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// Two values are the same target when they are within float tolerance.
inline bool approximatelyEqual (float a, float b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;
    const auto diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min()
        || diff <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}

// Hands a new target to a ramp unless it is within tolerance of the present one.
inline void setRampTarget (LinearRamp& ramp, float target) noexcept
{
    if (! approximatelyEqual (ramp.getTargetValue(), target))
        ramp.setTargetValue (target);
}

// Sets the ramp length to floor(seconds * rate) steps and stops it at its target.
inline void prepareRamp (LinearRamp& ramp, double sampleRate, double seconds) noexcept
{
    ramp.reset (static_cast<int> (std::floor (seconds * sampleRate)));
}

// The ramp's next n values, exactly as n calls of getNextValue would give them,
// for chains that run stage by stage over short chunks.
inline void fillFromRamp (LinearRamp& ramp, float* dest, int n) noexcept
{
    if (! ramp.isSmoothing())
    {
        std::fill (dest, dest + n, ramp.getTargetValue());
        return;
    }
    for (int i = 0; i < n; ++i)
        dest[i] = ramp.getNextValue();
}

// Moves a ramp on by n samples, one step at a time so a glide lands exactly
// where a per-sample caller's would.
inline void advanceRamp (LinearRamp& ramp, int n) noexcept
{
    for (int i = 0; i < n && ramp.isSmoothing(); ++i)
        ramp.getNextValue();
}

} // namespace dsp
} // namespace cvn
