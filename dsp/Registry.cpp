// The library's registry: one record per module, in type order.
#include "dsp/Processor.h"
#include "dsp/Utility.h"
#include "dsp/EQEight.h"
#include "dsp/MultibandDynamics.h"

namespace cvn::dsp
{
std::vector<EffectInfo> allEffects()
{
    return {
        Utility::info(),
        EQEight::info(),
        MultibandDynamics::info(),
    };
}
} // namespace cvn::dsp
