// The frame drag's rule: JUCE's presses first, then the pointer as the X
// server has it (through JUCE's connection and its lock, as XWindowsAround).
#if defined (__linux__) || defined (__FreeBSD__) || defined (__NetBSD__) || defined (__OpenBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1 // before JUCE's platform macros exist
#endif
#include "editor/desktop/FrameDrag.h"

namespace trob
{
namespace
{
bool isOnFace (const juce::Component& face, const juce::Component* c)
{
    return c == &face || face.isParentOf (c);
}

struct HeldButtons
{
    bool any = false, overFace = false, windowManagersKeys = false;
};

// Asked of the server directly: JUCE's own realtime query would rewrite the
// buttons and modifier keys its drags go by while a press of its own is
// still on its way.
HeldButtons heldButtons (const juce::Component& face)
{
    HeldButtons held;
    auto* peer = face.getPeer();
    if (peer == nullptr)
        return held;
    const auto area = peer->getComponent().getLocalArea (&face, face.getLocalBounds()).toFloat()
                      * static_cast<float> (peer->getPlatformScaleFactor());
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    if (display == nullptr || window == 0)
        return held;
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (juce::X11Symbols::getInstance()->xQueryPointer (display, window, &root, &child, &rootX, &rootY, &x, &y, &mask)
            == False)
            return held;
    }
    held.any = (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
    held.overFace = area.contains (static_cast<float> (x), static_cast<float> (y));
    held.windowManagersKeys = (mask & (Mod1Mask | Mod4Mask)) != 0;
#else
    const auto mods = juce::ModifierKeys::getCurrentModifiersRealtime();
    const auto at = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    held.any = mods.isAnyMouseButtonDown();
    held.overFace = face.getScreenBounds().toFloat().contains (at);
    held.windowManagersKeys = mods.isAltDown();
    juce::ignoreUnused (area);
#endif
    return held;
}
} // namespace

bool userDragsTheFrame (const juce::Component& face)
{
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.isDragging())
        {
            const auto* pressed = source.getComponentUnderMouse();
            const auto* window = face.getTopLevelComponent();
            return pressed != nullptr && ! isOnFace (face, pressed) && (pressed == window || window->isParentOf (pressed));
        }
    const auto held = heldButtons (face);
    return held.any && (! held.overFace || held.windowManagersKeys);
}
} // namespace trob
