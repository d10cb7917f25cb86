// The level follower and DC blocker the fuzz chain and its vocoder use. They
// are the library's own one-pole peak/RMS follower and first-order DC blocker,
// so the chain names them rather than keeping copies.
#pragma once

#include "dsp/DCBlocker.h"
#include "dsp/EnvelopeFollower.h"

namespace trobdouble
{
using EnvelopeFollower = cvn::dsp::EnvelopeFollower;
using DcBlocker = cvn::dsp::DCBlocker;
} // namespace trobdouble
