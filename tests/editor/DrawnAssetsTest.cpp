// The drawn assets: the knob template recoloured placeholder by placeholder in
// one pass (a scheme colour equal to a later placeholder keeps its element),
// and the maker mark, white everywhere except under TARN.
#include "editor/DrawnAssets.h"

#include "tests/SchemeLookup.h"
#include "tests/UiTestUtil.h"
#include "look/BuiltinSchemes.h"
#include "look/ColorScheme.h"

#include <gtest/gtest.h>

#include <vector>

using namespace trob;

namespace
{
const cvn::ColorScheme& builtIn (const char* name)
{
    registerBuiltInThemes();
    if (const auto* scheme = trob::test::schemeNamed (name))
        return *scheme;
    ADD_FAILURE() << "no scheme " << name;
    return *cvn::getScheme (0);
}

// A user theme: grey on near-black, whose skirt colour comes out as the
// groove's placeholder "#2C2C2C".
cvn::ColorScheme darkUserTheme()
{
    auto s = builtIn ("RELAY");
    s.name = "Graphite";
    s.bg = juce::Colour (0xFF232323);
    s.text = juce::Colour (0xFFE0E0E0);
    return s;
}

int occurrences (const juce::String& text, const juce::String& word)
{
    int n = 0;
    for (int at = text.indexOf (word); at >= 0; at = text.indexOf (at + 1, word))
        ++n;
    return n;
}

// The paint attribute of every drawn element of the knob text in document
// order: a circle's or path's fill, or a path's stroke when it has one.
std::vector<juce::String> elementPaints (const juce::String& svg)
{
    std::vector<juce::String> paints;
    auto xml = juce::parseXML (svg);
    EXPECT_NE (xml, nullptr);
    if (xml == nullptr)
        return paints;
    for (auto* group : xml->getChildWithTagNameIterator ("g"))
        for (auto* element : group->getChildIterator())
            paints.push_back (element->hasAttribute ("stroke") ? element->getStringAttribute ("stroke")
                                                               : element->getStringAttribute ("fill"));
    return paints;
}

struct ShapePaint
{
    juce::Colour colour;
    float strokeWidth;
};

// Every shape of a drawable tree in document order with the colour it paints
// (its stroke when stroked, else its fill).
void collectShapes (const juce::Drawable& d, std::vector<ShapePaint>& out)
{
    if (auto* shape = dynamic_cast<const juce::DrawableShape*> (&d))
    {
        const bool stroked = shape->getStrokeType().getStrokeThickness() > 0.0f
                          && ! shape->getStrokeFill().isInvisible();
        out.push_back ({ stroked ? shape->getStrokeFill().colour : shape->getFill().colour,
                         stroked ? shape->getStrokeType().getStrokeThickness() : 0.0f });
    }
    for (auto* child : d.getChildren())
        if (auto* drawable = dynamic_cast<const juce::Drawable*> (child))
            collectShapes (*drawable, out);
}

std::vector<ShapePaint> shapesOf (const std::unique_ptr<juce::Drawable>& d)
{
    std::vector<ShapePaint> shapes;
    EXPECT_NE (d, nullptr);
    if (d != nullptr)
        collectShapes (*d, shapes);
    return shapes;
}

// The mark's elements in document order; the clusters are 4..7 and 9..12.
constexpr int kShortLine = 0, kSmaller = 1, kLarger = 2, kFirstLine = 3, kSecondLine = 8;
bool inCluster (int i) { return (i >= 4 && i <= 7) || (i >= 9 && i <= 12); }
} // namespace

TEST (DrawnAssets, RelayKnobColoursAreTheFrameworkMixes)
{
    const auto& relay = builtIn ("RELAY");
    struct Row
    {
        const char* placeholder;
        float t;
        const char* expected;
    };
    const Row rows[] = {
        { "#D9D9D9", 0.85f, "#B6D8BD" }, { "#131C13", 0.05f, "#0A0E0B" }, { "#343F37", 0.31f, "#425044" },
        { "#1E271D", 0.31f, "#425044" }, { "#B7B6B6", 0.31f, "#425044" },
    };
    const auto text = knobSvgText (relay);
    for (const auto& row : rows)
    {
        const auto mixed = "#" + relay.bg.interpolatedWith (relay.text, row.t).toDisplayString (false);
        EXPECT_EQ (mixed, row.expected) << row.placeholder;
        EXPECT_TRUE (text.contains (row.expected)) << row.placeholder;
        EXPECT_FALSE (text.containsIgnoreCase (row.placeholder)) << row.placeholder;
    }
    EXPECT_FALSE (text.containsIgnoreCase ("#2C2C2C"));
    EXPECT_EQ (elementPaints (text),
               (std::vector<juce::String> { "#B6D8BD", "#0A0E0B", "none", "url(#knobBodyShade)", "url(#knobCapShade)",
                                            "#425044" }));
    EXPECT_NE (makeKnobSvg (relay), nullptr);
}

TEST (DrawnAssets, LightSchemeUsesTheLightColumn)
{
    const auto& prism = builtIn ("PRISM");
    const auto text = knobSvgText (prism);
    for (const auto& row : kKnobPlaceholders)
    {
        EXPECT_NEAR (row.lightMix, 0.3f * row.darkMix, 1.0e-6f) << row.placeholder;
        EXPECT_TRUE (text.contains ("#" + prism.bg.interpolatedWith (prism.text, row.lightMix).toDisplayString (false)))
            << row.placeholder;
    }
    EXPECT_EQ (knobPlaceholderColour (prism, kKnobPlaceholders[0]), prism.bg.interpolatedWith (prism.text, 0.255f));
}

// Grey on near-black makes the skirt colour "#2C2C2C", the groove's
// placeholder: the skirt disc must still be drawn, the groove still not.
TEST (DrawnAssets, SkirtColourEqualToTheGroovePlaceholderKeepsTheDisc)
{
    const auto theme = darkUserTheme();
    ASSERT_EQ (knobPlaceholderColour (theme, kKnobPlaceholders[1]), juce::Colour (0xFF2C2C2C));

    const auto paints = elementPaints (knobSvgText (theme));
    ASSERT_EQ (paints.size(), 6u);
    EXPECT_EQ (paints[1], "#2C2C2C");
    EXPECT_EQ (paints[2], "none");

    auto knob = makeKnobSvg (theme);
    ASSERT_NE (knob, nullptr);
    const auto image = test::paintWith (428, 443, [&] (juce::Graphics& g) { knob->draw (g, 1.0f); });
    // Between the body (r 95.6) and the skirt's edge (r 106): only the skirt.
    for (float angle : { 0.0f, 1.6f, 3.1f, 4.7f })
    {
        const auto p = juce::Point<float> (213.547f, 213.342f).getPointOnCircumference (101.0f, angle).toInt();
        EXPECT_TRUE (test::closeTo (image.getPixelAt (p.x, p.y), juce::Colour (0xFF2C2C2C), 2))
            << angle << ": " << image.getPixelAt (p.x, p.y).toDisplayString (true).toStdString();
    }
    // The groove's radius (151) stays empty.
    const auto groove = juce::Point<float> (213.547f, 213.546f).getPointOnCircumference (151.0f, 0.0f).toInt();
    EXPECT_EQ (image.getPixelAt (groove.x, groove.y).getAlpha(), 0);
}

TEST (DrawnAssets, MarkTemplateShapeAndFragments)
{
    const auto& relay = builtIn ("RELAY");
    const auto text = brandMarkText (relay);
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("viewBox"), "0 0 620 500");
    EXPECT_EQ (occurrences (text, "#"), occurrences (text, "#FFFFFF"));
    for (const auto& row : kTarnRecolours)
        EXPECT_EQ (occurrences (text, row.fragment), 1) << row.fragment;

    const auto shapes = shapesOf (makeBrandMark (relay, juce::Colours::white));
    ASSERT_EQ (shapes.size(), 13u);
    for (int i = 0; i < 13; ++i)
    {
        const bool stroked = i == kShortLine || i == kFirstLine || i == kSecondLine;
        EXPECT_EQ (shapes[(size_t) i].strokeWidth > 0.0f, stroked) << i;
    }
    EXPECT_NEAR (shapes[kFirstLine].strokeWidth / shapes[kShortLine].strokeWidth, 1.4f, 1.0e-4f);
    EXPECT_EQ (shapes[kFirstLine].strokeWidth, shapes[kSecondLine].strokeWidth);
}

TEST (DrawnAssets, MarkTakesTheColourWholeOutsideTarn)
{
    const auto& relay = builtIn ("RELAY");
    for (const auto& shape : shapesOf (makeBrandMark (relay, relay.primary)))
        EXPECT_EQ (shape.colour, relay.primary);
}

TEST (DrawnAssets, TarnMarkAndItsBounceMarks)
{
    const auto& tarn = builtIn ("TARN");
    const auto badge = shapesOf (makeBrandMark (tarn, tarn.text));
    ASSERT_EQ (badge.size(), 13u);
    EXPECT_EQ (badge[kLarger].colour, tarn.primary);
    EXPECT_EQ (badge[kSmaller].colour, tarn.secondary);
    EXPECT_EQ (badge[kShortLine].colour, tarn.secondary);
    EXPECT_EQ (badge[kFirstLine].colour, juce::Colour (kMarkLineGrey));
    EXPECT_EQ (badge[kSecondLine].colour, juce::Colour (kMarkLineGrey));
    for (int i = 0; i < 13; ++i)
        if (inCluster (i))
        {
            EXPECT_EQ (badge[(size_t) i].colour, tarn.text) << i;
        }

    // The case of the name does not matter; the bounce marks differ only in
    // the colour of the two clusters.
    auto renamed = tarn;
    renamed.name = "tarn";
    for (auto colour : { tarn.text, tarn.primary, tarn.secondary, tarn.fxAccent })
    {
        const auto bounce = shapesOf (makeBrandMark (renamed, colour));
        ASSERT_EQ (bounce.size(), 13u);
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ (bounce[(size_t) i].colour, inCluster (i) ? colour : badge[(size_t) i].colour) << i;
    }
}
