#include "inspectors/system/build_variant.h"

namespace orv::system {

bool ProcessTableForQueryTools() {
  return false;
}

}  // namespace orv::system
