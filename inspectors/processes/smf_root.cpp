// The root "smf" and its services. Each evaluation of the services opens a scope of its
// own; a machine without the repository (the binding does not open) has none.
#include <cstring>

#include "inspectors/processes/facility_roots.h"
#include "inspectors/processes/smf.h"

using namespace orv::system;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::processes {

namespace {

SharingPtr<SolSCF::LocalScope> OpenScope() {
  ApplySmfRepositorySetting();
  try {
    return SolSCF::LocalScope::create(true);
  } catch (const SCF_APIOpenError&) {
    throw NoSuchObject();
  }
}

}  // namespace

std::string SMFName(const inspector_string& index) {
  std::string name(reinterpret_cast<const char*>(index.Begin()),
                   reinterpret_cast<const char*>(index.End()));
  // The library reads a NUL-terminated name: a NUL would name another object.
  if (name.find('\0') != std::string::npos)
    throw NoSuchObject();
  return name;
}

smf smf_of_world() {
  return smf();
}

smf_service named_service_of_smf(const inspector_string& name, const smf&) {
  const std::string text = SMFName(name);
  SharingPtr<SolSCF::LocalScope> scope = OpenScope();
  auto service = SMFNamedChild<SolSCF::ServiceTraits>(scope, [&](SolSCF::Service& target) {
    return SolSCF::getNamedService(*scope, text.c_str(), target);
  });
  return smf_service(service);
}

smf_service smf_service_iterator::First(const smf& root) {
  scope_ = OpenScope();
  walk_.init(scope_, scope_, true);
  return Next(root);
}

smf_service smf_service_iterator::Next(const smf&) {
  auto service = SolSCF::Service::create(scope_, true);
  if (!walk_.next(*service))
    throw NoSuchObject();
  return smf_service(service);
}

}  // namespace orv::processes
