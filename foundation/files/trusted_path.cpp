/*
 * Walks a path name by name from the root folder and returns the first reason not to trust it, or
 * an empty string. UntrustedPathReason keeps the folder reached and a queue of names left; a
 * link's target is split and put at the front of that queue, so its entries pass the same checks.
 * Each entry's status goes to UntrustedEntryReason, which holds the ownership and mode rule.
 * Nothing is kept between calls.
 */
#include "foundation/files/trusted_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace orv::files {

namespace {

constexpr int kMostLinks = 40;

// When the name lookup fails, the uid alone is given, as in "(uid 65534)".
std::string OwnerText(uid_t uid) {
  std::string text;
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    text = std::string("user ") + found->pw_name + " ";
  return text + "(uid " + std::to_string(uid) + ")";
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Empty parts are dropped, so "//a/b/" gives a and b, and a trailing slash adds nothing.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos)
      end = path.size();
    if (end > at)
      parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The parent of "/a" is "/", and so is the parent of "/" itself, so ".." cannot climb above the
// root.
std::string ParentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

std::string UntrustedEntryReason(const std::string& name, const struct stat& status) {
  const std::string who = name.empty() ? std::string("the file") : name;
  if (status.st_uid != 0 && status.st_uid != ::geteuid())
    return who + " is owned by " + OwnerText(status.st_uid) + ", not by root";
  // The owner test has to come before this return, since it is the one test that applies to links.
  if (S_ISLNK(status.st_mode))
    return std::string();
  const bool sticky = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
  if ((status.st_mode & S_IWOTH) != 0 && !sticky)
    return who + " is writable by others (mode " + ModeText(status.st_mode) + ")";
  // Mode 0775 fails with group 1 but passes with group 0.
  if ((status.st_mode & S_IWGRP) != 0 && status.st_gid != 0 && !sticky)
    return who + " is writable by its group " + std::to_string(status.st_gid) + " (mode " +
           ModeText(status.st_mode) + ")";
  return std::string();
}

std::string UntrustedPathReason(const std::string& path, bool* missing) {
  if (missing)
    *missing = false;
  if (path.empty())
    return "an empty path";
  std::string start = path;
  if (path[0] != '/') {
    char here[4096];
    if (::getcwd(here, sizeof here) == nullptr)
      return path + ": the working folder is unknown";
    start = Joined(here, path);
  }
  struct stat status;
  // The root folder is never a name in the queue, so it is checked here, before the walk.
  if (::lstat("/", &status) != 0)
    return "/: " + std::string(std::strerror(errno));
  if (std::string why = UntrustedEntryReason("/", status); !why.empty())
    return why;

  // `done` is the checked folder reached so far, `left` the names still to walk; a link
  // puts its target's names in front of the rest.
  std::string done = "/";
  std::vector<std::string> first = Components(start);
  std::deque<std::string> left(first.begin(), first.end());
  int links = 0;
  while (!left.empty()) {
    const std::string name = left.front();
    left.pop_front();
    if (name == ".")
      continue;
    if (name == "..") {
      // Links are already resolved in the folder reached, so ".." leads to the real parent, not
      // back along the path as written.
      done = ParentOf(done);
      continue;
    }
    const std::string next = Joined(done, name);
    if (::lstat(next.c_str(), &status) != 0) {
      // The error is saved at once, because building the text may change errno.
      const int error = errno;
      if (missing)
        *missing = error == ENOENT;
      return next + ": " + std::strerror(error);
    }
    if (std::string why = UntrustedEntryReason(next, status); !why.empty())
      return why;
    if (S_ISLNK(status.st_mode)) {
      if (++links > kMostLinks)
        return next + ": too many links";
      std::vector<char> target(static_cast<std::size_t>(status.st_size) + 4096);
      const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
      // A result that fills the buffer may have been cut short, so it is refused.
      if (n < 0 || static_cast<std::size_t>(n) >= target.size())
        return next + ": the link cannot be read";
      const std::string to(target.data(), static_cast<std::size_t>(n));
      if (!to.empty() && to[0] == '/')
        done = "/";
      std::vector<std::string> more = Components(to);
      // With "to/prog" where "to" links to "open", the queue becomes open, prog. A relative target
      // continues from the link's folder because the folder reached has not moved.
      left.insert(left.begin(), more.begin(), more.end());
      continue;
    }
    // A file may only be the last entry; with names left it must be a folder.
    if (!left.empty() && !S_ISDIR(status.st_mode))
      return next + ": not a folder";
    done = next;
  }
  return std::string();
}

}  // namespace orv::files
