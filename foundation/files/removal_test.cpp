// A folder removed as far as the system lets it (DeleteRecursiveAsFarAsPossible): what is
// refused stays with the folders above it, everything else goes, and the refusal is told,
// never raised. The refusals are real where the test may make them (a tmpfs mounted over the
// folder, an immutable mark, as root) and planted otherwise (RemovalFault: EBUSY, EPERM).
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/file_operations.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

FileLocation AtBytes(const std::string& path) {
  return FileLocation(TextRef<Binary8Bit>(path));
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  std::string text = real != nullptr ? real : path;
  ::free(real);
  return text;
}

bool There(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Text(const AutoUString<UTF8>& text) {
  UStringRef<UTF8> ref = text.Ref();
  return std::string(reinterpret_cast<const char*>(ref.begin()), ref.SizeInUnits());
}

// A site's folder as the agent leaves it: files, a folder two deep, and a link to a folder
// outside, whose files no removal may reach.
void MakeSite(const std::string& site, const std::string& outside) {
  ASSERT_TRUE(::mkdir(outside.c_str(), 0755) == 0 || errno == EEXIST);
  WriteFile(outside + "/keep.txt", "keep\n");
  ASSERT_TRUE(::mkdir(site.c_str(), 0755) == 0 || errno == EEXIST);
  WriteFile(site + "/a.txt", "a\n");
  ASSERT_EQ(::mkdir((site + "/sub").c_str(), 0755), 0);
  WriteFile(site + "/sub/b.txt", "b\n");
  ASSERT_EQ(::mkdir((site + "/sub/deeper").c_str(), 0755), 0);
  WriteFile(site + "/sub/deeper/c.txt", "c\n");
  ASSERT_EQ(::symlink(outside.c_str(), (site + "/link").c_str()), 0);
}

// What each case plants before the removal; the holder keeps it in force until the removal
// is done. An empty text: planted; otherwise why it cannot be here (the case is skipped).
using Plant =
    std::function<std::string(const std::string& site, std::vector<std::shared_ptr<void>>& holder)>;

Plant Fault(int error, const std::string& relative) {
  return [error, relative](const std::string& site, std::vector<std::shared_ptr<void>>& holder) {
    holder.push_back(
        std::make_shared<RemovalFault>(error, relative.empty() ? site : site + "/" + relative));
    return std::string();
  };
}

// The immutable mark on the entry, where root and the file system allow it; otherwise the
// planted EPERM it gives.
Plant Immutable(const std::string& relative) {
  return [relative](const std::string& site, std::vector<std::shared_ptr<void>>& holder) {
    const std::string path = relative.empty() ? site : site + "/" + relative;
    auto mark = std::make_shared<ImmutableFile>(path);
    if (mark->Set()) {
      holder.push_back(mark);
      return std::string();
    }
    // A planted refusal stands for a file's mark alone: an immutable folder refuses every
    // removal inside it.
    if (relative.empty())
      return "the immutable mark cannot be set here (" + mark->Why() + ")";
    std::printf("the immutable mark cannot be set here (%s): planted EPERM instead\n",
                mark->Why().c_str());
    holder.push_back(std::make_shared<RemovalFault>(EPERM, path));
    return std::string();
  };
}

// This thread without the capabilities that let root open any folder, while it lives.
class WithoutFolderOverride {
 public:
  WithoutFolderOverride() {
    if (::syscall(SYS_capget, &header_, kept_) != 0)
      return;
    __user_cap_data_struct less[2] = {kept_[0], kept_[1]};
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
      less[cap / 32].effective &= ~(1u << (cap % 32));
    dropped_ = ::syscall(SYS_capset, &header_, less) == 0;
  }
  ~WithoutFolderOverride() {
    if (dropped_)
      (void)::syscall(SYS_capset, &header_, kept_);
  }
  WithoutFolderOverride(const WithoutFolderOverride&) = delete;
  WithoutFolderOverride& operator=(const WithoutFolderOverride&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct kept_[2] = {};
  bool dropped_ = false;
};

// A folder that cannot be opened, walked before the site's other entries: made with a file
// in it and its permissions taken away, for root too (on the removing thread). Open again
// once the removal is done.
Plant Closed(const std::string& relative) {
  return [relative](const std::string& site, std::vector<std::shared_ptr<void>>& holder) {
    const std::string path = site + "/" + relative;
    if (::mkdir(path.c_str(), 0755) != 0)
      return "the folder cannot be made: " + std::string(std::strerror(errno));
    WriteFile(path + "/inside.txt", "i\n");
    holder.push_back(std::shared_ptr<void>(new std::string(path), [](void* p) {
      auto* folder = static_cast<std::string*>(p);
      ::chmod(folder->c_str(), 0755);
      delete folder;
    }));
    ::chmod(path.c_str(), 0);
    holder.push_back(std::make_shared<WithoutFolderOverride>());
    return std::string();
  };
}

}  // namespace

TEST(RemovalAsFarAsPossible, WhatIsRefusedStaysAndTheRestGoes) {
  struct Case {
    const char* name;
    bool mountOver;  // the site folder is a tmpfs of its own (needs root)
    Plant plant;
    std::vector<std::string> stay;  // relative to the site folder; "" is the folder itself
    std::string first;              // the first refusal, relative; "-" for none
    int error;
  } cases[] = {
      {"nothing refused", false, nullptr, {}, "-", 0},
      {"the folder busy (a mount point)", false, Fault(EBUSY, ""), {""}, "", EBUSY},
      {"a real tmpfs over the folder", true, nullptr, {""}, "", EBUSY},
      {"a file refused (EPERM)",
       false,
       Fault(EPERM, "sub/b.txt"),
       {"", "sub", "sub/b.txt"},
       "sub/b.txt",
       EPERM},
      {"a folder inside busy",
       false,
       Fault(EBUSY, "sub/deeper"),
       {"", "sub", "sub/deeper"},
       "sub/deeper",
       EBUSY},
      {"an immutable file",
       false,
       Immutable("sub/b.txt"),
       {"", "sub", "sub/b.txt"},
       "sub/b.txt",
       EPERM},
      // Nothing in an immutable folder may be unlinked, but its folders may still be emptied.
      {"an immutable folder", false, Immutable(""), {"", "a.txt", "link", "sub"}, "a.txt", EPERM},
      // The walk goes on past it to the entries after it.
      {"a folder that cannot be opened",
       false,
       Closed("a-closed"),
       {"", "a-closed"},
       "a-closed",
       EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string top = RealPath(dir.Path());
    const std::string site = top + "/Example Action Site", outside = top + "/outside";
    std::unique_ptr<PrivateTmpfs> mount;
    if (c.mountOver) {
      ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
      mount = std::make_unique<PrivateTmpfs>(site, "1m");
      if (!mount->Mounted()) {
        std::printf("skipped \"%s\": a tmpfs of the test's own: %s\n", c.name,
                    mount->Why().c_str());
        continue;
      }
    }
    MakeSite(site, outside);
    RemovalLeftovers left;
    {
      std::vector<std::shared_ptr<void>> holder;
      const std::string why = c.plant ? c.plant(site, holder) : std::string();
      if (!why.empty()) {
        std::printf("skipped \"%s\": %s\n", c.name, why.c_str());
        continue;
      }
      EXPECT_NO_THROW(left = DeleteRecursiveAsFarAsPossible(AtBytes(site)));
    }
    std::vector<std::string> all = {
        "", "a.txt", "sub", "sub/b.txt", "sub/deeper", "sub/deeper/c.txt", "link"};
    for (const std::string& entry : c.stay)
      if (std::find(all.begin(), all.end(), entry) == all.end())
        all.push_back(entry);
    for (const std::string& entry : all) {
      const bool stays = std::find(c.stay.begin(), c.stay.end(), entry) != c.stay.end();
      EXPECT_EQ(There(entry.empty() ? site : site + "/" + entry), stays) << entry;
    }
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep\n");
    EXPECT_EQ(left.entries, c.stay.size());
    EXPECT_EQ(left.Complete(), c.stay.empty());
    if (c.first != "-") {
      const std::string first = c.first.empty() ? site : site + "/" + c.first;
      EXPECT_EQ(left.firstPath, first);
      EXPECT_EQ(left.firstError, c.error);
      EXPECT_EQ(Text(left.LogLine(LocationAt<FileLocation>(site))),
                "Removal of \"" + site + "\" left " + std::to_string(c.stay.size()) +
                    (c.stay.size() == 1 ? " entry" : " entries") + " in place; the first: \"" +
                    first + "\" (" + std::strerror(c.error) + ")");
    }
    // The folder is emptied as far as it went: a new removal finishes what was let go.
    if (!c.mountOver) {
      EXPECT_TRUE(DeleteRecursiveAsFarAsPossible(AtBytes(site)).Complete());
    }
  }
}

// What stands at the folder's place when it is no folder: unlinked, never followed.
TEST(RemovalAsFarAsPossible, NoFolderAtTheLocation) {
  TempFolder dir;
  EXPECT_TRUE(DeleteRecursiveAsFarAsPossible(AtBytes(dir.File("none"))).Complete());
  WriteFile(dir.File("file"), "x");
  EXPECT_TRUE(DeleteRecursiveAsFarAsPossible(AtBytes(dir.File("file"))).Complete());
  EXPECT_FALSE(There(dir.File("file")));
  ASSERT_EQ(::mkdir(dir.File("target").c_str(), 0755), 0);
  WriteFile(dir.File("target/kept"), "k");
  ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File("link").c_str()), 0);
  EXPECT_TRUE(DeleteRecursiveAsFarAsPossible(AtBytes(dir.File("link"))).Complete());
  EXPECT_FALSE(There(dir.File("link")));
  EXPECT_EQ(ReadFile(dir.File("target/kept")), "k");
}

}  // namespace orv::files
