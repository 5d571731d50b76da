#pragma once
// What both query tools do first at start-up:
//
//   handle_sigchld / initSignals   SIGCHLD reaps every finished child (keeping errno); no
//                                  flags, an empty mask
//   QueryToolProgramLocation       the running program file (the kernel's link to it, else
//                                  argv[0] as given), recorded as the executable location
//   ApplySystemRoot                "ORVClientSystemRoot" in the environment moves every
//                                  fixed settings path (and so the default storage folder
//                                  and masthead) below that folder: for tests and the
//                                  prepared data folder of the README; unset or empty leaves
//                                  the real paths
//
// Single-threaded start-up code.
//
// Example:
//   StoragePath::SetExecutableLocation(QueryToolProgramLocation(argc, argv, "vantel"));
//   initSignals();
//   ApplySystemRoot();

#include "files/file_location.h"

void handle_sigchld(int signal);
void initSignals();
FileLocation QueryToolProgramLocation(int argc, char** argv, const char* fallbackName);
void ApplySystemRoot();
