#include "content/evaluation/advice_list_services.h"

namespace orv::evaluation {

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

}  // namespace orv::evaluation
