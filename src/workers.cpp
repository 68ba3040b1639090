#include "workers.h"

#include <R_ext/Utils.h>
#include <Rinternals.h>

namespace quenfold::workers {

namespace {

void check_interrupt(void*) { R_CheckUserInterrupt(); }

}  // namespace

// R_CheckUserInterrupt() long-jumps on an interrupt; R_ToplevelExec()
// stops that jump here, so no C++ frame is skipped.
bool interrupt_pending() {
  return R_ToplevelExec(check_interrupt, nullptr) == FALSE;
}

}  // namespace quenfold::workers
