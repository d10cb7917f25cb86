// The library's registry: one record per module, in type order.
#include "dsp/PhaserFlanger.h"
#include "dsp/Processor.h"
#include "dsp/Shifter.h"

namespace cvn::dsp
{
std::vector<EffectInfo> allEffects()
{
    return {
        Shifter::info(),
        PhaserFlanger::info(),
    };
}
} // namespace cvn::dsp
