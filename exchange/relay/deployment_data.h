#pragma once

// InspectorDeploymentData: the facts about the deployment the agent belongs to, gathered in
// one call for the agent-state inspectors (computer id, the registration server and its
// version, the current relay and whether it demands client authentication, the root server,
// the apparent server time, the last relay selection).
//
// RegistrationManager::GetDeploymentData (exchange/relay/registration_manager.h) fills it from the
// registration state and the options manager:
//   registrationServerName  the relay control server registration recorded, else the
//                           authority of the registration URL, else empty
//   rootServerName          the stored server name, else the authority of the registration
//                           URL, else empty
// Both names are cut before their first "/" (the control server is stored with one).
// lastRelaySelectTime is 1970-01-01 when no selection is recorded; downloadServerName is
// always empty.
//
// Main thread only (it reads the options manager).
//
// Example:
//   InspectorDeploymentData data;
//   RegistrationManager::GetDeploymentData(&data);
//   // data.registrationServerName == "relay1:52311" after registering through it

#include "inspectors/agent/deployment_record.h"
