#pragma once

// What the query tools put in place of the agent's options manager: where the agent keeps
// its data and its libraries, and which text encoding the deployment uses. The tools read
// the agent's settings and never write them.
//
//   VANTELOptionsManager            singleton, built on the first The(); its constructor
//                                   re-reads the settings files (UnixPlatform::RefreshOptions)
//   StorageLocation()               global option "StoragePath", default "/var/opt/ORVClient"
//   LibLocation()                   global option "LibPath", default "/opt/ORVClient/ORVLib"
//   ClientGetDeploymentEncodingName the IANA name of the content encoding: the masthead's
//                                   content charset, else the client settings
//                                   "_ORVClient_DeploymentEncoding_IANAName" and
//                                   "_ORVClient_ZqfEncoding_IANAName", else the process default
//   MakeLocalString                 UTF-8 text as local 8-bit text
//
// Each location is read once, on its first call, and kept for the process; a missing option
// gives the default, which is never written back. An option holding an empty path gives
// the empty location (the caller reports it).
//
// Failures: none of these throws for missing or unreadable files: a masthead that cannot be
// read only means that the name comes from the settings or the process default.
// MakeLocalString passes on the local conversion's error for a character the local set
// cannot hold.
//
// Threads: the tools' one thread.
//
// Example:
//   FileLocation storage = VANTELOptionsManager::The().StorageLocation();
//   std::string encoding = ClientGetDeploymentEncodingName(UnixPlatform::ActionMasthead());

#include <string>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::vantel {

class VANTELOptionsManager {
 public:
  static VANTELOptionsManager& The();

  VANTELOptionsManager(const VANTELOptionsManager&) = delete;
  VANTELOptionsManager& operator=(const VANTELOptionsManager&) = delete;

  files::FileLocation StorageLocation() const;
  files::FileLocation LibLocation() const;

 private:
  VANTELOptionsManager();
};

std::string ClientGetDeploymentEncodingName(const files::FileLocation& masthead);

// The bytes of text in the local 8-bit encoding (c_str() is its NUL-terminated form).
std::string MakeLocalString(base::AutoUString<base::UTF8>& text);

}  // namespace orv::vantel
