// The settings a saved state carries beside the parameters (visual effects,
// their frame rate, the oversampling order), restored on a host's own thread
// while an open editor reads them on the message thread. Under
// ThreadSanitizer (scripts/sanitize.sh with TROB_SANITIZE=thread) any access
// of them without ordering is reported.
#include "editor/EditorTickTestUtil.h"

#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

namespace
{
struct Settings
{
    bool vfx;
    int frameHz, order;
};
constexpr Settings kRestored[] = { { false, 60, 2 }, { true, 30, 1 }, { true, 0, 4 }, { false, 5, 3 } };
constexpr int kKinds = static_cast<int> (std::size (kRestored));

juce::MemoryBlock stateWith (const Settings& s)
{
    juce::XmlElement state ("TrobState");
    state.setAttribute ("vfxEnabled", s.vfx);
    state.setAttribute ("vfxFrameHz", s.frameHz);
    state.setAttribute ("osOrder", s.order);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

class SharedSettings : public trob::test::TickedEditor
{
};

TEST_F (SharedSettings, RestoredOnAHostThreadWhileTheEditorTicks)
{
    std::vector<juce::MemoryBlock> states;
    for (const auto& s : kRestored)
        states.push_back (stateWith (s));

    constexpr int kRounds = 40;
    std::atomic<bool> restoring { true };
    std::thread host ([&]
    {
        for (int round = 0; round < kRounds; ++round)
        {
            const auto& block = states[static_cast<size_t> (round % kKinds)];
            rig.processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        }
        restoring = false;
    });

    // The tick reads the visual-effect switch and the frame rate, the
    // settings menu all three.
    do
    {
        tick();
        const auto menu = editor->buildSettingsMenu();
    } while (restoring.load());
    host.join();
    pumpMessages();

    const auto& last = kRestored[(kRounds - 1) % kKinds];
    EXPECT_EQ (rig.processor->vfxEnabled, last.vfx);
    EXPECT_EQ (rig.processor->vfxFrameHz, last.frameHz);
    EXPECT_EQ (rig.processor->osOrder, last.order);
}
} // namespace
