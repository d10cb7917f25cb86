// Window events that Xlib has read but JUCE's message loop has not yet seen.
#pragma once

namespace trob
{
// Hands any X events waiting in Xlib's own queue to JUCE. Message thread only;
// does nothing away from X11, and nothing when that queue is empty.
void dispatchQueuedXEvents();
} // namespace trob
