#include "inspectors/system/build_variant.h"

bool ProcessTableForQueryTools() {
  return false;
}
