// The library's registry: one record per module, in type order.
#include "dsp/ChorusEnsemble.h"
#include "dsp/Delay.h"
#include "dsp/Disperser.h"
#include "dsp/DrumBuss.h"
#include "dsp/FreqShift.h"
#include "dsp/Overdrive.h"
#include "dsp/PhaserFlanger.h"
#include "dsp/Processor.h"
#include "dsp/Saturator.h"
#include "dsp/Shifter.h"
#include "dsp/TransientShaper.h"
#include "dsp/Utility.h"

namespace cvn::dsp
{
std::vector<EffectInfo> allEffects()
{
    return {
        Utility::info(),
        ChorusEnsemble::info(),
        Saturator::info(),
        Overdrive::info(),
        DrumBuss::info(),
        Delay::info(),
        Shifter::info(),
        PhaserFlanger::info(),
        Disperser::info(),
        FreqShift::info(),
        TransientShaper::info(),
    };
}
} // namespace cvn::dsp
