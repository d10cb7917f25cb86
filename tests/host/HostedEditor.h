// A hosted instance's editor in a window of the host's, opened, and closed the
// way JUCE 7.0.5's hosting needs it.
#pragma once

#include "PostedMessages.h"
#include "window/HostWindow.h"
#include "window/Pump.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace trob::host
{
inline void releaseEmbeddedClients (juce::Component& c)
{
    if (auto* embedding = dynamic_cast<juce::XEmbedComponent*> (&c))
        embedding->removeClient();
    for (auto* child : c.getChildren())
        releaseEmbeddedClients (*child);
}

// The instance's editor in a new window of the host's; false if it did not show.
inline bool openHostedEditor (juce::AudioPluginInstance& plugin, std::unique_ptr<juce::AudioProcessorEditor>& editor,
                              std::unique_ptr<trob::window::HostWindow>& window)
{
    editor.reset (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    window = std::make_unique<trob::window::HostWindow> (*editor, juce::Point<int> (60, 60));
    return trob::window::waitUntil ([&] { return editor->isShowing() && window->getPeer() != nullptr; }, 15000);
}

inline void closeHostedEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor,
                               std::unique_ptr<trob::window::HostWindow>& window)
{
    // JUCE 7.0.5's XEmbedComponent answers a ConfigureNotify of its client
    // window with a callAsync holding a raw pointer to itself; one still
    // queued when the editor goes runs on freed memory (the LV2 host's
    // embedding posts them, on a busy machine often in time for a close).
    // So, before the editor goes, every embedding lets go of its client,
    // as its own destructor does first, which stops new ones, and the
    // queued ones run while the embedding is still alive.
    if (editor != nullptr)
    {
        releaseEmbeddedClients (*editor);
        trob::test::runPostedMessages();
    }
    // As a host does: the editor first (it signs off from the instance), then its window.
    editor.reset();
    window.reset();
    trob::window::pump (50);
}
} // namespace trob::host
