#include "foundation/base/errors/memory_full.h"

namespace orv::base {

void handle_program_memory_depletion() {
  throw MemoryFullError(0);
}

void SetNewHandler() {
  std::set_new_handler(&handle_program_memory_depletion);
}

}  // namespace orv::base
