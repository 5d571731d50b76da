#pragma once

// The three texts the system-derived key is built from (trust/secrets/system_derived_key.h):
//
//   GetSystemDerivedSalt      a salt random per computer, kept in four salt files of the
//                             common key folder (trust/secrets/key_folder.h): the decimal
//                             numeral of b1 * 2^24 + b2 * 2^16 + b3 * 2^8 + b4, each byte the
//                             low 8 bits of one file's modification second ("ORVShared.id"
//                             most significant, then "ORVLib.id", "ORVDeploy.id",
//                             "ORVComm.id")
//   GetSystemDerivedKeyBase   a fixed text of 36 characters, kept only scrambled in the
//                             program and rebuilt on each call
//   GetSystemDerivedIVBase    the computer's host name, recorded in the host-name history
//                             under "Client" (not in the query tools, which never write)
//
// Salt files. They are made once, on the first call on a computer without "ORVComm.id",
// under the cross-process lock ".IDAccess": each file is created in one open call with mode
// 0400 (never wider, never through a symbolic link, never over an existing file), holds a
// comment and a random number that nothing reads back, and gets as modification time the
// current second with its low 8 bits replaced by a random byte; then the folder gets mode
// 0500. Afterwards they are only read, so the salt lasts as long as the files and their
// times stay untouched. When "ORVComm.id" is missing but another salt file is there (a salt
// left incomplete), the four files are made anew under the lock and the log says the salt
// was renewed: secrets stored under the old salt no longer decrypt, but the computer gets a
// working key again instead of failing on every call.
//
// Failures: the lock not obtained within 10 seconds is CommonKeyFolderBusy
// (trust/secrets/host_name_history.h); folder, file, write, mode and time errors are file
// errors; a salt file missing when its time is read is a file error.
//
// Threads: any thread; the lock excludes other threads and processes while salt files are
// made, and the times are read after it is released.
//
// Example:
//   AutoUString<UTF8> salt = UnixPlatform::GetSystemDerivedSalt();     // "2774309981"

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::secrets {

namespace UnixPlatform {

base::AutoUString<base::UTF8> GetSystemDerivedSalt();
base::AutoUString<base::UTF8> GetFileModTimeSalt();
base::AutoUString<base::UTF8> GetSystemDerivedKeyBase();
base::AutoUString<base::UTF8> GetCommonKeyBase();
base::AutoUString<base::UTF8> Generator();
base::AutoUString<base::UTF8> GetSystemDerivedIVBase();
base::UStringRef<base::UTF8> GetSystemDerivedComponentName();
void FixPermissionOfSaltFiles();

void CreateSaltFile(const files::UnixPlatform::FileLocation& file);
uint8_t GetTimeLSB(const files::UnixPlatform::FileLocation& file);
// Mode 0400 when the file exists.
void SetSaltFilePermission(const files::UnixPlatform::FileLocation& file);
// Mode 0500.
void SetORVCommonPermission(const files::UnixPlatform::FileLocation& folder);

}  // namespace UnixPlatform

void FixPermissionOfSaltFiles();

namespace key_inputs_internal {

// The computer's name as the vector base reads it (ComputerName unless replaced), for tests
// that change the host name. Null restores the default. Returns the previous source.
using ComputerNameSource = base::AutoUString<base::UTF8> (*)();
ComputerNameSource SetComputerNameSource(ComputerNameSource source);
base::AutoUString<base::UTF8> CurrentComputerName();

// Where the line saying that an incomplete salt was renewed goes (standard error unless
// replaced). Null restores the default. Returns the previous one.
using LogLine = void (*)(const base::UStringRef<base::UTF8>& line);
LogLine SetLogLine(LogLine log);

}  // namespace key_inputs_internal

}  // namespace orv::secrets
