// The library's registry: one record per module, in type order.
#include "dsp/ChorusEnsemble.h"
#include "dsp/Delay.h"
#include "dsp/Processor.h"
#include "dsp/Disperser.h"
#include "dsp/FreqShift.h"
#include "dsp/TransientShaper.h"
#include "dsp/Utility.h"

namespace cvn::dsp
{
std::vector<EffectInfo> allEffects()
{
    return {
        Utility::info(),
        ChorusEnsemble::info(),
        Delay::info(),
        Disperser::info(),
        FreqShift::info(),
        TransientShaper::info(),
    };
}
} // namespace cvn::dsp
