#include "inspectors/system/build_variant.h"

namespace orv::system {

bool ProcessTableForQueryTools() {
  return true;
}

}  // namespace orv::system
