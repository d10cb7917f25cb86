// User theme files: the folder they live in, the reader that appends them to
// the scheme registry once per process, and the colour text they use.
// Theme files are outside input: every file is bounded in size and depth and
// checked before anything of it reaches the registry.
#pragma once

#include "look/ColorScheme.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace cvn
{

// Longest scheme name kept, in characters. A theme file is read within the
// bounds of all outside XML (trob::xml::kMaxBytes and kMaxDepth).
constexpr int kMaxThemeNameLength = 64;

// <application data>/<maker>/<product>/Themes (no maker folder when maker is
// empty). Creates nothing.
juce::File getUserThemesDirectory (const juce::String& product, const juce::String& maker);

// The first call of the process appends every theme in the folder to the
// registry, in the order the file system lists them; that first call counts
// even when the folder is missing. Every later call does nothing, and one
// made while the first is still reading returns once that read is done.
void loadUserThemesFromDirectory (const juce::File& directory);

// The themes of every "*.xml" file directly in the folder, in listing order;
// files that are too large, not XML or not a theme are skipped. Touches no
// registry state beyond reading entry 0.
std::vector<ColorScheme> readThemeFiles (const juce::File& directory);

// "RRGGBB" (opaque) or "AARRGGBB", trimmed, with one optional leading "#";
// anything else, a stray non-hexadecimal character included, gives fallback.
juce::Colour parseColorAttr (const juce::String& text, juce::Colour fallback);

} // namespace cvn
