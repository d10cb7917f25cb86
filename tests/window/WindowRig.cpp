#include "window/WindowRig.h"

#include "window/HostWindow.h"

#include "PostedMessages.h"

namespace trob::window
{
WindowRig::WindowRig()
{
    auto& p = *rig.processor;
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
    noise = std::make_unique<NoiseRenderer> (p, rate, block);
    juce::Desktop::getInstance().addGlobalMouseListener (&presses);
}

WindowRig::~WindowRig()
{
    close();
    juce::Desktop::getInstance().removeGlobalMouseListener (&presses);
    noise.reset();
}

GainAudioProcessorEditor& WindowRig::open()
{
    auto& e = rig.open();
    window = std::make_unique<HostWindow> (e, juce::Point<int> (40, 40));
    waitUntil ([&] { return e.isShowing() && window->getPeer() != nullptr; });
    // The server maps the window and the editor paints into it on later turns
    // of the loop, late on a busy machine: input sent before would land on
    // the bare screen, and the focus cannot go to an unmapped window.
    auto* native = window->getPeer()->getNativeHandle();
    waitUntil ([&] { return input.isViewable (native) && ! e.faceBounds.isEmpty(); }, 15000);
    input.focus (native);
    waitUntil ([&] { return window->getPeer()->isFocused(); });
    trob::test::runPostedMessages();
    return e;
}

void WindowRig::close()
{
    // As a host does: the editor goes first, then the window that held it.
    rig.close();
    window.reset();
    pump (20);
}

void WindowRig::press (int button, bool down)
{
    const int before = down ? presses.downs : presses.ups;
    input.button (button, down);
    // Bounded, and not a check: a press that lands on no component of this
    // process (a window closing under it) is seen by none.
    waitUntil ([&] { return (down ? presses.downs : presses.ups) > before; }, 2000);
}

juce::Point<int> WindowRig::toScreen (juce::Component& c, juce::Point<float> local) const
{
    const auto logical = c.localPointToGlobal (local);
    return juce::Desktop::getInstance().getDisplays().logicalToPhysical (logical).roundToInt();
}

void WindowRig::moveTo (juce::Component& c, juce::Point<float> local)
{
    input.moveTo (toScreen (c, local));
    pump (20);
}

void WindowRig::click (juce::Component& c, juce::Point<float> local, int button, int holdMs)
{
    moveTo (c, local);
    press (button, true);
    pump (holdMs);
    press (button, false);
    pump (30);
}

void WindowRig::doubleClick (juce::Component& c, juce::Point<float> local)
{
    moveTo (c, local);
    // Sent back to back: the server stamps each with its time, and the two
    // clicks make a double-click only if those stamps are close, however
    // late the window reads them.
    const int downsBefore = presses.downs, upsBefore = presses.ups;
    for (int i = 0; i < 2; ++i)
    {
        input.button (1, true);
        input.button (1, false);
    }
    waitUntil ([&] { return presses.downs >= downsBefore + 2 && presses.ups >= upsBefore + 2; }, 2000);
    pump (30);
}

void WindowRig::drag (juce::Component& c, juce::Point<float> from, juce::Point<float> offset, int steps)
{
    const auto start = toScreen (c, from);
    // The offset is in the component's units, so a scaled window moves further on screen.
    const auto end = toScreen (c, from + offset);
    input.moveTo (start);
    pump (20);
    press (1, true);
    for (int i = 1; i <= steps; ++i)
    {
        const float t = static_cast<float> (i) / static_cast<float> (steps);
        input.moveTo ((start.toFloat() + (end - start).toFloat() * t).roundToInt());
        pump (15);
    }
    press (1, false);
    pump (30);
}

void WindowRig::pressKey (const char* keysymName)
{
    input.key (keysymName, true);
    pump (10);
    input.key (keysymName, false);
    pump (20);
}

void WindowRig::typeText (const juce::String& text)
{
    for (auto ch : text)
    {
        juce::String name;
        bool shifted = false;
        if (juce::CharacterFunctions::isLetterOrDigit (ch))
        {
            shifted = juce::CharacterFunctions::isUpperCase (ch);
            name = juce::String::charToString (juce::CharacterFunctions::toLowerCase (ch));
        }
        else if (ch == '.')
            name = "period";
        else if (ch == '-')
            name = "minus";
        else if (ch == ' ')
            name = "space";
        else
            continue;
        if (shifted)
            input.key ("Shift_L", true);
        pressKey (name.toRawUTF8());
        if (shifted)
            input.key ("Shift_L", false);
    }
    pump (20);
}

namespace
{
void collectMenuItems (juce::Component& c, const juce::String& text, juce::Component*& found)
{
    for (auto* child : c.getChildren())
    {
        if (found != nullptr)
            return;
        if (! child->isShowing())
            continue;
        if (auto* handler = child->getAccessibilityHandler())
            if (handler->getRole() == juce::AccessibilityRole::menuItem && handler->getTitle() == text)
            {
                found = child;
                return;
            }
        collectMenuItems (*child, text, found);
    }
}

bool isMenuWindow (juce::Component& c)
{
    auto* handler = c.getAccessibilityHandler();
    return c.isShowing() && handler != nullptr && handler->getRole() == juce::AccessibilityRole::popupMenu;
}
} // namespace

juce::Component* WindowRig::findMenuItem (const juce::String& text)
{
    auto& desktop = juce::Desktop::getInstance();
    juce::Component* found = nullptr;
    for (int i = 0; i < desktop.getNumComponents() && found == nullptr; ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && isMenuWindow (*c))
            collectMenuItems (*c, text, found);
    return found;
}

bool WindowRig::menuShowing()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && isMenuWindow (*c))
            return true;
    return false;
}

bool WindowRig::clickMenuItem (const juce::String& text)
{
    juce::Component* item = nullptr;
    if (! waitUntil ([&] { return (item = findMenuItem (text)) != nullptr; }))
        return false;
    // A menu tracks the pointer and the buttons by polling, and ignores a
    // release in its first quarter second: hover first, then hold the button
    // long enough for the menu to see it down and up.
    moveTo (*item);
    pump (300);
    if ((item = findMenuItem (text)) == nullptr)
        return false;
    click (*item, item->getLocalBounds().toFloat().getCentre(), 1, 150);
    pump (100);
    return true;
}

juce::File WindowRig::screenshotFolder()
{
    const auto fromEnv = juce::SystemStats::getEnvironmentVariable ("TROB_SCREENSHOT_DIR", {});
    return fromEnv.isNotEmpty() ? juce::File (fromEnv) : juce::File (TROB_SCREENSHOT_DIR);
}

juce::File WindowRig::screenshot (const juce::String& name)
{
    auto& e = editor();
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    auto folder = screenshotFolder();
    folder.createDirectory();
    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
        return {};
    return file;
}
} // namespace trob::window
