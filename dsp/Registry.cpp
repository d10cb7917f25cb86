// The library's registry: one record per module, in type order.
#include "dsp/ChorusEnsemble.h"
#include "dsp/Delay.h"
#include "dsp/Disperser.h"
#include "dsp/DrumBuss.h"
#include "dsp/DynamicTube.h"
#include "dsp/EQEight.h"
#include "dsp/FreqShift.h"
#include "dsp/MultibandDynamics.h"
#include "dsp/Overdrive.h"
#include "dsp/PhaserFlanger.h"
#include "dsp/Processor.h"
#include "dsp/Redux.h"
#include "dsp/Saturator.h"
#include "dsp/Shifter.h"
#include "dsp/TransientShaper.h"
#include "dsp/Utility.h"
#include "dsp/Vovezoz.h"

namespace cvn::dsp
{
// Builds a new vector on each call from the static info() of every class named in the list, so a
// module appears in the result only once its header is included above and its call is added here.
std::vector<EffectInfo> allEffects()
{
    // A record's position is not its tag number: Redux comes eleventh, at index 10, while its
    // ModuleTable tag carries 13.
    return {
        Utility::info(),
        EQEight::info(),
        MultibandDynamics::info(),
        ChorusEnsemble::info(),
        Saturator::info(),
        Overdrive::info(),
        DrumBuss::info(),
        Delay::info(),
        Vovezoz::info(),
        DynamicTube::info(),
        Redux::info(),
        Shifter::info(),
        PhaserFlanger::info(),
        Disperser::info(),
        FreqShift::info(),
        TransientShaper::info(),
    };
}
} // namespace cvn::dsp
