// The maker's mark and name on the editor's face, doubling as the bypass
// switch: a click asks the editor to flip bypass, a right-click opens the
// maker's web page.
#pragma once

#include "controls/PlainHoverComponent.h"
#include "look/ColorScheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class BrandBadge : public PlainHoverComponent, public juce::TooltipClient
{
public:
    BrandBadge();
    ~BrandBadge() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getTooltip() override;

    // The maker's web page; its host name ends both tooltips.
    static juce::URL makerPage();

    // The wordmark "Corvane": its font and the area right of the mark it is drawn in.
    juce::Font wordmarkFont() const;
    juce::Rectangle<float> wordmarkArea() const;

    std::function<void()> onClick;    // a plain click released inside the badge
    std::function<bool()> isBypassed; // empty counts as not bypassed
    std::unique_ptr<juce::Drawable> mark; // null draws no mark
    const cvn::ColorScheme* scheme = nullptr; // null paints with registry entry 0

    // Opens a page in the default browser; fire-and-forget. Tests replace it.
    std::function<void(const juce::URL&)> openPage = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrandBadge)
};
