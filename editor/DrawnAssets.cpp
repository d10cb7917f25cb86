// The drawn assets: the knob template recoloured placeholder by placeholder,
// the maker mark recoloured as a whole (and element by element under TARN).
#include "editor/DrawnAssets.h"

#include "look/Drawing.h"

#include "TrobResources.h"

#include <cctype>
#include <string>
#include <vector>

namespace trob
{
const KnobPlaceholder kKnobPlaceholders[5] = {
    { "#D9D9D9", 0.85f, 0.255f }, // halo disc
    { "#131C13", 0.05f, 0.015f }, // skirt disc under the body
    { "#343F37", 0.31f, 0.093f }, // body and cap, upper stop
    { "#1E271D", 0.31f, 0.093f }, // body and cap, lower stop
    { "#B7B6B6", 0.31f, 0.093f }, // cap sheen
};

// The groove arc of the template is never drawn: the painter draws the track.
static constexpr const char* kGroovePlaceholder = "#2C2C2C";

const MarkRecolour kTarnRecolours[5] = {
    { "L0 78L-30 30Z\" fill=\"#FFFFFF\"", MarkRecolour::primary },     // larger filled shape
    { "L0 -38L-21 -61Z\" fill=\"#FFFFFF\"", MarkRecolour::secondary }, // smaller filled shape
    { "L0 -92\" stroke=\"#FFFFFF\"", MarkRecolour::secondary },        // short line
    { "L-136 0\" stroke=\"#FFFFFF\"", MarkRecolour::grey },            // first long line
    { "L136 0\" stroke=\"#FFFFFF\"", MarkRecolour::grey },             // second long line
};

namespace
{
juce::String hexColour (juce::Colour c) { return "#" + c.toDisplayString (false); }

bool matchesIgnoringCase (const std::string& text, size_t pos, const std::string& word)
{
    if (text.size() - pos < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper ((unsigned char) text[pos + i]) != std::toupper ((unsigned char) word[i]))
            return false;
    return true;
}

struct Replacement
{
    std::string from, to;
};

// Every occurrence of every `from` (ignoring case) replaced by its `to`, in a
// single left-to-right pass: a replacement's output is never searched again.
std::string replaceInOnePass (const std::string& text, const std::vector<Replacement>& table)
{
    std::string out;
    out.reserve (text.size());
    for (size_t pos = 0; pos < text.size();)
    {
        bool replaced = false;
        for (const auto& row : table)
            if (matchesIgnoringCase (text, pos, row.from))
            {
                out += row.to;
                pos += row.from.size();
                replaced = true;
                break;
            }
        if (! replaced)
            out += text[pos++];
    }
    return out;
}

std::unique_ptr<juce::Drawable> parse (const juce::String& text)
{
    return juce::Drawable::createFromImageData (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

juce::Colour knobPlaceholderColour (const cvn::ColorScheme& scheme, const KnobPlaceholder& row)
{
    const bool light = cvn::ui::isLightScheme (scheme);
    return scheme.bg.interpolatedWith (scheme.text, light ? row.lightMix : row.darkMix);
}

juce::String knobSvgText (const cvn::ColorScheme& scheme)
{
    std::vector<Replacement> table;
    table.push_back ({ kGroovePlaceholder, "none" });
    for (const auto& row : kKnobPlaceholders)
        table.push_back ({ row.placeholder, hexColour (knobPlaceholderColour (scheme, row)).toStdString() });

    const std::string source (TrobResources::knob_svg, (size_t) TrobResources::knob_svgSize);
    return juce::String::fromUTF8 (replaceInOnePass (source, table).c_str());
}

juce::String brandMarkText (const cvn::ColorScheme& scheme)
{
    auto text = juce::String::fromUTF8 (TrobResources::corvanemarkwhite_svg, TrobResources::corvanemarkwhite_svgSize);
    if (! scheme.name.equalsIgnoreCase ("TARN"))
        return text;

    for (const auto& row : kTarnRecolours)
    {
        const auto colour = row.role == MarkRecolour::primary     ? scheme.primary
                          : row.role == MarkRecolour::secondary ? scheme.secondary
                                                                : juce::Colour (kMarkLineGrey);
        const juce::String fragment (row.fragment);
        text = text.replace (fragment, fragment.replace ("#FFFFFF", hexColour (colour)));
    }
    return text;
}

std::unique_ptr<juce::Drawable> makeBrandMark (const cvn::ColorScheme& scheme, juce::Colour colour)
{
    auto mark = parse (brandMarkText (scheme));
    if (mark != nullptr)
        mark->replaceColour (juce::Colours::white, colour);
    return mark;
}
} // namespace trob

std::unique_ptr<juce::Drawable> makeKnobSvg (const cvn::ColorScheme& scheme)
{
    return trob::parse (trob::knobSvgText (scheme));
}
