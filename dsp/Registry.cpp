// The library's registry: one record per module, in type order.
#include "dsp/Processor.h"

#include "dsp/Vovezoz.h"
#include "dsp/DynamicTube.h"
#include "dsp/Redux.h"

namespace cvn::dsp
{
std::vector<EffectInfo> allEffects()
{
    return {
        Vovezoz::info(),
        DynamicTube::info(),
        Redux::info(),
    };
}
} // namespace cvn::dsp
