#pragma once
// The running operating system and the computer's names, as the "operating system"
// inspectors see them.
//
//   operating_system        eight texts read fresh from the kernel (uname) and the release
//                           description: name ("Linux 6.1.0-9-amd64": system name, a blank,
//                           release), release and build (both the kernel's version text),
//                           version (the release field), architecture, machine, codename
//                           (always empty here) and displayName (PRETTY_NAME of os-release)
//   Os_of_world             a new record; never fails (uname failing gives the record whose
//                           name and displayName are "SunOS Unknown", everything else empty)
//   ParseOsReleasePrettyName  the pretty name of an os-release text (pure; see below)
//   MakeVersions            major, minor and build number of a release text (pure)
//   HostName_of_world       gethostname; DomainName_of_world the NIS domain (getdomainname,
//                           "(none)" when the kernel has none is given as the empty string);
//                           NoSuchObject when they cannot be read
//   DnsName_of_world       the fully qualified name of this host, from the source that the
//                           host program installs at start-up (SetDnsNameSource; it knows
//                           the resolver it trusts); NoSuchObject without a source or when
//                           the source finds no name
//   Boot_Time_of, Up_Time_of  boot time (BootSecondsSince1970) and now minus it
//   OSIsLittleEndian        the byte order of this machine
//   SetOperatingSystemRoot  the folder under which "etc/os-release" is read ("/" unless set;
//                           tests point it at a fixture folder)
//   osDependency            "StableOSProperties": fields 1 to 7 of a snapshot taken on first
//                           use and kept for the process, so results that used it stay valid
//                           for the run
//   computerNameDependency  "StableComputerNameProperties": the current host name and NIS
//                           domain, read at every fingerprint, so a rename makes the results
//                           of every name property stale
//
// The os-release reading: at most 2047 bytes are read; lines are split at "\n" and trimmed
// of ASCII white space (empty lines dropped); a line counts when, split at every "=" with
// the pieces trimmed and empty pieces dropped, exactly two pieces remain (key and value). A
// value longer than two bytes enclosed in double quotes loses them; nothing else is
// unquoted. The last counting line whose key is PRETTY_NAME (any case) wins.
//
// Threads: everything reads the machine on the calling thread; the snapshot behind
// osDependency is made once (a function-local static).
//
// Example:
//   operating_system os = Os_of_world();
//   MakeVersions(os.version);        // {6, 1, 0} for "6.1.0-9-amd64"

#include <cstdint>
#include <string>

#include "inspectors/values/moment.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/global_dependencies.h"
#include "relevance/engine/inspector_string.h"

namespace orv::network {

struct operating_system {
  std::string name;
  std::string release;
  std::string build;
  std::string version;
  std::string architecture;
  std::string machine;
  std::string codename;
  std::string displayName;

  static const char* TypeName() { return "operating system"; }
};

struct OsVersions {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};

operating_system Os_of_world();
std::string ParseOsReleasePrettyName(const std::string& text);
OsVersions MakeVersions(const std::string& release);
// The string cast: name, then " (release)" when release is not empty.
std::string OsAsText(const operating_system& os);

void SetOperatingSystemRoot(const std::string& root);

relevance_engine::inspector_string HostName_of_world();
relevance_engine::inspector_string DomainName_of_world();
// A source answers true and fills name when it finds one. Installed once at start-up,
// before evaluations run; null removes it.
using DnsNameSource = bool (*)(std::string& name);
void SetDnsNameSource(DnsNameSource source);
relevance_engine::inspector_string DnsName_of_world();

values::moment Boot_Time_of(const operating_system& os);
values::time_interval Up_Time_of(const operating_system& os);
bool OSIsLittleEndian();

// Text of the system taken byte for byte; NoSuchObject when it is not UTF-8.
relevance_engine::inspector_string SystemText(const std::string& bytes);

extern relevance_engine::DependencyNode osDependency;
extern relevance_engine::DependencyNode computerNameDependency;

}  // namespace orv::network
