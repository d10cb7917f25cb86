/*
 * Plays seeded noise through a processor from a thread that the constructor starts and the
 * destructor joins, so the processor must outlive this object. The block count and the finite flag
 * are atomics, readable while it runs.
 */
#include "window/NoiseRenderer.h"

#include <chrono>
#include <cmath>

namespace trob::window
{
NoiseRenderer::NoiseRenderer (juce::AudioProcessor& p, double rate, int block) : processor (p)
{
    thread = std::thread ([this, rate, block]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        juce::Random random (11);
        // Cut to whole microseconds: 256 samples at 48000 Hz make 5333.
        const auto period = std::chrono::microseconds (static_cast<int> (1.0e6 * block / rate));
        auto next = std::chrono::steady_clock::now();
        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                if (processor.isSuspended())
                    buffer.clear();
                else
                    processor.processBlock (buffer, midi);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            ++blocks;
            // Deadlines advance by a fixed step, so a late block shortens the next sleep instead
            // of shifting the rest.
            next += period;
            std::this_thread::sleep_until (next);
        }
    });
}

NoiseRenderer::~NoiseRenderer()
{
    // Cleared before the join, or the loop would not end.
    running = false;
    thread.join();
}
} // namespace trob::window
