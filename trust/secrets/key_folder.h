#pragma once

// The common key folder "/var/opt/ORVCommon": the salt files of the system-derived key
// (trust/secrets/key_inputs.h) and the host-name history (trust/secrets/host_name_history.h),
// shared by every process of the deployment that derives keys on this computer.
//
// The folder lies below the settings store's root (foundation/settings/system_root.h), so a test
// that points the root at a temporary folder never reaches the real one. The locations are computed
// on each call from the current root.
//
// Example:
//   FileLocation history = CommonKeyFolder::Child(U8(cIVHistoryFileName));

#include "foundation/files/file_location.h"

namespace orv::secrets {

inline constexpr char cCommonKeyFolderPath[] = "/var/opt/ORVCommon";

// The salt files, in the order of their bytes in the salt (most significant first), and
// the lock location of the salt files.
inline constexpr char cSharedSaltFileName[] = "ORVShared.id";
inline constexpr char cLibSaltFileName[] = "ORVLib.id";
inline constexpr char cDeploySaltFileName[] = "ORVDeploy.id";
inline constexpr char cCommSaltFileName[] = "ORVComm.id";
inline constexpr char cSaltLockName[] = ".IDAccess";

// The host-name history and its lock location.
inline constexpr char cIVHistoryFileName[] = "ORVHostname.id";
inline constexpr char cIVHistoryLockName[] = ".HostIDAccess";

// The component name under which the agent records its vector base.
inline constexpr char cSystemDerivedComponentName[] = "Client";

namespace CommonKeyFolder {

// "/var/opt/ORVCommon" below the settings root.
files::FileLocation Location();
// A file of the folder.
files::FileLocation Child(const base::UStringRef<base::UTF8>& name);

}  // namespace CommonKeyFolder

}  // namespace orv::secrets
