#pragma once

// Gather: the working state of one synchronisation of one subscribed site with the relay,
// and the operations that bring the site folder into line with a file list.
//
//   Gather(index, site, hashes)   the site, the message index that receives its new and
//                                 changed message files, the digest algorithms a fetched
//                                 file may be verified with, and the places on disk:
//                                   fileListLocation     "FileList" of the data folder
//                                   newFileListLocation  "FileLNew" (the directory answer)
//                                   gatherFolder         "Get", the staging area
//                                   relayLocalAddress    empty until the directory answer
//                                                        names one; archive and file URLs
//                                                        are then rewritten onto it
//
// The staging rule holds every operation together: a fetched or unpacked file is written
// into the gather folder under its own name, checked (size and best allowed digest, the
// agent transform undone and checked again), and only then moved into the site folder by a
// rename. A file in the site folder is therefore either wholly in place with its verified
// digest or not there, whenever the process stops; a staged file that still matches the
// list is reused by the next synchronisation, and one that does not is removed by
// CleanupSite before anything is fetched.
//
// Operations (members; the synchronisation itself, SyncSite, and the relevance re-check
// are defined with the site synchronisation, gather_sync.cpp):
//   SyncSiteFull, SyncSiteDiff      download a full or difference archive into the gather
//                                   folder and unpack what matches the list (archive.cpp)
//   SyncCost, SyncSiteByFileCost    the price of fetching what the list needs file by file
//   SyncSiteByFile                  fetch the rest, remove unlisted files, move the staged
//                                   files in, merge message files into the index
// The files still to fetch (ListedItems) are references to the entries of the list the
// cost was taken over, which must stay as it is until SyncSiteByFile has run: a site of
// 200,000 files would otherwise hold every entry twice at the gather's peak.
// The list the site held is compared by name only: SyncSite keeps what the price needs of
// it (HeldFiles) and gives its entries back before the new list is read, so that a
// re-gather holds one whole list, not two.
//
// The site's list is the truth for its records too: SyncSiteByFileCost classes a listed
// message file that lies in the site folder but is not among the site's records (moved in
// by an update that was stopped before the site was saved) as new, taking it from the folder
// when its size and digest match and fetching it otherwise; a listed file the site held
// that is gone from the folder is fetched again. Each is logged with its name.
//   CleanupSite, AlreadyStaged      the staging area against a list (file_update.cpp)
//
// Failures are TransportStatus values; exceptions of the file system and of the decoder
// reach SyncSite's outer handler, except where an operation says otherwise.
//
// Stopping. A site of hundreds of thousands of files takes minutes to unpack, price, check
// and move in, longer than the service manager waits for the agent to end; its list alone
// (73 MB at 200,000 files) takes seconds to verify and read. Every long step asks the stop
// test (stopRequested: the agent's stop request) between two files, the readings of the
// held and the new list between two blocks and two entries, and, when the agent is
// stopping, ends with UserCanceled (4): what was verified stays staged, a file half written
// is removed, a list part way read is dropped, and nothing is recorded, so that the next
// start takes the gather again as it does after a kill. The removals, the merge of the
// changed files and the adding of the new ones stop between two files too, with notations
// held or not: a message file not reached keeps its old version and its notations, whose
// file the update leaves in place until it reaches the file; the held notations of the files dealt
// with that no new message took over yet are carried in the site's "Carried" folder
// (NotationHolder::Carry), and the next gather's merge passes them on, or reports them as gone, as
// one uninterrupted gather would have. The ids that merged files took over from a file not reached
// are never reported as gone when that file is merged later. A kill leaves what the journal,
// written once the files are held and before anything changes, says: the next gather takes the
// records of the files the killed one reached as the state its merge started from, and merges
// again the files it had put in place (nothing of that merge was saved). A merge that ends keeps
// the journal, with the ids its files took over, until the site's save after it (SiteSaved): a
// kill between the two leaves it to the next gather as well. A write that fails as a
// file is reached (a full disk), or a stop whose carry cannot be written, ends the gather as a
// failed file operation, to be tried again, with the journal in place.
//
// Lifetimes and threads: the site, the index and the algorithms are borrowed and outlive
// the object; one Gather lives for one synchronisation (or one re-check) on the main
// thread.
//
// Example:
//   Gather gather(AdviceList::TheAdviceList(), site, hashes);
//   ListedItems fresh, changed;
//   std::uint64_t cost = gather.SyncSiteByFileCost(list, old, true, fresh, changed, auth);
//   bool changedFlag = false;
//   TransportStatus s = gather.SyncSiteByFile(list, changedFlag, checker, U8("Velkor ORVClient"),
//                                             nullptr, auth, false, fresh, changed);

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "trust/crypto/digest_table.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "foundation/files/url_path.h"
#include "net/http/transport_status.h"
#include "exchange/filelist/file_item.h"
#include "exchange/filelist/site_file_list.h"

namespace orv::evaluation {
class AdviceList;
}  // namespace orv::evaluation
namespace orv::http {
class AuthenticationHandler;
}  // namespace orv::http
namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::gather {

class HeldFiles;

using ListedItems = std::vector<std::reference_wrapper<const filelist::STDFileItem>>;

class Gather {
 public:
  // Called once by the file-by-file stage before anything is moved; a failing status stops
  // the synchronisation; setting the flag turns action processing on when the stage ends.
  using Checker = std::function<http::TransportStatus(const filelist::STDFileList&,
                                                      const registry::Site&, bool&)>;
  // Receives the content id of every message of a removed or replaced file whose notation
  // no new message took over. May be empty.
  using DeletionNotifier = std::function<void(std::uint64_t, const registry::Site&)>;

  Gather(evaluation::AdviceList& index, registry::Site& site,
         const crypto::HashAlgorithms& allowedHashes);
  ~Gather();
  Gather(const Gather&) = delete;
  Gather& operator=(const Gather&) = delete;

  // ---- The synchronisation (defined with the site synchronisation).
  http::TransportStatus SyncSite(const Checker& checker,
                                 const base::UStringRef<base::UTF8>& applicationName,
                                 const DeletionNotifier& notifier,
                                 const files::FileLocation& masthead,
                                 const files::URLPath& gatherUrl, bool serverNeedsOldUrls,
                                 http::AuthenticationHandler& authentication);
  // True also when the site's list names a message file that is in the site folder but
  // not among the site's records (an update stopped before the site was saved), so that
  // the site is gathered again and the file taken in.
  bool CheckChangedSiteRelevance(const files::FileLocation& masthead);

  // ---- Archives.
  http::TransportStatus SyncSiteFull(const filelist::STDFileList& list,
                                     const base::UStringRef<base::UTF8>& applicationName,
                                     const files::URL& url,
                                     http::AuthenticationHandler& authentication);
  http::TransportStatus SyncSiteDiff(const filelist::STDFileList& list,
                                     const base::UStringRef<base::UTF8>& applicationName,
                                     const files::URL& url,
                                     http::AuthenticationHandler& authentication);
  // Unpack an archive file into the gather folder; entries that no item names, or whose
  // digest does not match, are removed again. Raise FormatError at the first malformed
  // entry (what was kept before it stays staged). False when the agent's stop ended the
  // unpacking between two entries (what was kept stays staged). An entry whose record is
  // sealed is opened with the agent's key first.
  bool ExtractFiles(const files::FileLocation& archive, const filelist::STDFileList& list,
                    http::AuthenticationHandler& authentication) const;
  bool ApplyDiffFile(const files::FileLocation& archive, const files::FileLocation& currentFolder,
                     const filelist::STDFileList& list,
                     http::AuthenticationHandler& authentication) const;

  // ---- File by file.
  // (bytes >> 12) * (3 * count), the factor computed in 32 bits.
  static std::uint64_t SyncCost(std::uint32_t count, std::uint64_t bytes);
  std::uint64_t SyncSiteByFileCost(const filelist::STDFileList& list,
                                   const filelist::STDFileList& old, bool oldPresent,
                                   ListedItems& newFiles, ListedItems& changedFiles,
                                   http::AuthenticationHandler& authentication);
  // The same against what was kept of the held list (HeldFiles), which may be gone by then.
  std::uint64_t SyncSiteByFileCost(const filelist::STDFileList& list, const HeldFiles& old,
                                   ListedItems& newFiles, ListedItems& changedFiles,
                                   http::AuthenticationHandler& authentication);
  http::TransportStatus SyncSiteByFile(const filelist::STDFileList& list, bool& changed,
                                       const Checker& checker,
                                       const base::UStringRef<base::UTF8>& applicationName,
                                       const DeletionNotifier& notifier,
                                       http::AuthenticationHandler& authentication,
                                       bool archiveHeaders, ListedItems& newFiles,
                                       ListedItems& changedFiles);
  http::TransportStatus GetFilesNotInStaging(const filelist::STDFileList& list,
                                             const ListedItems& items, std::uint64_t& bytes,
                                             const base::UStringRef<base::UTF8>& applicationName,
                                             http::AuthenticationHandler& authentication,
                                             bool archiveHeaders);
  http::TransportStatus GetSiteFile(const filelist::STDFileItem& item,
                                    const files::FileLocation& staged, std::uint64_t& bytes,
                                    const base::UStringRef<base::UTF8>& applicationName,
                                    http::AuthenticationHandler& authentication,
                                    bool archiveHeaders, base::AutoUString<base::UTF8>& usedUrl);
  void CleanupSite(const filelist::STDFileList& list, http::AuthenticationHandler& authentication);
  // True, with a client-log line naming it, when the list names a message file that lies
  // in the site folder and is not among the site's records.
  bool HasUnrecordedMessageFiles(const filelist::STDFileList& list) const;
  bool AlreadyStaged(const files::FileItem& staged, const filelist::STDFileList& list,
                     http::AuthenticationHandler& authentication) const;
  // Whether the gather folder holds a file (what an update that ended left staged), and
  // whether each of the items is staged.
  bool StageHoldsFiles() const;
  bool AllStaged(const ListedItems& items) const;
  static const filelist::STDFileItem* STDFileListFindFileNameInList(
      const filelist::STDFileList& list, const files::FileName& name);
  // The item of the location's name when the location lies directly in the gather folder.
  const filelist::STDFileItem* STDFileListFindFileLocationOnStage(
      const filelist::STDFileList& list, const files::FileLocation& location) const;

  // Whether the agent is stopping: asked between two files of every long step, on the
  // main thread. The agent's stop request unless a test sets another.
  bool Stopping() const;
  // The site was saved after a synchronisation: a merge's journal kept for a kill before the
  // save goes (file_update.cpp).
  void SiteSaved();

  // ---- Fields.
  std::function<bool()> stopRequested;
  // Saves the site as a file-by-file stage has brought it so far, after every
  // `filesBetweenSaves` files it removed, merged or added: a stop then saves at most that
  // many files' rows and notations, however far the stage came. None: only the save after
  // the gather writes them.
  std::function<void(registry::Site&)> saveSite;
  std::size_t filesBetweenSaves = 4096;
  registry::Site& site;
  evaluation::AdviceList& adviceList;
  const crypto::HashAlgorithms& allowedHashes;
  files::FileLocation fileListLocation;
  files::FileLocation newFileListLocation;
  files::FileLocation gatherFolder;
  files::CopiedURLPath relayLocalAddress;
  // The free bytes an archive needed on the gather folder's file system when their lack
  // refused it (0 otherwise): the synchronization failed for want of room, as on a full disk.
  std::uint64_t roomWanted = 0;
  // Whether the last file-by-file merge kept its journal until the site's save.
  bool journalKept = false;
};

// Whether the file has the item's best allowed digest (over its listed digests); false
// when none is allowed or the algorithm is unknown.
bool FileValid(const filelist::STDFileItem& item, const files::FileItem& file,
               const crypto::HashAlgorithms& hashes);
// The same for the file as kept locally: over the agent digests of a transformed item.
bool PostTransformFileValid(const filelist::STDFileItem& item, const files::FileItem& file,
                            const crypto::HashAlgorithms& hashes);
// The expected local size and digests of an item: the agent fields when its agent
// transform is not plain, the listed ones otherwise.
std::uint64_t ExpectedLocalSize(const filelist::STDFileItem& item);
const std::vector<crypto::OpenSSLHashValue>& ExpectedLocalHashes(const filelist::STDFileItem& item);

}  // namespace orv::gather
