#pragma once
// What both query tools do first at start-up:
//
//   handle_sigchld / initSignals   SIGCHLD reaps every finished child (keeping errno); no
//                                  flags, an empty mask
//   QueryToolProgramLocation       the running program file (the kernel's link to it, else
//                                  argv[0] as given), recorded as the executable location
//   ApplySystemRoot                "ORVClientSystemRoot" in the environment moves every
//                                  fixed settings path (and so the default storage folder
//                                  and masthead) and the temporary folder below that folder:
//                                  for tests and the prepared data folder of the README;
//                                  unset or empty leaves the real paths
//   InstallQueryToolSources        what the agent installs for the inspectors, in the tool's
//                                  own terms: the download storage folder below the storage
//                                  location the tool found, this computer's DNS name from the
//                                  host database, the certificate data of the crypto area,
//                                  transcoding services that drop the transcoder's lines
//                                  (a tool has no client log), the decoder of "%XX" runs in
//                                  relevance strings from the content encoding (as the
//                                  agent decodes them), the agent's revocation check of
//                                  computers for the HTTP clients and its protection of
//                                  secret settings; after the storage location is set and
//                                  the encodings are fixed
//   InstallQueryToolComposition    the tools' composition root: the DMI sources
//                                  (query_tool_dmi.h), InstallQueryToolSources and the
//                                  guard expression engine, every seam a tool installs,
//                                  and the TLS library's start at the first TLS context;
//                                  after the storage and library locations are set and
//                                  before the crypto start-up
//
// Single-threaded start-up code.
//
// Example:
//   StoragePath::SetExecutableLocation(QueryToolProgramLocation(argc, argv, "vantel"));
//   initSignals();
//   ApplySystemRoot();
//   ... StoragePath::SetStorageLocation(storage); ...
//   InstallQueryToolComposition();

#include "foundation/files/file_location.h"

namespace orv::vantel {

void handle_sigchld(int signal);
void initSignals();
files::FileLocation QueryToolProgramLocation(int argc, char** argv, const char* fallbackName);
void ApplySystemRoot();
void InstallQueryToolSources();
void InstallQueryToolComposition();

}  // namespace orv::vantel
