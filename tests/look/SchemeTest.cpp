// The scheme registry, the built-in palettes and name resolution. The
// registry is shared by the whole process, so each test only appends names
// of its own and measures against the count it found.
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "look/BuiltinSchemes.h"
#include "look/ColorScheme.h"
#include "look/SchemeResolution.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Copies entry 0 and changes only the name, so the built-in schemes have to be registered before
// this is called. Working on a copy leaves the registry's own entry as it was.
cvn::ColorScheme userScheme (const juce::String& name)
{
    cvn::ColorScheme scheme = *cvn::getScheme (0);
    scheme.name = name;
    return scheme;
}

TEST (BuiltInSchemes, RegisteredOnceInTableOrder)
{
    trob::registerBuiltInThemes();
    const int count = cvn::getNumSchemes();
    // At least six and not exactly six, because other tests may already have appended schemes to
    // the shared registry. It is an ASSERT because the entries 0 to 5 are read below.
    ASSERT_GE (count, 6);
    {
        // Neither two processors in one process nor a repeated call may add the built-in schemes a
        // second time.
        GainAudioProcessor first, second;
        trob::registerBuiltInThemes();
    }
    EXPECT_EQ (cvn::getNumSchemes(), count);

    const char* names[] = { "RELAY", "VOID", "HEAT", "GLACIER", "TARN", "PRISM" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (cvn::getScheme (i)->name, names[i]);
}

TEST (BuiltInSchemes, ColoursInFieldOrder)
{
    trob::registerBuiltInThemes();
    const auto& tarn = *cvn::getScheme (4);
    EXPECT_EQ (tarn.primary.getARGB(), 0xFFF7D32Au);

    const auto& relay = *cvn::getScheme (0);
    // The two arrays are paired by index, so both have to keep the same order. Two colours swapped
    // in the palette table then fail under their field number.
    const juce::uint32 relayColours[] = { 0xFF000200, 0xFF07140C, 0xFF06120A, 0xFF0F2216, 0xFF9EEA61,
                                          0xFF4EDADA, 0xFFD7FFDF, 0xFF638E72, 0xFF054841, 0xFFC0FFB0,
                                          0xFF4A5872, 0xFF26334E, 0xFF0B1220 };
    const juce::Colour fields[] = { relay.bg, relay.bgAccent, relay.panel, relay.panelAccent, relay.primary,
                                    relay.secondary, relay.text, relay.dim, relay.stripe, relay.fxAccent,
                                    relay.knobHiTop, relay.knobHiMid, relay.knobHiDeep };
    for (size_t i = 0; i < std::size (fields); ++i)
        EXPECT_EQ (fields[i].getARGB(), relayColours[i]) << "field " << i;

    const auto& prism = *cvn::getScheme (5);
    EXPECT_EQ (prism.bg.getARGB(), 0xFFFBF9FCu);
    EXPECT_EQ (prism.knobHiDeep.getARGB(), 0xFF7A6B8Cu);
    // In these two schemes the stripe repeats another colour of the same scheme: the secondary in
    // entry 1, the primary in entry 2.
    EXPECT_EQ (cvn::getScheme (1)->stripe, cvn::getScheme (1)->secondary);
    EXPECT_EQ (cvn::getScheme (2)->stripe, cvn::getScheme (2)->primary);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (cvn::getScheme (i)->bg.isOpaque());
}

TEST (SchemeRegistry, ClampsIndicesAndKeepsEntriesInPlace)
{
    trob::registerBuiltInThemes();
    const auto* relay = cvn::getScheme (0);
    EXPECT_EQ (cvn::getScheme (-3), relay);
    EXPECT_EQ (cvn::getScheme (-5), relay);

    // Counted after the built-in schemes are in, so the one append below accounts for the whole
    // difference.
    const int before = cvn::getNumSchemes();
    cvn::registerScheme (userScheme ("Registry Test Last"));
    EXPECT_EQ (cvn::getNumSchemes(), before + 1);
    // An index past the end gives the last entry, which is the one just appended.
    EXPECT_EQ (cvn::getScheme (99999)->name, "Registry Test Last");
    EXPECT_EQ (cvn::getScheme (0), relay); // appending moved nothing
}

TEST (SchemeResolution, NameFirstThenOlderNumberThenZero)
{
    trob::registerBuiltInThemes();
    // The older number 2 would give entry 2 by itself, so the result 0 shows that the name was
    // found, whatever its case.
    for (const char* name : { "RELAY", "relay", "ReLaY" })
        EXPECT_EQ (trob::resolveScheme (name, 2), 0) << name;
    EXPECT_EQ (trob::resolveScheme ("glacier", 0), 3);
    // Older numbers are not registry indices: 3 leads to entry 1, while 2 and 0 happen to lead to
    // the entries of the same number.
    EXPECT_EQ (trob::resolveScheme ({}, 3), 1);
    EXPECT_EQ (trob::resolveScheme ({}, 2), 2);
    EXPECT_EQ (trob::resolveScheme ({}, 0), 0);
    EXPECT_EQ (trob::resolveScheme ("no such scheme", 2), 2);
    // With an unknown name and a number outside the older range, above or below, entry 0 is the
    // last resort.
    EXPECT_EQ (trob::resolveScheme ("no such scheme", 7), 0);
    EXPECT_EQ (trob::resolveScheme ("no such scheme", -1), 0);
    EXPECT_EQ (trob::legacySchemeName (1), "NAUTICA");
    EXPECT_EQ (trob::legacySchemeName (4), "");
}

TEST (SchemeResolution, UserThemesComeAfterTheBuiltIns)
{
    trob::registerBuiltInThemes();
    // Old number 1 names a scheme that is no longer built in.
    if (trob::resolveScheme ("NAUTICA", -1) == 0)
    {
        // Holds only while no scheme called Nautica is registered. The condition asks for that
        // first, since the registry keeps what an earlier run in the same process appended.
        EXPECT_EQ (trob::resolveScheme ({}, 1), 0);
    }

    // Differs from the built-in HEAT only in case. The name still has to resolve to 2, so a user
    // theme cannot take the place of a built-in one.
    cvn::registerScheme (userScheme ("heat"));
    cvn::registerScheme (userScheme ("Nautica"));
    const int nautica = cvn::getNumSchemes() - 1;
    EXPECT_EQ (trob::resolveScheme ("HEAT", 0), 2);
    EXPECT_EQ (trob::resolveScheme ({}, 1), trob::resolveScheme ("NAUTICA", 0));
    // A range and not one index: if the test runs twice in a process, the Nautica of the first run
    // may be the one that is found.
    EXPECT_GE (trob::resolveScheme ({}, 1), 6);
    EXPECT_LE (trob::resolveScheme ({}, 1), nautica);
}

// A state call on a host thread reads the registry while the message thread
// appends user themes: readers must always see whole, stable entries.
TEST (SchemeRegistry, ReadsAndAppendsFromSeveralThreads)
{
    trob::registerBuiltInThemes();
    // Taken before the appends start. The readers compare against this pointer to notice an entry
    // that has moved.
    const auto* heat = cvn::getScheme (2);
    std::atomic<bool> stop { false };
    std::atomic<int> badReads { 0 };

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back ([&]
        {
            while (! stop)
            {
                // The count is read before the entry. Appends in between only raise it, so count -
                // 1 stays a valid index, though perhaps no longer the last one.
                const int count = cvn::getNumSchemes();
                const auto* last = cvn::getScheme (count - 1);
                // The null check comes first so that the name is not read through a null pointer.
                // Failures are only counted here and are judged once the threads have ended.
                if (last == nullptr || last->name.isEmpty() || cvn::getScheme (2) != heat
                    || trob::resolveScheme ("TARN", 0) != 4)
                    ++badReads;
            }
        });

    for (int i = 0; i < 2000; ++i)
        cvn::registerScheme (userScheme ("Concurrent " + juce::String (i)));
    // The readers loop until they see this flag, so it has to be set before the joins. The joins
    // in turn come before the locals that the readers hold by reference go away, and before
    // badReads is judged.
    stop = true;
    for (auto& reader : readers)
        reader.join();

    EXPECT_EQ (badReads.load(), 0);
    EXPECT_EQ (cvn::getScheme (2), heat);
    EXPECT_EQ (cvn::getScheme (2)->name, "HEAT");
}
} // namespace
