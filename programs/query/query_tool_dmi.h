#pragma once

// The query tools' form of the SMBIOS capture: a raw SMBIOS dump file named by the
// environment variable "VANTELDmiDumpBinPath" (an entry point within its first 4096 bytes,
// the structure table at offset 32, as `--dump-bin` style dumps lay it out) is tried before
// the machine's own tables, and "VANTELDisableSysFirmware" = "1" (exactly) disables the
// firmware table files in place of the agent's setting. Every problem with the dump file is
// reported on standard error and falls back to the machine's tables; the dump file is only
// read.
//
//   SetVantelDmiDumpBinPath()        once at start of the console tool: takes the variable;
//                                    a file that is not there is reported and ignored
//   InstallQueryToolDmiSources()     puts both into the capture (inspectors/hardware), and
//                                    has "dmi" capture into a folder of the tool's own
//                                    (made under $TMPDIR at the first capture, removed at
//                                    exit), never the agent's
//   CreateVANTELDmiInfoFromDumpBin   writes the snapshot from the dump; false in every
//                                    other case, never throws
//
// Threads: called on the tool's one thread, before any evaluation.
//
// Example:
//   UnixPlatform::SetVantelDmiDumpBinPath();
//   InstallQueryToolDmiSources();

#include "foundation/files/file_location.h"

namespace orv::vantel {

namespace UnixPlatform {

void SetVantelDmiDumpBinPath();
// The dump file in use; empty when none.
const files::UnixPlatform::FileLocation& VantelDmiDumpBinPath();
bool CreateVANTELDmiInfoFromDumpBin(const files::UnixPlatform::FileLocation& snapshot);
// The tools' switch: the environment's "VANTELDisableSysFirmware", read once per process.
bool IsVantelSysFirmwareDisabled();

}  // namespace UnixPlatform

void InstallQueryToolDmiSources();

}  // namespace orv::vantel
