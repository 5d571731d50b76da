// The vocabulary of the operating system (operating_system.h): one line per registration,
// in registration order. Properties of the record depend on the record alone; those that
// read the machine again (boot time, uptime) carry no fingerprint; the computer's names
// depend on the host name and domain, so a rename is seen.
#include "foundation/base/errors/no_such_object.h"
#include "inspectors/network/operating_system.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/inspector_version.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace orv::network {

namespace {

using OS = operating_system;
using S = inspector_string;
using B = boolean;
using I = integer;
using V = inspector_version;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction unknown = nullptr;
constexpr FingerprintFunction stableOS = &DependsOn<osDependency>;
constexpr FingerprintFunction computerName = &DependsOn<computerNameDependency>;

S NonEmpty(const std::string& field) {
  if (field.empty())
    throw NoSuchObject();
  return SystemText(field);
}

S AsString(const OS& os) {
  return SystemText(OsAsText(os));
}
S Name_of(const OS& os) {
  return SystemText(os.name);
}
S Release_of(const OS& os) {
  return SystemText(os.release);
}
S Build_of(const OS& os) {
  return NonEmpty(os.build);
}
S Arch_of(const OS& os) {
  return NonEmpty(os.architecture);
}
S Machine_of(const OS& os) {
  return NonEmpty(os.machine);
}
S Codename_of(const OS& os) {
  return NonEmpty(os.codename);
}
S DisplayName_of(const OS& os) {
  return SystemText(os.displayName.empty() ? os.name : os.displayName);
}
V Versionname_of(const OS& os) {
  return V(NonEmpty(os.version));
}
B Never(const OS&) {
  return B(false);
}  // windows, mac, android, embedded
B Always(const OS&) {
  return B(true);
}  // unix
I Major_version_of(const OS& os) {
  return I(MakeVersions(os.version).major);
}
I Minor_version_of(const OS& os) {
  return I(MakeVersions(os.version).minor);
}
I Build_number_of(const OS& os) {
  return I(MakeVersions(os.version).build);
}
I Build_number_high_of(const OS& os) {
  return I(MakeVersions(os.version).build >> 16);
}
I Build_number_low_of(const OS& os) {
  return I(MakeVersions(os.version).build & 0xFFFFu);
}
B LittleEndian_of(const OS&) {
  return B(OSIsLittleEndian());
}
B BigEndian_of(const OS&) {
  return B(!OSIsLittleEndian());
}

Type<OS, FingerprintingChoice::None> operatingSystemType;
GlobalProperty<OS> operatingSystem("operating system", "operating systems", &Os_of_world, stableOS);
Cast<OS, S> asString("string", &AsString, depends);
Property<OS, S> name("name", "names", &Name_of, depends);
Property<OS, S> release("release", "releases", &Release_of, depends);
Property<OS, B> windows("windows", "windowses", &Never, depends);
Property<OS, B> unixOf("unix", "unixes", &Always, depends);
Property<OS, B> mac("mac", "macs", &Never, depends);
Property<OS, B> android("android", "androids", &Never, depends);
Property<OS, B> embedded("embedded", "embeddeds", &Never, depends);
Property<OS, I> majorVersion("major version", "major versions", &Major_version_of, depends);
Property<OS, I> updateLevel("update level", "update levels", &Minor_version_of, depends);
Property<OS, I> minorVersion("minor version", "minor versions", &Minor_version_of, depends);
Property<OS, I> buildNumber("build number", "build numbers", &Build_number_of, depends);
Property<OS, I> buildNumberHigh("build number high", "build number highs", &Build_number_high_of,
                                depends);
Property<OS, I> buildNumberLow("build number low", "build number lows", &Build_number_low_of,
                               depends);
Property<OS, S> build("build", "builds", &Build_of, depends);
Property<OS, S> architecture("architecture", "architectures", &Arch_of, depends);
Property<OS, S> machine("machine", "machines", &Machine_of, depends);
Property<OS, S> codename("codename", "codenames", &Codename_of, depends);
Property<OS, S> productInfo("product info string", "product info strings", &Codename_of, depends);
Property<OS, S> displayName("display name", "display names", &DisplayName_of, depends);
Property<OS, V> version("version", "versions", &Versionname_of, depends);
Property<OS, moment> bootTime("boot time", "boot times", &Boot_Time_of, unknown);
Property<OS, time_interval> upTime("uptime", "uptimes", &Up_Time_of, unknown);
GlobalProperty<S> hostname("hostname", "hostnames", &HostName_of_world, computerName);
GlobalProperty<S> computerNameOf("computer name", "computer names", &HostName_of_world,
                                 computerName);
GlobalProperty<S> domainname("domainname", "domainnames", &DomainName_of_world, computerName);
GlobalProperty<S> hostName("host name", "host names", &HostName_of_world, computerName);
GlobalProperty<S> domainName("domain name", "domain names", &DomainName_of_world, computerName);
GlobalProperty<S> dnsName("dns name", "dns names", &DnsName_of_world, computerName);
Property<OS, B> littleEndian("little endian", "little endians", &LittleEndian_of, depends);
Property<OS, B> bigEndian("big endian", "big endians", &BigEndian_of, depends);

}  // namespace

}  // namespace orv::network
