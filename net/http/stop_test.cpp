/*
 * Gives the base stop test's constant answers, with its call operator going through the virtual
 * GetStop, and the adapter's answers, which check for a null function.
 */
#include "net/http/stop_test.h"

namespace orv::http {

bool GetStopFunctor::GetStop() {
  return false;
}

bool GetStopFunctor::operator()() {
  return GetStop();
}

bool GetStopFunctor::GetProcessMessages() {
  return false;
}

GetStopFunctor::~GetStopFunctor() = default;

bool GetStopAdapter::operator()() {
  return stopFunction_ != nullptr && stopFunction_();
}

bool GetStopAdapter::GetProcessMessages() {
  return stopFunction_ != nullptr;
}

}  // namespace orv::http
