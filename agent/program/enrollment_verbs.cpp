#include "agent/program/enrollment_verbs.h"

bool UEMOtaEnrollment(OptionsManager&, const UStringRef<UTF8>&) { return false; }
bool UEMClientRegister(const UStringRef<UTF8>&, const UStringRef<UTF8>&, const UStringRef<UTF8>&) {
  return false;
}
std::vector<std::string> EnrollmentRelayList(OptionsManager&) { return {}; }
std::string DefaultRegistrationPort(const std::string&) { return "52311"; }
std::string EnrollmentRequestUrl(const std::string&, const std::string&) { return {}; }
