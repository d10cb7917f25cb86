// Window events that Xlib has read but JUCE's message loop has not yet seen.
#pragma once

namespace trob
{
// Hands any X events waiting in Xlib's own queue to JUCE. Message thread only;
// does nothing away from X11, and nothing when that queue is empty.
void dispatchQueuedXEvents();

// Waits until the server has handled every request sent so far and hands the
// events it sent meanwhile to JUCE, so that JUCE's windows know what the
// server knows (a focus they took, say). Message thread only; the handlers
// run inside it, as they would in the message loop.
void dispatchXEventsUpToNow();
} // namespace trob
