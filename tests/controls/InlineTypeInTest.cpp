// The inline type-in: the frequency-text table, one commit per field whatever
// follows Return, Escape without a commit, the field kept inside its owner,
// and the characters it accepts.
#include "UiTestUtil.h"

#include "controls/InlineTypeIn.h"
#include "controls/OutsideClickCommitter.h"
#include "TestNames.h"
#include "PostedMessages.h"

#include <gtest/gtest.h>

namespace
{
// A parsed frequency is never expected to be negative, which leaves negative values free to mark
// the texts that must give the fallback.
struct HzCase
{
    const char* text;
    float expected; // negative: the fallback
};

class ParseHzText : public ::testing::TestWithParam<HzCase>
{
};

TEST_P (ParseHzText, ReadsTheFrequencyOrFallsBack)
{
    const auto c = GetParam();
    // No row of the table expects 777, so a fallback cannot be mistaken for a parsed value.
    const float fallback = 777.0f;
    EXPECT_FLOAT_EQ (trob::parseHzText (c.text, fallback), c.expected < 0.0f ? fallback : c.expected) << '"' << c.text << '"';
}

// A comma works as the decimal point, and case and outer spaces do not matter. The result for 1k5
// is 15 * 1000 = 15000, not 1500. Zero, negative and enormous numbers fall back just like text
// without digits.
INSTANTIATE_TEST_SUITE_P (Texts, ParseHzText,
                          ::testing::Values (HzCase { "440", 440.0f }, HzCase { " 800 Hz ", 800.0f },
                                             HzCase { "1.5k", 1500.0f }, HzCase { "2 kHz", 2000.0f },
                                             HzCase { "1,5 KHZ", 1500.0f }, HzCase { "12.5K", 12500.0f },
                                             HzCase { "1k5", 15000.0f }, HzCase { "0", -1.0f }, HzCase { "", -1.0f },
                                             HzCase { "k", -1.0f }, HzCase { "hz", -1.0f }, HzCase { ".", -1.0f },
                                             HzCase { "-300", -1.0f }, HzCase { "1e60", -1.0f }),
                          [] (const auto& testInfo) { return trob::test::textName (testInfo.param.text); });

// The owner is declared before the type-in and so outlives it. Every commit is appended to the
// list, so a test can tell one commit from two.
class InlineTypeInTest : public ::testing::Test
{
protected:
    void SetUp() override { owner.setBounds (0, 0, 200, 100); }

    static void runMessages()
    {
        trob::test::runPostedMessages();
    }

    void open (juce::Rectangle<int> area, const juce::String& text = "1.5 kHz")
    {
        typeIn.open (owner, area, text, *cvn::getScheme (0), [this] (const juce::String& t) { commits.add (t); });
    }

    // Ask again after each open, because opening replaces the editor and an older pointer no
    // longer refers to the current field.
    juce::TextEditor* field() const { return typeIn.getEditor(); }

    juce::Component owner;
    trob::InlineTypeIn typeIn;
    juce::StringArray commits;
};

// Both the Return key and the focus loss that follows try to finish the field, and only the first
// may count. The raw pointer stays usable for the second call because the field is removed only
// when the posted messages run.
TEST_F (InlineTypeInTest, ReturnThenFocusLossCommitsOnce)
{
    open ({ 10, 10, 62, 16 });
    auto* shown = field();
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->getText(), "1.5 kHz");
    EXPECT_EQ (shown->getHighlightedText(), "1.5 kHz"); // typing replaces it

    // The field reports Return and then its focus loss from the message loop.
    shown->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    shown->focusLost (juce::Component::focusChangedDirectly);
    runMessages();
    ASSERT_EQ (commits.size(), 1);
    EXPECT_EQ (commits[0], "1.5 kHz");
    EXPECT_FALSE (typeIn.isOpen());
    EXPECT_EQ (owner.getNumChildComponents(), 0);
}

// Closing has two steps. Return marks the type-in closed at once, but the commit and the removal
// of the editor wait for a posted job, as deleting the editor inside its own callback would
// destroy it during the call. A finish arriving in between must not add a second commit.
TEST_F (InlineTypeInTest, ClosedFieldStaysOnScreenUntilItsJobRuns)
{
    open ({ 10, 10, 62, 16 });
    field()->onReturnKey();
    EXPECT_FALSE (typeIn.isOpen());
    EXPECT_EQ (owner.getNumChildComponents(), 1);
    typeIn.finish (juce::Component::SafePointer<juce::Component> (&owner), true); // an outside click after it
    EXPECT_TRUE (commits.isEmpty());
    runMessages();
    EXPECT_EQ (commits.size(), 1);
    EXPECT_EQ (owner.getNumChildComponents(), 0);
}

TEST_F (InlineTypeInTest, EscapeCommitsNothing)
{
    open ({ 10, 10, 62, 16 });
    field()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    runMessages();
    EXPECT_FALSE (typeIn.isOpen());
    EXPECT_TRUE (commits.isEmpty());
    EXPECT_EQ (owner.getNumChildComponents(), 0);
}

TEST_F (InlineTypeInTest, OpeningAgainDiscardsTheOpenField)
{
    open ({ 10, 10, 62, 16 }, "100 Hz");
    open ({ 50, 10, 62, 16 }, "200 Hz");
    // The first field is already gone here, before any message has run, and its text is never
    // committed.
    EXPECT_EQ (owner.getNumChildComponents(), 1);
    field()->onReturnKey();
    runMessages();
    ASSERT_EQ (commits.size(), 1);
    EXPECT_EQ (commits[0], "200 Hz");
}

TEST_F (InlineTypeInTest, FieldIsKeptInsideItsOwner)
{
    // The field is moved to fit and keeps its size: 200 - 62 = 138 and 100 - 16 = 84. Negative
    // positions move to 0.
    open ({ 180, 90, 62, 16 });
    EXPECT_EQ (field()->getBounds(), juce::Rectangle<int> (138, 84, 62, 16));
    open ({ -20, -5, 62, 16 });
    EXPECT_EQ (field()->getBounds(), juce::Rectangle<int> (0, 0, 62, 16));

    // An owner smaller than the field cannot be satisfied by moving alone, so the field also
    // shrinks to the owner's 40 by 12.
    owner.setBounds (0, 0, 40, 12);
    open ({ 5, 3, 62, 16 });
    EXPECT_EQ (field()->getBounds(), juce::Rectangle<int> (0, 0, 40, 12));
}

TEST_F (InlineTypeInTest, AcceptsOnlyFrequencyCharacters)
{
    open ({ 10, 10, 62, 16 }, "");
    // Unwanted characters are dropped one by one and the rest of the insertion is kept: a, b, the
    // semicolon and the exclamation mark go, while digits, comma, space and the letters of kHz
    // stay.
    field()->insertTextAtCaret ("12ab,5 kHz;!");
    EXPECT_EQ (field()->getText(), "12,5 kHz");
}

TEST_F (InlineTypeInTest, CommitAfterTheOwnerWentDoesNothing)
{
    auto doomed = std::make_unique<juce::Component>();
    doomed->setBounds (0, 0, 100, 40);
    bool called = false;
    typeIn.open (*doomed, { 0, 0, 62, 16 }, "1 kHz", *cvn::getScheme (0), [&called] (const juce::String&) { called = true; });
    typeIn.getEditor()->onReturnKey();
    // The owner is deleted between the Return key and the posted job, so the job must notice that
    // and skip the callback.
    doomed.reset();
    runMessages();
    EXPECT_FALSE (called);
}
} // namespace

namespace
{
// A posted commit belongs to the field it was posted for. If it acted on whichever field is open
// when it runs, it would close the second field and commit 200 Hz before the user had finished
// there.
TEST_F (InlineTypeInTest, AStaleOutsideClickCommitLeavesANewerFieldOpen)
{
    const trob::test::PressElsewhere outside;
    open ({ 10, 10, 62, 16 }, "100 Hz");
    ASSERT_NE (typeIn.getOutsideWatcher(), nullptr);
    typeIn.getOutsideWatcher()->mouseDown (outside.event()); // posted for field A

    open ({ 50, 10, 62, 16 }, "200 Hz"); // field B, before A's commit has run
    // Kept to show that the same editor survives the messages, not merely that some field is open.
    auto* b = field();
    runMessages();
    EXPECT_TRUE (typeIn.isOpen()) << "B stays open";
    EXPECT_EQ (field(), b);
    EXPECT_TRUE (commits.isEmpty()) << "A was discarded, B not yet committed";

    // B's own outside click still commits B.
    typeIn.getOutsideWatcher()->mouseDown (outside.event());
    runMessages();
    EXPECT_FALSE (typeIn.isOpen());
    ASSERT_EQ (commits.size(), 1);
    EXPECT_EQ (commits[0], "200 Hz");
}
} // namespace
