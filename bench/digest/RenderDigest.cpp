// Renders a fixed signal through the whole processor in many settings and
// prints one digest of the output's bytes per render, so a change meant to
// leave the sound alone can be checked bit for bit against an earlier build:
//     trob_render_digest [shard count] [shard index] > digests.txt
// and a diff of two such files. Each line names the case, the oversampling
// order, the host block length and the latency, then the digest.
#include "engine/PluginProcessor.h"
#include "store/FactoryPresets.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kPreparedBlock = 512;           // longer host blocks are processed in slices
constexpr int kLength = 48 * kPreparedBlock;  // LFOs, envelopes and glides all move
constexpr int kOrders = 5;
constexpr int kBlocks[] = { 512, 301, 37, 1, 1500, 16, 64 };
const char* const kMacros[] = { "wd_wide", "buzz", "disp", "shift", "trob" };

// A transport at 120 BPM that plays from bar one, for the synced SHIFT.
struct RunningTransport final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        info.setPpqPosition (samples / kRate * 2.0);
        info.setTimeInSamples (samples);
        return info;
    }
    juce::int64 samples = 0;
};

struct Case
{
    std::string name;
    std::function<void (GainAudioProcessor&)> setUp;
    // Called before each host block with the share of the render done so far.
    std::function<void (GainAudioProcessor&, double)> automate;
    bool transport = false;
};

void setPlain (GainAudioProcessor& p, const juce::String& id, float plain)
{
    if (auto* param = p.apvts.getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const auto& preset : trob::factoryPresets())
        all.push_back ({ "preset " + std::string (preset.name), [&preset] (GainAudioProcessor& p) {
                            for (const auto& v : preset.values)
                                setPlain (p, v.id, v.value);
                        }, {}, false });
    all.push_back ({ "every macro 127", [] (GainAudioProcessor& p) {
                        for (const char* id : kMacros)
                            setPlain (p, id, 127.0f);
                    }, {}, false });
    for (const char* id : kMacros)
    {
        all.push_back ({ std::string (id) + " 127", [id] (GainAudioProcessor& p) { setPlain (p, id, 127.0f); }, {}, false });
        all.push_back ({ std::string (id) + " swept", {}, [id] (GainAudioProcessor& p, double done) {
                            setPlain (p, id, static_cast<float> (127.0 * done));
                        }, false });
    }
    for (const bool synced : { false, true })
        all.push_back ({ synced ? "shift synced" : "shift free", [synced] (GainAudioProcessor& p) {
                            setPlain (p, "shift", 100.0f);
                            setPlain (p, "shift_sync", synced ? 1.0f : 0.0f);
                        }, {}, true });
    return all;
}

// Drum-like hits over a quiet sweep with silence at the end, as the sound test uses.
void fillSignal (juce::AudioBuffer<float>& signal)
{
    juce::Random random (20261215);
    const int total = signal.getNumSamples();
    double phase = 0.0;
    for (int i = 0; i < total; ++i)
    {
        const double t = (i % 6000) / kRate;
        const double hit = std::exp (-t * 30.0) * 0.7;
        const double tone = std::sin (juce::MathConstants<double>::twoPi * (60.0 + 140.0 * std::exp (-t * 40.0)) * t);
        phase += juce::MathConstants<double>::twoPi * (100.0 + 8000.0 * i / total) / kRate;
        for (int ch = 0; ch < 2; ++ch)
        {
            const double noise = 2.0 * random.nextDouble() - 1.0;
            const double x = i >= total - total / 8 ? 0.0 : hit * (0.6 * tone + 0.4 * noise) + 0.1 * std::sin (phase) * (ch == 0 ? 1.0 : 0.7);
            signal.setSample (ch, i, static_cast<float> (x));
        }
    }
}

std::uint64_t digestOf (const juce::AudioBuffer<float>& buffer)
{
    std::uint64_t h = 1469598103934665603ull;   // 64-bit FNV-1a
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (buffer.getReadPointer (ch));
        for (size_t i = 0; i < sizeof (float) * static_cast<size_t> (buffer.getNumSamples()); ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    }
    return h;
}

void renderOne (const Case& c, int order, int block)
{
    GainAudioProcessor p;
    RunningTransport transport;
    if (c.transport)
        p.setPlayHead (&transport);
    if (c.setUp)
        c.setUp (p);
    p.osOrder = order;
    p.setRateAndBufferSizeDetails (kRate, kPreparedBlock);
    p.prepareToPlay (kRate, kPreparedBlock);

    juce::AudioBuffer<float> signal (2, kLength);
    fillSignal (signal);
    juce::MidiBuffer midi;
    for (int start = 0; start < kLength; start += block)
    {
        const int n = std::min (block, kLength - start);
        if (c.automate)
            c.automate (p, static_cast<double> (start) / kLength);
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, start, n);
        p.processBlock (view, midi);
        transport.samples += n;
    }
    p.setPlayHead (nullptr);
    std::printf ("%-22s os=%d block=%-4d latency=%-5d %016llx\n", c.name.c_str(), order, block,
                 p.getLatencySamples(), static_cast<unsigned long long> (digestOf (signal)));
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const int shards = argc > 1 ? std::max (1, std::atoi (argv[1])) : 1;
    const int shard = argc > 2 ? std::atoi (argv[2]) : 0;
    int index = 0;
    for (const auto& c : cases())
        for (int order = 0; order < kOrders; ++order)
            for (const int block : kBlocks)
                if (index++ % shards == shard)
                    renderOne (c, order, block);
    return 0;
}
