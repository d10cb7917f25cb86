// The library's registry: one record per module, in type order.
#include "dsp/DrumBuss.h"
#include "dsp/Overdrive.h"
#include "dsp/Processor.h"
#include "dsp/Saturator.h"
#include "dsp/Utility.h"

namespace cvn::dsp
{
std::vector<EffectInfo> allEffects()
{
    return {
        Utility::info(),
        Saturator::info(),
        Overdrive::info(),
        DrumBuss::info(),
    };
}
} // namespace cvn::dsp
