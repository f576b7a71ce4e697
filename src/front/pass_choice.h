#pragma once

namespace cassdec {

// The cycle pass for the whole run, from the setting CASSDEC_PASS (its
// value, or null where it is not set): a pass's name (window, window-avx2,
// blocks, avx2, bmi2, best) chooses it, so that each can be measured; a
// pass this processor lacks gives the best one. Returns false for a value
// that names no pass; the best one runs then.
bool ChooseCyclePass(const char* setting);

}  // namespace cassdec
