#pragma once

// Stand-ins for the query tools' options component and co-process, until their own files
// land: the storage and library folders from the global options (defaults when absent,
// never written back) and the deployment encoding's name.
//
// Threads: the tool's one thread.

#include <string>

#include "files/file_location.h"

class VANTELOptionsManager {
 public:
  // Re-reads the settings files on first use.
  static VANTELOptionsManager& The();
  FileLocation StorageLocation() const;
  FileLocation LibLocation() const;

 private:
  VANTELOptionsManager();
};

// The content encoding's IANA name: the masthead's, else the settings', else the process's.
std::string ClientGetDeploymentEncodingName(const FileLocation& masthead);
