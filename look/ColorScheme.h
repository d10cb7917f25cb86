// The colour scheme record and the process-wide scheme registry that every
// plug-in instance and editor in the host process shares.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>

namespace cvn
{

// A name and the thirteen colours every drawing routine takes its palette from.
struct ColorScheme
{
    juce::String name;
    juce::Colour bg, bgAccent, panel, panelAccent, primary, secondary, text, dim, stripe, fxAccent,
                 knobHiTop, knobHiMid, knobHiDeep;

    // The theme-file form (read and written in look/ThemeFiles.cpp). fromXml
    // gives nothing when the element is not a usable theme; colours it omits
    // come from registry entry 0. toXml writes no alpha.
    static std::optional<ColorScheme> fromXml (const juce::XmlElement& element);
    std::unique_ptr<juce::XmlElement> toXml() const;
};

// The process-wide ordered list of schemes, made on first use and kept until
// the process ends; reached only through the three functions below.
struct SchemeRegistry;
SchemeRegistry& schemeRegistry();

// Appends a copy to the end of the registry; no check of name or colours.
void registerScheme (ColorScheme scheme);

// The entry at the index clamped into the registry (negative gives entry 0).
// Entries never move once registered, so the pointer stays valid for the life
// of the process. Never null: an empty registry answers with a blank fallback.
const ColorScheme* getScheme (int index);

int getNumSchemes();

} // namespace cvn
