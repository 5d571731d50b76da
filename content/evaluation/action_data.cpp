#include "content/evaluation/action_data.h"

namespace orv::evaluation {

using namespace orv::base;

namespace {
std::uint64_t currentOrigin = 0;
const CurrentSite* currentSite = nullptr;
}  // namespace

OriginPragleID::OriginPragleID(std::uint64_t id) : previous_(currentOrigin) {
  currentOrigin = id;
}

OriginPragleID::~OriginPragleID() {
  currentOrigin = previous_;
}

std::uint64_t OriginPragleID::Current() {
  return currentOrigin;
}

CurrentSite::CurrentSite(const UStringRef<UTF8>& url) : url_(url), previous_(currentSite) {
  currentSite = this;
}

CurrentSite::~CurrentSite() {
  currentSite = previous_;
}

UStringRef<UTF8> CurrentSite::Current() {
  return currentSite != nullptr ? currentSite->url_.Ref() : UStringRef<UTF8>();
}

}  // namespace orv::evaluation
