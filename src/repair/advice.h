#pragma once

// The steps that the findings of a recording as it is advise, as the
// repair's search tries them.

#include <vector>

#include "info/analysis.h"
#include "repair/step.h"

namespace cassdec::repair {

// Each finding's own mend as a chain of steps, read from its figures: the
// cut after what the header asks for (`trailing`, TrimTo at its
// trim_samples), the speed (`speed`, its factor), the gain that brings a
// quiet recording to full level (`level`, a Gain of figure 0, which the
// search measures) and the highpass that removes an offset (`offset`,
// 10 Hz). A trim counts samples of the recording as it is.
std::vector<Chain> AdvisedChains(const info::Analysis& original);

// The chain's trims after what the header asks for, in the samples of a
// rendering through `chain` at its speed.
Chain TrimsAtSpeed(const Chain& trims, const Chain& chain);

}  // namespace cassdec::repair
