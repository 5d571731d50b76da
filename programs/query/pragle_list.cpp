#include "programs/query/pragle_list.h"

#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base_services/sqlite.h"
#include "content/evaluation/notation.h"
#include "foundation/files/site_type.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/url.h"
#include "inspectors/agent/pragle_context.h"
#include "trust/registry/site_map_holder.h"

using namespace orv::evaluation;
using namespace orv::agent_inspectors;

namespace orv::vantel {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

// Where a stored notation lies in a row.
constexpr int kNotationColumn = 0;

}  // namespace

namespace {

// Never freed: built on first use, and a failed build is tried again on the next use.
VantelPragleList* theList = nullptr;
bool checkPending = false;

}  // namespace

VantelPragleList& VantelPragleList::ThePragleList() {
  if (theList == nullptr) {
    theList = new VantelPragleList();
    checkPending = false;
  } else if (checkPending) {
    checkPending = false;
    try {
      theList->RefreshIfChanged();
    } catch (...) {
      checkPending = true;
      throw;
    }
  }
  return *theList;
}

void VantelPragleList::CheckForChangesOnNextUse() {
  checkPending = true;
}

VantelPragleList::VantelPragleList() {
  Read();
}

const SqlPragleData& VantelPragleList::operator[](unsigned index) const {
  if (index >= count)
    throw std::out_of_range("VantelPragleList index");
  return items[index];
}

unsigned VantelPragleList::Count() const {
  return count;
}

// A tool evaluates questions, never a content item's own relevance.
bool VantelPragleList::ContextGetEvaluatingPragleRelevance() {
  return false;
}

VantelPragleList::Stamp VantelPragleList::CurrentStamp() {
  auto stampOf = [](const std::string& path) {
    FileStamp s;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
      return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
  };
  AutoUString<Local8Bit> path = StoragePath::GetSiteDataDbLocation().LibPath();
  std::string database(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
  Stamp stamp;
  stamp.database = stampOf(database);
  // A commit in write-ahead mode may change only the log.
  stamp.log = stampOf(database + "-wal");
  return stamp;
}

bool VantelPragleList::RefreshIfChanged() {
  if (CurrentStamp() == stamp)
    return false;
  Read();
  return true;
}

void VantelPragleList::Reload() {
  Read();
}

void VantelPragleList::Read() {
  // The stamp is taken before the rows: a change while they are read is seen next time.
  const Stamp before = CurrentStamp();
  std::vector<SqlPragleData> read;
  const FileLocation location = StoragePath::GetSiteDataDbLocation();
  if (before.database.exists) {
    SQLite::AutoDatabase db =
        OpenSQLiteDatabase(location, TimeInterval::Greatest(), ReadOnlyConnection);
    {
      SQLite::AutoStmt select =
          SQLite::prepare(db, "SELECT NotationBuffer FROM NOTATION_FILE WHERE Site_Name = ?");
      std::uint32_t sequence = 0;
      for (const SiteMap* site = SiteMapHolder::List(); site != nullptr; site = site->next) {
        SQLite::bind(select, 1, site->siteName.Ref());
        // A step that ends with anything but a row or the end raises the database error;
        // the stepper resets the statement for the next site.
        for (SQLite::Stepper rows(select); rows.HasRow(); rows.step()) {
          const NotationBuffer notation =
              NotationBuffer::From(SQLite::column_blob(select, kNotationColumn));
          const std::uint32_t flags = notation.Flags();
          SqlPragleData item;
          item.siteLocator = CopiedUString<UTF8>(site->SiteLocator().Text());
          item.relevant = (flags & MessageFlag::relevant) != 0;
          item.offer = (flags & MessageFlag::offer) != 0;
          item.leaf = (flags & MessageFlag::leaf) != 0;
          item.contentId = notation.ContentId();
          item.sequence = sequence++;
          read.push_back(std::move(item));
        }
      }
    }
    db.Dispose();
  }
  items.ReleaseAll();
  count = 0;
  for (SqlPragleData& item : read) {
    items.Allocate(std::move(item));
    ++count;
  }
  stamp = before;
}

bool VantelGetPragleProperties(const SiteMap* site, InspectorPragleData* data, bool relevantOnly,
                               bool offersOnly) {
  if (site == nullptr || data == nullptr)
    return false;
  const VantelPragleList& list = VantelPragleList::ThePragleList();
  const URL& locator = site->SiteLocator();
  for (unsigned i = data->index; i < list.Count(); ++i) {
    const SqlPragleData& item = list[i];
    if (!item.leaf || (relevantOnly && !item.relevant) || (offersOnly && !item.offer))
      continue;
    if (!(URL(item.siteLocator.Ref()) == locator))
      continue;
    data->index = i;
    data->id = item.contentId;
    data->relevant = item.relevant;
    data->siteUrl = item.siteLocator.Ref();
    data->headerSize = 0;
    data->headersUnavailable = false;
    return true;
  }
  return false;
}

}  // namespace orv::vantel
