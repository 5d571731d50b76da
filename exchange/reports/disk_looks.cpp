#include "exchange/reports/disk_looks.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "trust/registry/site.h"

namespace orv::reports {

using namespace orv::registry;

namespace {

// Tokens are unique in the process, so a second watcher never takes a first one's looks.
std::uint64_t lastToken = 0;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

constexpr std::uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                  IN_ONLYDIR;

}  // namespace

std::string PathBytes(const files::FileLocation& location) {
  const auto bytes = location.BinaryPathRef();
  return std::string(reinterpret_cast<const char*>(bytes.begin()), bytes.SizeInUnits());
}

DiskLooks::DiskLooks() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  NewToken();
}

DiskLooks::~DiskLooks() {
  if (fd_ >= 0)
    close(fd_);
}

void DiskLooks::NewToken() {
  token_ = ++lastToken;
}

void DiskLooks::TakeEvents() {
  alignas(inotify_event) char area[16384];
  for (;;) {
    const ssize_t got = read(fd_, area, sizeof area);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(area + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        NewToken();
        continue;
      }
      auto folder = folders_.find(e->wd);
      if (folder == folders_.end())
        continue;
      if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
        // The folder went or moved: its files' looks no longer hold, and it is watched
        // again (by its path) at the next refresh.
        if (!(e->mask & IN_IGNORED))
          inotify_rm_watch(fd_, e->wd);
        watched_.erase(folder->second);
        folders_.erase(folder);
        NewToken();
        continue;
      }
      if (e->len > 0)
        named_.insert(folder->second + "/" + e->name);
    }
  }
}

void DiskLooks::Refresh() {
  if (fd_ < 0)
    return;
  TakeEvents();
  for (Site* s = Site::First(); s != nullptr; s = s->Next()) {
    std::string folder = PathBytes(s->SiteFolder());
    if (watched_.count(folder) != 0)
      continue;
    // A folder not there yet is tried again at the next refresh; its files are asked
    // about at every look meanwhile.
    const int wd = inotify_add_watch(fd_, folder.c_str(), kEvents);
    if (wd < 0)
      continue;
    folders_[wd] = folder;
    watched_.insert(std::move(folder));
  }
}

bool DiskLooks::Changed(MessageFile& file) {
  if (fd_ >= 0 && file.UnchangedUnder() == token_) {
    if (named_.empty())
      return false;
    if (named_.erase(PathBytes(file.Location())) == 0)
      return false;
  }
  file.SetUnchangedUnder(0);
  const bool changed = file.FileChanged();
  if (!changed && fd_ >= 0 && watched_.count(FolderOf(PathBytes(file.Location()))) != 0)
    file.SetUnchangedUnder(token_);
  return changed;
}

void DiskLooks::WalkDone(bool completed) {
  if (completed)
    named_.clear();
}

}  // namespace orv::reports
