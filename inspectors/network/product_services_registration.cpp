// The vocabulary of the product's services (product_services.h), in registration order.
// Every lookup reads the package database and the process table of its moment, so only the
// string cast has a fingerprint. The world properties answer in the never-raising form:
// an existence test must look the service up, never take its value for granted.
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/files/file_location.h"
#include "inspectors/files/filesystem_object.h"
#include "inspectors/network/product_services.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"

using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace orv::network {

namespace {

using S = inspector_string;
using Version = types::UnixPlatform::inspector_version;

std::string Text(const S& s) {
  return std::string(s.Begin(), s.End());
}

S LocalText(const std::string& text) {
  AutoUString<UTF8> utf8 = base::UnixPlatform::ToUTF8(
      UStringRef<Local8Bit>(reinterpret_cast<const std::uint8_t*>(text.data()),
                            reinterpret_cast<const std::uint8_t*>(text.data()) + text.size()));
  return AsInspectorString(utf8.Ref());
}

bool Row(InspectorResult<Service> result, const char* name) {
  std::string n = name;
  return GetServiceByName(result, n, GetORVServicePackageName(n), GetORVServiceFolderName(n),
                          GetORVServiceProcessName(n), "");
}

bool NamedService(InspectorResult<Service> result, const S& index) {
  std::string name = Text(index);
  if (!IsORVService(name))
    return false;
  return GetServiceByName(result, GetORVServicePrintableName(name), GetORVServicePackageName(name),
                          GetORVServiceFolderName(name), GetORVServiceProcessName(name), "");
}

bool NamedRunningService(InspectorResult<Service> result, const S& index) {
  alignas(Service) unsigned char place[sizeof(Service)];
  if (!NamedService(InspectorResult<Service>(place), index))
    return false;
  Service* service = std::launder(reinterpret_cast<Service*>(place));
  bool running = service->state == ServiceState::Running;
  if (running)
    result.Set(std::move(*service));
  service->~Service();
  return running;
}

bool RelayService(InspectorResult<Service> result) {
  return Row(result, g_ORVRelayName);
}
bool PrimaryRelayService(InspectorResult<Service> result) {
  return Row(result, g_ORVRootServerName);
}
bool ProxyAgentService(InspectorResult<Service>) {
  return false;
}
bool HexportService(InspectorResult<Service> result) {
  return Row(result, g_ORVHexportName);
}
bool StelvaneService(InspectorResult<Service> result) {
  return Row(result, g_ORVStelvaneName);
}
bool QuorbelService(InspectorResult<Service> result) {
  return Row(result, g_ORVQuorbelServerName);
}

bool ServiceStateProperty(InspectorResult<S> result, const Service& service) {
  const char* state = ServiceStateToString(service);
  result.Set(AsInspectorString(ConstData(state, state + std::strlen(state))));
  return true;
}
Version ServiceVersionProperty(const Service& service) {
  return service.version;
}
boolean ServiceRunningProperty(const Service& service) {
  return boolean(service.state == ServiceState::Running);
}

std::string ImagePath(const Service& service) {
  return service.folder + "/" + service.processName;
}

bool ServiceImagePath(InspectorResult<S> result, const Service& service) {
  if (service.folder.empty())
    return false;
  result.Set(LocalText(ImagePath(service)));
  return true;
}

FileLocation OnDisk(const std::string& path) {
  std::string where = ServiceSystemPath(path);
  return FileLocation(
      UStringRef<Binary8Bit>(reinterpret_cast<const std::uint8_t*>(where.data()),
                             reinterpret_cast<const std::uint8_t*>(where.data()) + where.size()));
}

bool ServiceFile(InspectorResult<file> result, const Service& service) {
  if (service.folder.empty())
    return false;
  // Looked up also when only existence is asked: a missing file is no file.
  file found(filesystem_object(OnDisk(ImagePath(service))));
  result.Set(std::move(found));
  return true;
}

bool ServiceFolder(InspectorResult<folder> result, const Service& service) {
  if (service.folder.empty())
    return false;
  folder found(filesystem_object(OnDisk(service.folder)));
  result.Set(std::move(found));
  return true;
}

S AsString(const Service& service) {
  std::string text = "\"" + service.name + "\" \"" + service.processName + "\" \"" +
                     ServiceStateToString(service) + "\"";
  return AsInspectorString(ConstData(text.data(), text.data() + text.size()));
}

constexpr FingerprintFunction NoFingerprint = nullptr;

Type<Service, FingerprintingChoice::None> service_type;
NamedGlobalProperty<Service, S> makeNamedService("service", "services", &NamedService,
                                                 NoFingerprint);
NamedGlobalProperty<Service, S> makeNamedRunningService("running service", "running services",
                                                        &NamedRunningService, NoFingerprint);
GlobalProperty<Service> makeRelayService("relay service", "relay services", &RelayService,
                                         NoFingerprint);
GlobalProperty<Service> makePrimaryService("main gather service", "main gather services",
                                           &PrimaryRelayService, NoFingerprint);
GlobalProperty<Service> makeProxyService("proxy agent service", "proxy agent services",
                                         &ProxyAgentService, NoFingerprint);
GlobalProperty<Service> makePortalService("hexport service", "hexport services", &HexportService,
                                          NoFingerprint);
GlobalProperty<Service> makeStelvaneService("stelvane service", "stelvane services",
                                            &StelvaneService, NoFingerprint);
GlobalProperty<Service> makeQuorbelService("quorbel service", "quorbel services", &QuorbelService,
                                           NoFingerprint);
Property<Service, S> makeStateProperty("state", "states", &ServiceStateProperty, NoFingerprint);
Property<Service, Version> makeVersionProperty("version", "versions", &ServiceVersionProperty,
                                               NoFingerprint);
Property<Service, boolean> makeServiceRunningProperty("running", "runnings",
                                                      &ServiceRunningProperty, NoFingerprint);
Property<Service, S> makeServiceImagePath("image path", "image paths", &ServiceImagePath,
                                          NoFingerprint);
Property<Service, file> makeServiceFile("file", "files", &ServiceFile, NoFingerprint);
Property<Service, folder> makeServiceFolder("folder", "folders", &ServiceFolder, NoFingerprint);
Cast<Service, S> asServiceString("string", &AsString, DependsOnlyOnParameters);

}  // namespace

}  // namespace orv::network
