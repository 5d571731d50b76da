#pragma once

// The content items of the query co-process: what the agent last stored in the site
// database for every message of every subscribed site (one NOTATION_FILE row each), in
// place of the agent's live content index, and the context hook that steps through them.
//
//   SqlPragleData              one content item: its site's locator, the relevant, offer
//                              and leaf flags (bits 0x8, 0x2000, 0x10 of the stored flags
//                              word), its content id and its position in the whole list
//   VantelPragleList           the list of all items of all sites of the site registry
//                              (SiteMapHolder), in registry order and row order; built on
//                              the first ThePragleList(), never freed
//   VantelGetPragleProperties  the hook: the first leaf item at or after data->index whose
//                              site locator equals the site's, relevant and an offer when
//                              asked; fills data and answers true, else false
//
// Reading again: RefreshIfChanged() reads the list again when the site database file (or
// its write-ahead log) changed since the list was read. The co-process calls
// CheckForChangesOnNextUse() before each request: the next ThePragleList() then looks for
// a change first. So the list changes only at the first use within a request, and the
// site-locator views handed out during one evaluation stay valid for that evaluation; a
// database error of that reading goes to the inspector that asked, like the first one.
//
// Failures: no site database file means an empty list. A database error while the rows are
// read is raised to the caller (SQLite::Error) and leaves the list as it was; a stored
// notation that is not 104 bytes long counts as all zeros (a non-leaf item, never found).
//
// Threads: the tools' one thread.
//
// Example:
//   InspectorPragleData item;
//   item.index = 0;
//   while (VantelGetPragleProperties(site, &item, true, false)) {
//     Use(item.id);
//     ++item.index;
//   }

#include <cstdint>
#include <sys/types.h>

#include "foundation/base/bytes/extensible_array.h"
#include "foundation/base/text/ustring.h"

namespace orv::files {
class SiteMap;
}  // namespace orv::files
namespace orv::agent_inspectors {
struct InspectorPragleData;
}  // namespace orv::agent_inspectors

namespace orv::vantel {

struct SqlPragleData {
  base::CopiedUString<base::UTF8> siteLocator;
  bool relevant = false;
  bool offer = false;
  bool leaf = false;
  std::uint64_t contentId = 0;
  std::uint32_t sequence = 0;
};

class VantelPragleList {
 public:
  static VantelPragleList& ThePragleList();
  // The next ThePragleList() reads the list again when the site database changed.
  static void CheckForChangesOnNextUse();

  VantelPragleList(const VantelPragleList&) = delete;
  VantelPragleList& operator=(const VantelPragleList&) = delete;

  const SqlPragleData& operator[](unsigned index) const;
  unsigned Count() const;

  // Reads the list again when the site database changed since it was read; true when it did.
  bool RefreshIfChanged();
  // Reads the list again now (tests; a new storage folder).
  void Reload();

  // Always false: a tool evaluates questions, never a content item's own relevance, so the
  // content lists it asks for are never refused as inside one.
  static bool ContextGetEvaluatingPragleRelevance();

 private:
  struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
  };
  struct Stamp {
    FileStamp database;
    FileStamp log;
    bool operator==(const Stamp&) const = default;
  };

  VantelPragleList();
  static Stamp CurrentStamp();
  void Read();

  base::ExtensibleArray<SqlPragleData, 30> items;
  unsigned count = 0;
  Stamp stamp;
};

bool VantelGetPragleProperties(const files::SiteMap* site,
                               agent_inspectors::InspectorPragleData* data, bool relevantOnly,
                               bool offersOnly);

}  // namespace orv::vantel
