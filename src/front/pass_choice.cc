/*
 * Turns the setting's text into the run's cycle pass, with Chosen marking a name PassNamed does
 * not know.
 */
#include "front/pass_choice.h"

#include "signal/demodulate.h"

namespace cassdec {

bool ChooseCyclePass(const char* setting) {
  if (setting == nullptr || *setting == '\0') return true;
  const CyclePass pass = PassNamed(setting);
  SetCyclePass(pass == CyclePass::Chosen ? CyclePass::Best : pass);
  return pass != CyclePass::Chosen;
}

}  // namespace cassdec
