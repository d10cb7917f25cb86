// The inline type-in field and the frequency-text parser.
#include "controls/InlineTypeIn.h"
#include "store/NumberText.h"

#include "controls/OutsideClickCommitter.h"
#include "look/TrobFonts.h"

namespace trob
{

InlineTypeIn::InlineTypeIn() = default;

// The commit callback goes first, and the watcher goes before the field because it keeps a raw
// pointer to it. unique_ptr::reset empties editor before deleting the field, so a focus loss
// reported during the deletion finds no editor in finish and commits nothing.
InlineTypeIn::~InlineTypeIn()
{
    onCommit = nullptr;
    outsideWatcher.reset();
    editor.reset();
}

void InlineTypeIn::open (juce::Component& owner, juce::Rectangle<int> area, const juce::String& initialText,
                         const cvn::ColorScheme& scheme, std::function<void (const juce::String&)> commit)
{
    outsideWatcher.reset();
    editor.reset();
    onCommit = std::move (commit);

    editor = std::make_unique<juce::TextEditor>();
    auto& field = *editor;
    field.setVisible (true);
    owner.addAndMakeVisible (field);
    field.toFront (false);

    // The size is cut to the owner's, then the position is limited so that the field stays inside.
    // In an owner 100 wide, an area at x 80 with width 40 moves to x 60. An area wider than the
    // owner gets the range 0 to 0 and so starts at 0.
    const int width = std::min (area.getWidth(), owner.getWidth());
    const int height = std::min (area.getHeight(), owner.getHeight());
    const int x = juce::jlimit (0, std::max (0, owner.getWidth() - area.getWidth()), area.getX());
    const int y = juce::jlimit (0, std::max (0, owner.getHeight() - area.getHeight()), area.getY());
    field.setBounds (x, y, width, height);

    field.setText (initialText, juce::dontSendNotification);
    field.selectAll();

    field.setJustification (juce::Justification::centred);
    field.setIndents (2, 0);
    field.setBorder (juce::BorderSize<int> (0));
    // The font is 4 less than the field's height but never below 9: a height of 20 gives 16, a
    // height of 10 counts as 13 and gives 9.
    field.applyFontToAllText (TrobFonts::mono ((float) std::max (13, field.getHeight()) - 4.0f), true);

    field.setColour (juce::TextEditor::backgroundColourId, scheme.bg);
    field.setColour (juce::TextEditor::textColourId, scheme.primary);
    field.setColour (juce::TextEditor::highlightColourId, scheme.primary.withAlpha ((juce::uint8) 0x4C));
    field.setColour (juce::TextEditor::highlightedTextColourId, scheme.text);
    field.setColour (juce::TextEditor::outlineColourId, scheme.primary.withAlpha ((juce::uint8) 0x73));
    field.setColour (juce::TextEditor::focusedOutlineColourId, scheme.primary.withAlpha ((juce::uint8) 0xBF));
    field.setColour (juce::CaretComponent::caretColourId, scheme.primary);

    // The 0 sets no length limit. Only single characters are filtered, so a text such as "1.2.3"
    // can still be typed and is left to the parser.
    field.setInputRestrictions (0, allowedCharacters);

    const juce::Component::SafePointer<juce::Component> safeOwner (&owner);
    field.onReturnKey = [this, safeOwner] { finish (safeOwner, true); };
    field.onEscapeKey = [this, safeOwner] { finish (safeOwner, false); };
    field.onFocusLost = [this, safeOwner] { finish (safeOwner, true); };

    field.grabKeyboardFocus();

    // The press is handled later from the message loop; by then the owner, and with it
    // this type-in, may be gone, or this field closed and another one opened.
    const auto token = ++fieldsOpened;
    outsideWatcher = std::make_unique<OutsideClickCommitter> (&field, [this, safeOwner, token]
    {
        // The owner is tested first because fieldsOpened lives in this object, which may have gone
        // with the owner.
        if (safeOwner != nullptr && token == fieldsOpened)
            finish (safeOwner, true);
    });
}

// Taking the field out of editor is what makes a commit happen once: when Return is followed by a
// loss of focus, the second call finds editor null and returns.
void InlineTypeIn::finish (juce::Component::SafePointer<juce::Component> owner, bool commit)
{
    if (owner == nullptr || editor == nullptr)
        return;

    // Text and callback are copied before the field and onCommit are given up below. On a cancel
    // the copied callback stays empty, which the job reads as nothing to commit.
    const juce::String text = commit ? editor->getText() : juce::String();
    auto callback = commit ? onCommit : std::function<void (const juce::String&)>();

    outsideWatcher.reset();
    // The posted job is stored in a std::function, which needs a copyable capture, so a unique_ptr
    // could not be captured. The field lives until the job's last copy is gone.
    std::shared_ptr<juce::TextEditor> field (editor.release());
    onCommit = nullptr;

    // Nothing of this object is touched by the job: the owner may destroy it meanwhile.
    field->onReturnKey = nullptr;
    field->onEscapeKey = nullptr;
    field->onFocusLost = nullptr;

    juce::MessageManager::callAsync ([owner, callback, text, field]
    {
        if (owner == nullptr)
            return;
        if (callback)
        {
            // The callback may delete the owner, hence the second test before the repaint.
            callback (text);
            if (owner == nullptr)
                return;
        }
        owner->repaint();
        if (auto* parent = field->getParentComponent())
            parent->removeChildComponent (field.get());
    });
}

float parseHzText (const juce::String& text, float fallback)
{
    // A comma counts as a decimal point, so "1,000" becomes "1.000" and not a thousand. "1,5 KHZ"
    // becomes "1.5 khz", sets the multiplier to 1000 and is stripped to "1.5", giving 1500.
    auto t = text.trim().toLowerCase().replace (",", ".");
    const double multiplier = t.contains ("k") ? 1000.0 : 1.0;
    t = t.replace ("khz", "").replace ("hz", "").replace ("k", "").trim();
    if (t.isEmpty())
        return fallback;
    const double v = trob::text::readDouble (t);
    const auto hz = (float) (multiplier * v);
    // NaN fails the comparison with zero, and a product too large for a float is caught as
    // infinite; both give the fallback.
    return v > 0.0 && std::isfinite (hz) ? hz : fallback;
}

} // namespace trob
