#pragma once

// DownloadList: the ordered set of files one action needs before it may run.
//
// The download-list extraction (mirror_download_action_parser.h and the agent's own walk)
// fills it with one DownloadFileInfo per download, prefetch and prefetch-item line; it is
// then copied to the download job manager, the job thread, the relation builder and the
// running action. A list is an in-memory value only.
//
// Ordinal records get ordinals 1, 2, 3, ... in the order they are added (the counter is
// incremented first, and its new value is the ordinal); hash records (dynamic downloads)
// carry ordinal 0 and leave the counter alone.
//
// The records live in an ExtensibleArray, so a record never moves once added: references
// from GetDownloadFileInfo stay valid until Reset or destruction. Indexes are 0-based and
// must be below GetCount (unchecked). Copies are deep (every record and both header
// fields). Not locked: the extraction, the download manager and the engine use their lists
// on the main thread; a job thread works on its own copy.
//
// The complete flag is set by the extraction when it walked the whole script; it stays clear
// when the walk stopped early at "collect prefetch items", and an incomplete list makes the
// download status code submit the job again.
//
// Example:
//   DownloadList list;
//   list.AddOrdinal(U8("http://relay/a.bin"), U8("size:999"), U8("sha1:ab"), U8(""),
//                   true, false);                               // ordinal 1
//   list.AddHashItem(U8("http://relay/b"), U8(""), U8("sha256:cd"), U8("b"), true, false);
//   list.SingleDownloadLessThan(1000);                          // false: two required
//   list.HasDynamicDownload();                                  // true

#include <cstdint>

#include "actions/commands/download_file_info.h"
#include "foundation/base/bytes/extensible_array.h"
#include "foundation/base/text/ustring.h"

namespace orv::commands {

class DownloadList {
 public:
  DownloadList() = default;
  DownloadList(const DownloadList& other);
  DownloadList& operator=(const DownloadList& other);

  // Complete flag clear, counter 0, every record released.
  void Reset();

  void AddOrdinal(const base::UStringRef<base::UTF8>& urlPath,
                  const base::UStringRef<base::UTF8>& sizeText,
                  const base::UStringRef<base::UTF8>& hashText,
                  const base::UStringRef<base::UTF8>& name, bool required, bool alreadyPresent);
  void AddHashItem(const base::UStringRef<base::UTF8>& urlPath,
                   const base::UStringRef<base::UTF8>& sizeText,
                   const base::UStringRef<base::UTF8>& hashText,
                   const base::UStringRef<base::UTF8>& name, bool required, bool alreadyPresent);

  uint32_t GetCount() const { return records_.Count(); }
  const DownloadFileInfo& GetDownloadFileInfo(uint32_t index) const { return records_[index]; }

  // True only when exactly one record is required and its numeric size is below limit.
  bool SingleDownloadLessThan(uint64_t limit) const;
  // True when any record is a hash record.
  bool HasDynamicDownload() const;
  // The required flag of the first ordinal record with this ordinal; false when none.
  bool WasOridinalInTrueBlock(uint32_t ordinal) const;
  // True when any record at or after first is required.
  bool AnyRequired(uint32_t first) const;

  void SetUtility(uint32_t index) { records_[index].SetUtility(true); }
  void SetHashVerified(uint32_t index) { records_[index].SetHashVerified(true); }

  bool IsComplete() const { return complete_; }
  void SetComplete(bool complete) { complete_ = complete; }
  uint32_t OrdinalCount() const { return ordinalCounter_; }

 private:
  void CopyFrom(const DownloadList& other);

  bool complete_ = false;
  uint32_t ordinalCounter_ = 0;
  base::ExtensibleArray<DownloadFileInfo, 8> records_;
};

}  // namespace orv::commands
