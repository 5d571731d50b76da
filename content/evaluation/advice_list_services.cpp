#include "content/evaluation/advice_list_services.h"

namespace {

AdviceListServices defaults;
AdviceListServices* installed = &defaults;

}  // namespace

AdviceListServices::~AdviceListServices() = default;

AdviceListServices& AdviceListServices::The() {
  return *installed;
}

void AdviceListServices::Install(AdviceListServices* services) {
  installed = services ? services : &defaults;
}
