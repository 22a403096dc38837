#include "core/cad/cad_process.h"

#include "core/cad/window_toolkit.h"
#include "core/cad/window_util.h"

namespace tramelo::core {

bool kill_cad(double exit_deadline) {
  auto& p = detail::plat();
  try {
    p.run_and_wait("taskkill", {"/F", "/IM", "HxPDS.exe"}, 30.0);
  } catch (...) {
    // taskkill not starting is judged below by what is still running.
  }
  try {
    return platform::wait_until(
        p.clock(), [] { return hq_process_ids().empty(); }, exit_deadline, 0.1);
  } catch (...) {
    return false;  // a snapshot that throws leaves us unsure; say so
  }
}

}  // namespace tramelo::core
