// The controls with a plain hover: the pointer over one lights it at once, and
// leaving puts back the idle picture exactly.
#include "KnobTestUtil.h"

#include "controls/BrandBadge.h"
#include "controls/TextSlider.h"
#include "look/BuiltinSchemes.h"
#include "look/Drawing.h"

using namespace trob::test;

namespace
{
using PlainHover = ProcessorFixture;

float meanBrightness (const juce::Image& image)
{
    return cvn::ui::perceivedBrightness (meanColour (image, image.getBounds()));
}

TEST_F (PlainHover, PointerOverLightsTheControlAndLeavingRestoresIt)
{
    trob::registerBuiltInThemes();
    const auto* scheme = cvn::getScheme (0);

    BrandBadge badge;
    badge.scheme = scheme;
    badge.setSize (90, 20);

    TextSlider slider (tree(), "mix", "MIX");
    slider.setScheme (scheme);
    slider.setSize (120, 22);
    slider.refreshFromParam();

    for (juce::Component* control : { static_cast<juce::Component*> (&badge), static_cast<juce::Component*> (&slider) })
    {
        SCOPED_TRACE (control == &badge ? "BrandBadge" : "TextSlider");
        SyntheticMouse mouse (*control);
        const auto idle = paintComponent (*control, scheme->bg);

        mouse.enter ({ 5.0f, 5.0f });
        const auto over = paintComponent (*control, scheme->bg);
        EXPECT_GT (meanBrightness (over), meanBrightness (idle) + 0.005f);

        mouse.exit ({ -5.0f, -5.0f });
        const auto left = paintComponent (*control, scheme->bg);
        EXPECT_EQ (meanColour (left, left.getBounds()).getARGB(), meanColour (idle, idle.getBounds()).getARGB());
    }
}
} // namespace
