/*
 * Flags a download record by name with a linear scan that stops at the first match, so later
 * records of the same name stay unmarked.
 */
#include "actions/downloads/download_list_marks.h"

#include "actions/downloads/internal/plain_files.h"

namespace orv::downloads {

using namespace orv::base;

bool DownloadListMarks::MarkUtility(const UStringRef<UTF8>& name) {
  const std::string wanted = download_files::Str(name);
  for (uint32_t i = 0; i < list_.GetCount(); ++i) {
    if (download_files::Str(list_.GetDownloadFileInfo(i).GetName()) == wanted) {
      list_.SetUtility(i);
      return true;
    }
  }
  return false;
}

}  // namespace orv::downloads
