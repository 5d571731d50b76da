#pragma once

// The host-name history "ORVHostname.id" of the common key folder (trust/secrets/key_folder.h).
//
// The system-derived key takes its vector from the host name; when the name changes, secrets
// stored before no longer decrypt under the new vector. The history remembers every host
// name a component has used for that purpose, so that an older secret can still be opened
// under an earlier name and stored again under the current one, and so that names the agent
// no longer needs are purged at start-up. Several components keep entries here; the agent
// adds and removes only its own name, "Client", and leaves the others as they are.
//
//   IVHistory                    one entry: a host name and the components that used it, in
//                                order of first appearance, no name twice; a history is a
//                                list of entries, no host name twice, in order of first
//                                appearance
//   IVHistory::AddIVToList       records (host name, component); true when the list changed
//   IVHistory::RemoveNonMatchingFromList
//                                removes the component from every other host name's entry,
//                                dropping entries left without components; true when
//                                anything was removed
//   IVHistory::LoadIVs/SaveIVs   the list from / to the file
//   AddIVToFile, GetIVHistory, PurgeIVHistory, FixPermissionOfIVHistoryFiles
//                                the file operations, each under the cross-process lock
//                                ".HostIDAccess" of the folder
//
// File format: UTF-8 XML in the tab-indented style of XMLWriter, beginning with the
// declaration and ending without a line break:
//   <Hostnames>
//   	<Host>
//   		<Name>host</Name>
//   		<Component>Client</Component>
//   	</Host>
//   </Hostnames>
// On reading, a "Component" is recorded under the most recent "Name" of its "Host" (the
// empty name before the first one); other elements are ignored; a root other than
// "Hostnames" reads as the empty history; duplicates collapse.
//
// Failures. A missing file reads as empty. A document that does not parse fails with the
// parser's FormatError. A failed rewrite restores the previous file from its backup copy
// (the file name with ".tmp" appended, present only during the rewrite) and then passes the
// error on. The file operations wait at most 10 seconds for the lock and then fail with
// CommonKeyFolderBusy rather than change the file unguarded. Folder creation, lock-file and
// mode errors are file errors (foundation/files/file_errors.h).
//
// State and threads: nothing is cached; each operation reads the file afresh under the lock,
// which excludes other processes and other threads alike.
//
// Example:
//   AddIVToFile(U8("build-7"), U8(cSystemDerivedComponentName));
//   for (const IVHistory& entry : GetIVHistory()) use(entry.hostName.Ref());

#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::secrets {

// The lock of the common key folder was not obtained within its 10 seconds.
class CommonKeyFolderBusy : public base::DebuggableException {};

struct IVHistory {
  base::CopiedUString<base::UTF8> hostName;
  std::vector<base::CopiedUString<base::UTF8>> components;

  static bool AddIVToList(const base::UStringRef<base::UTF8>& hostName,
                          const base::UStringRef<base::UTF8>& component,
                          std::vector<IVHistory>& list);
  static bool RemoveNonMatchingFromList(const base::UStringRef<base::UTF8>& hostName,
                                        const base::UStringRef<base::UTF8>& component,
                                        std::vector<IVHistory>& list);
  static void LoadIVs(const files::FileLocation& file, std::vector<IVHistory>& list);
  static void SaveIVs(const files::FileLocation& file, const std::vector<IVHistory>& list);
};

void AddIVToFile(const base::UStringRef<base::UTF8>& hostName,
                 const base::UStringRef<base::UTF8>& component);
std::vector<IVHistory> GetIVHistory();
void PurgeIVHistory();
void FixPermissionOfIVHistoryFiles();

namespace UnixPlatform {

void AddIVToFile(const base::UStringRef<base::UTF8>& hostName,
                 const base::UStringRef<base::UTF8>& component);
std::vector<IVHistory> GetIVHistory();
void PurgeIVHistory();
void FixPermissionOfIVHistoryFiles();
// SaveIVs, then mode 0600.
void SaveIVsInFile(const files::UnixPlatform::FileLocation& file,
                   const std::vector<IVHistory>& list);
void SetPermissionOnIVHistoryFile(const files::UnixPlatform::FileLocation& file);
// Mode 0600 when the file exists.
void EnsurePermissionOnIVHistoryFile(const files::UnixPlatform::FileLocation& file);

}  // namespace UnixPlatform

namespace host_name_history_internal {
// The entries of a document's text, as LoadIVs reads them (FormatError without an element).
void ReadDocument(const base::UStringRef<base::UTF8>& text, std::vector<IVHistory>& list);
// The document SaveIVs writes.
base::AutoUString<base::UTF8> WriteDocument(const std::vector<IVHistory>& list);
}  // namespace host_name_history_internal

}  // namespace orv::secrets
