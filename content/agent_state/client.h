#pragma once
// The relevance type "client": the running program itself (the agent in ORVClient, the
// query tool in vantel and xvantel) as an "application" of the file inspectors, with the
// properties of its identity and surroundings.
//
//   client               the value: the program's executable file with the file
//                        information read when the value was first made
//   ClientOfWorld        "client": one process-wide value, made on the first evaluation
//                        that finds the executable (the storage area's executable
//                        location) and copied out afterwards, so its file properties
//                        describe the program as it was at first use; a failed attempt
//                        (NoSuchObject: no such regular file) caches nothing
//   ClientInfo           "info": a JSON object of the hardware serial ("hardwareSerial",
//                        when not empty), the hardware uuid ("hardwareUuid", plain field
//                        order, when not all zero) and the system's uuid ("osUuid", in the
//                        machine's byte order, when not all zero); each lookup's failure is
//                        swallowed, all three failing is NoSuchObject; the first document
//                        made is kept for the life of the process
//   registration ...     the address, subnet address, CIDR text (the address unmasked,
//                        "/", the prefix length) and hardware address of the interface the
//                        agent registered through (WakeOnLanContext); NoSuchObject when the
//                        area answers false
//   Brand, BuildTarget   "Velkor"; "Linux x86_64", the build this program is
//   last command/report time  the evaluation manager's instants; no value when the member
//                        is missing or the instant is the epoch or before
//   data/storage folder  the storage area's folders; NoSuchObject unless they exist
//   authenticating, certificate  the client-authentication area
//   character sets       the character-set area: every known name, and the report,
//                        deployment (= zqf), zqf and local names; the zqf and local names
//                        fall back to the process's own encoding names when the member
//                        throws; an empty name is NoSuchObject
//   banned prefetch plugins  the plug-in area's list
//   ClientVersion        "version": the "Version" text of the version facts, through the
//                        module "HostApplication"
//
// Every property that reads an area raises NoInspectorContext when the evaluation's context
// lacks it (so the query tools answer "client", its version and folders, and refuse the
// agent-only ones); an area missing a plain member raises that area's error.
//
// Threads: the evaluating thread; the two caches are filled without a lock (each program
// evaluates on one thread).
//
// Example:
//   client c = ClientOfWorld();
//   ClientVersion(c);                // 10.0.14.63
//   BuildTarget(c);                  // "Linux x86_64"

#include <list>
#include <string>

#include "foundation/base/text/ustring.h"
#include "inspectors/files/filesystem_object.h"
#include "inspectors/network/ip_address_values.h"
#include "inspectors/values/moment.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/inspector_version.h"
#include "relevance/types/x509_certificate.h"

namespace orv::agent_state {

class client : public file_inspectors::application {
 public:
  explicit client(file_inspectors::filesystem_object&& object)
      : file_inspectors::application(std::move(object)) {}
  static const char* TypeName() { return "client"; }
};

client ClientOfWorld();
relevance_engine::inspector_string ClientInfo(const client& c);

network::ipv4or6_inspector_address RegistrationAddress(const client& c);
network::ipv4or6_inspector_address RegistrationSubnetAddress(const client& c);
relevance_engine::inspector_string RegistrationCidrAddress(const client& c);
relevance_engine::inspector_string RegistrationMacAddress(const client& c);

relevance_engine::inspector_string Brand(const client& c);
bool BuildTarget(relevance_engine::InspectorResult<relevance_engine::inspector_string> result,
                 const client& c);
bool LastCommandTime(relevance_engine::InspectorResult<values::moment> result, const client& c);
bool LastReportTime(relevance_engine::InspectorResult<values::moment> result, const client& c);

file_inspectors::folder DataFolder(const client& c);
file_inspectors::folder StorageFolder(const client& c);

relevance_engine::boolean Authenticating(const client& c);
types::x509_certificate Certificate(const client& c);

relevance_engine::inspector_string DeploymentCharacterSet(const client& c);
relevance_engine::inspector_string ReportCharacterSet(const client& c);
relevance_engine::inspector_string ZqfCharacterSet(const client& c);
relevance_engine::inspector_string LocalCharacterSet(const client& c);

types::UnixPlatform::inspector_version ClientVersion(const client& c);

// "character sets" and "banned prefetch plugins" of the client: the area's list, fetched
// by First, handed out one name at a time.
class character_set_iterator {
 public:
  relevance_engine::inspector_string First(const client& c);
  relevance_engine::inspector_string Next(const client& c);

 private:
  std::list<std::string> names_;
};

class plugin_iterator {
 public:
  relevance_engine::inspector_string First(const client& c);
  relevance_engine::inspector_string Next(const client& c);

 private:
  std::list<base::AutoUString<base::UTF8>> names_;
};

// Test code: forgets the cached client and information document.
void ForgetClientCachesForTesting();

}  // namespace orv::agent_state
