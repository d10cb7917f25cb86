// The library's registry: one record per module, in type order.
#include "dsp/ChorusEnsemble.h"
#include "dsp/Delay.h"
#include "dsp/PhaserFlanger.h"
#include "dsp/Processor.h"
#include "dsp/Shifter.h"
#include "dsp/Utility.h"

namespace cvn::dsp
{
std::vector<EffectInfo> allEffects()
{
    return {
        Utility::info(),
        ChorusEnsemble::info(),
        Delay::info(),
        Shifter::info(),
        PhaserFlanger::info(),
    };
}
} // namespace cvn::dsp
