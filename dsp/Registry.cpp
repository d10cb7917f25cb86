// The library's registry: one record per module, in type order.
#include "dsp/Processor.h"

namespace cvn::dsp
{
std::vector<EffectInfo> allEffects()
{
    return {};
}
} // namespace cvn::dsp
