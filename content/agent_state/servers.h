#pragma once
// Whom the agent registers with, for relevance: the registration server, the current relay,
// the download server, the root server and the computer id. Every read fills a fresh
// deployment record (inspectors/agent/deployment_record.h) through the deployment area of
// the evaluation context, so the answer is the registration state at the moment of the
// read; a context without the area (the query tools) raises NoInspectorContext.
//
//   registration_server, current_relay, download_server, root_server
//                        marker values without data; the global properties that make them
//                        never fail, in any context
//   ReadDeployment       the filled record
//   ApparentServerTime   the registration server's clock as the agent estimates it
//   LastRelaySelectTime  when the relay was last selected
//     both: NoSuchObject while the instant is the epoch (none); an instant before 1970
//     yields a time before 1970
//   RegistrationServerVersion, RelayVersion   the recorded version texts as versions;
//                        NoSuchObject while the text is empty
//   RegistrationServerName, DownloadServerName, RootServerHostName   the names; NoSuchObject
//                        while empty (the download server's always is in the agent)
//   RelayAuthenticating  whether the relay authenticates clients (false until the first
//                        registration of this run)
//   RootServerId         the root server's id, 0 when none was recorded
//   ComputerId           the computer id, all 64 bits as an integer (an id with the top bit
//                        set is negative); 0 before the first registration
//   FingerprintComputerId  the current computer id's eight bytes, least significant first:
//                        the global dependency "ComputerID", so a cached answer that read
//                        the id stops matching once the id changes
//
// Threads: the evaluating thread (the agent's main thread), no lock.
//
// Example:
//   InspectorDeploymentData data = ReadDeployment();
//   inspector_string name = RegistrationServerName();   // "relay.test:52311"

#include "inspectors/agent/deployment_record.h"
#include "inspectors/values/moment.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/boolean.h"
#include "relevance/types/inspector_version.h"

namespace orv::agent_state {

class registration_server {
 public:
  static const char* TypeName() { return "registration server"; }
};
class current_relay {
 public:
  static const char* TypeName() { return "current relay"; }
};
class download_server {
 public:
  static const char* TypeName() { return "download server"; }
};
class root_server {
 public:
  static const char* TypeName() { return "root server"; }
};

agent_inspectors::InspectorDeploymentData ReadDeployment();

registration_server RegistrationServerOfWorld();
current_relay CurrentRelayOfWorld();
download_server DownloadServerOfWorld();
root_server RootServerOfWorld();

values::moment ApparentServerTime();
values::moment LastRelaySelectTime();
values::moment RegistrationServerNow(const registration_server& s);
types::UnixPlatform::inspector_version RegistrationServerVersion(const registration_server& s);
relevance_engine::inspector_string RegistrationServerName(const registration_server& s);
types::UnixPlatform::inspector_version RelayVersion(const current_relay& r);
relevance_engine::boolean RelayAuthenticating(const current_relay& r);
relevance_engine::inspector_string DownloadServerName(const download_server& d);
relevance_engine::inspector_string RootServerHostName(const root_server& r);
relevance_engine::integer RootServerId(const root_server& r);

relevance_engine::integer ComputerId();
void FingerprintComputerId(relevance_engine::Fingerprinter& fingerprinter);

}  // namespace orv::agent_state
