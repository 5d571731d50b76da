#include "exchange/reports/disk_looks.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <functional>

#include "trust/registry/site.h"

namespace orv::reports {

using namespace orv::registry;

namespace {

// Token numbers are unique in the process, so a second watcher never takes a first one's
// looks.
std::uint64_t lastNumber = 0;

constexpr std::uint32_t kTurns = 16;

std::chrono::steady_clock::duration BoundOfTheProcess() {
  // Tests shorten the bound so as not to wait minutes for a write no watch sees.
  if (const char* text = std::getenv("ORV_DISK_LOOK_BOUND_FOR_TEST")) {
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && seconds > 0)
      return std::chrono::seconds(seconds);
  }
  return DiskLooks::kBound;
}

// The turn (0 .. kTurns - 1) at which the file's tokens age out, spread over the files.
std::uint32_t TurnOf(const MessageFile& file) {
  const auto mixed =
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&file)) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::uint32_t>(mixed >> 60);
}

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

DiskLooks::DiskLooks() : DiskLooks(BoundOfTheProcess()) {}

DiskLooks::DiskLooks(std::chrono::steady_clock::duration bound)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      start_(std::chrono::steady_clock::now()),
      turnLength_(std::max<std::chrono::steady_clock::duration>(bound / kTurns,
                                                                std::chrono::milliseconds(1))) {
  NewToken();
}

DiskLooks::~DiskLooks() {
  if (fd_ >= 0)
    close(fd_);
}

void DiskLooks::NewToken() {
  number_ = ++lastNumber;
}

void DiskLooks::Forget(const std::string& folder) {
  auto at = watched_.find(folder);
  if (at == watched_.end())
    return;
  inotify_rm_watch(fd_, at->second.wd);
  folders_.erase(at->second.wd);
  watched_.erase(at);
  NewToken();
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

void DiskLooks::Refresh(bool everyFile) {
  if (asLastLook_)
    return;
  foundUnchanged_.clear();
  if (fd_ < 0)
    return;
  turn_ = static_cast<std::uint32_t>((std::chrono::steady_clock::now() - start_) / turnLength_);
  if (everyFile)
    NewToken();
  TakeEvents();
  for (Site* s = Site::First(); s != nullptr; s = s->Next()) {
    std::string folder = PathBytes(s->SiteFolder());
    struct stat now {};
    const bool there = ::stat(folder.c_str(), &now) == 0 && S_ISDIR(now.st_mode);
    if (auto at = watched_.find(folder); at != watched_.end()) {
      if (there && at->second.device == now.st_dev && at->second.inode == now.st_ino)
        continue;
      // The path leads to another folder now (its parent moved aside and made again, a
      // mount over it), or to none: the watch sees a folder the site no longer has.
      Forget(folder);
    }
    // A folder not there yet is tried again at the next refresh; its files are asked
    // about at every look meanwhile.
    if (!there)
      continue;
    // Read before the watch is made: a folder put in its place meanwhile differs from the
    // one read, and is watched anew at the next refresh.
    const int wd = inotify_add_watch(fd_, folder.c_str(), kEvents);
    if (wd < 0)
      continue;
    // The folder of another site's path too: its events name that path, so the files
    // under this one are asked at every look.
    if (auto [at, made] = folders_.try_emplace(wd, folder); !made && at->second != folder)
      continue;
    watched_[std::move(folder)] = Watch{wd, now.st_dev, now.st_ino};
  }
}

bool DiskLooks::Changed(MessageFile& file) {
  if (asLastLook_ &&
      std::binary_search(foundUnchanged_.begin(), foundUnchanged_.end(), &file, std::less<>()))
    return false;
  const bool changed = Ask(file);
  if (!changed && !asLastLook_)
    foundUnchanged_.push_back(&file);
  return changed;
}

bool DiskLooks::Ask(MessageFile& file) {
  const std::uint64_t token = file.UnchangedUnder();
  if (fd_ >= 0 && token >> 32 == number_ && static_cast<std::uint32_t>(token) > turn_) {
    if (named_.empty())
      return false;
    if (named_.erase(PathBytes(file.Location())) == 0)
      return false;
  }
  file.SetUnchangedUnder(0);
  files::UnixPlatform::UnixFileInfo info;
  const int result = info.Set(file.Location());
  const bool changed = file.FileChanged(result, info);
  if (changed || fd_ < 0)
    return changed;
  // A file recorded as not certainly in sync answers changed once its window passes: it is
  // asked again at the next look, whatever the watch saw.
  if (file.SyncUncertain())
    return false;
  // The watch sees what is done through the file's name in its folder only: a file with a
  // name elsewhere, one reached through a link, or one on another file system than its
  // folder (a mount over it) is asked at every look.
  const struct stat& status = info.TargetStatus();
  if (info.Kind() != files::UnixPlatform::kStatusPresent || !S_ISREG(status.st_mode) ||
      status.st_nlink != 1)
    return false;
  const auto at = watched_.find(FolderOf(PathBytes(file.Location())));
  if (at == watched_.end() || at->second.device != status.st_dev)
    return false;
  // Held until the file's turn comes, within kTurns turns (the bound) from now.
  const std::uint32_t next = turn_ + 1;
  const std::uint32_t until = next + ((TurnOf(file) - next) % kTurns);
  file.SetUnchangedUnder(number_ << 32 | until);
  return false;
}

void DiskLooks::WalkDone(bool completed) {
  if (completed && !asLastLook_)
    named_.clear();
}

void DiskLooks::AnswerAsLastLook(bool on) {
  if (on && !asLastLook_)
    std::sort(foundUnchanged_.begin(), foundUnchanged_.end(), std::less<>());
  asLastLook_ = on;
}

}  // namespace orv::reports
