// The folder listings' state (folder_item_iterator.h) driven as the engine drives it, with
// the tree changed between the values: what the loop read before is not trusted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <new>
#include <string>
#include <vector>

#include "foundation/files/file_location.h"
#include "inspectors/files/filesystem_object.h"
#include "inspectors/files/folder_item_iterator.h"
#include "inspectors/files/tree_walk.h"
#include "testing/foundation/test_support.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;

namespace {

// The names a plural yields through its first and next members; between(i) runs after the
// i-th value (from 1).
template <class State, class Value, class Between>
std::vector<std::string> Collect(const folder& parent,
                                 bool (State::*first)(InspectorResult<Value>, const folder&),
                                 bool (State::*next)(InspectorResult<Value>, const folder&),
                                 Between between) {
  State state;
  std::vector<std::string> names;
  alignas(Value) unsigned char place[sizeof(Value)];
  InspectorResult<Value> result(place);
  for (bool more = (state.*first)(result, parent); more; more = (state.*next)(result, parent)) {
    Value* value = std::launder(reinterpret_cast<Value*>(place));
    names.push_back(StringOf(value->Location().Name().NameBinaryRef()));
    value->~Value();
    between(names.size());
  }
  return names;
}

template <class Visitor, class Between>
std::vector<std::string> Names(const folder& parent, Between between) {
  using State = folder_item_iterator<Visitor>;
  return Collect(parent, &State::Start, &State::Next, between);
}

template <class Between>
std::vector<std::string> DescendantNames(const folder& start, Between between) {
  return Collect(start, &descendant_iterator::First, &descendant_iterator::Next, between);
}

folder FolderAt(const std::string& path) {
  return folder(filesystem_object(LocationAt(path)));
}

TEST(FolderListing, AnEntryThatVanishesIsSkippedAndTheRestFollow) {
  TempFolder dir;
  for (const char* name : {"a", "b", "c", "d"})
    WriteFile(dir.File(name), name);
  folder parent = FolderAt(dir.Path());
  // After "a" the loop stands on "b", its status read: "b" goes before its value is made.
  std::vector<std::string> names = Names<file_visitor>(parent, [&](std::size_t i) {
    if (i == 1) {
      ASSERT_EQ(unlink(dir.File("b").c_str()), 0);
    }
  });
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "d"}));
}

TEST(FolderListing, AnEntryThatChangesKindIsSkipped) {
  TempFolder dir;
  for (const char* name : {"a", "b", "c"})
    WriteFile(dir.File(name), name);
  folder parent = FolderAt(dir.Path());
  std::vector<std::string> names = Names<file_visitor>(parent, [&](std::size_t i) {
    if (i == 1) {
      ASSERT_EQ(unlink(dir.File("b").c_str()), 0);
      ASSERT_EQ(mkdir(dir.File("b").c_str(), 0700), 0);
    }
  });
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
}

TEST(FolderListing, AFolderRemovedSinceItsValueWasMadeListsNothing) {
  TempFolder dir;
  std::string gone = dir.File("gone");
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  WriteFile(gone + "/x", "x");
  folder parent = FolderAt(gone);
  ASSERT_EQ(unlink((gone + "/x").c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  EXPECT_TRUE(Names<file_visitor>(parent, [](std::size_t) {}).empty());
  // Replaced by a file of the same name: still no folder, still nothing.
  WriteFile(gone, "now a file");
  EXPECT_TRUE(Names<folder_visitor>(parent, [](std::size_t) {}).empty());
}

TEST(DescendantWalk, AnEntryThatChangesKindOrVanishesIsSkipped) {
  TempFolder dir;
  for (const char* name : {"a", "b", "c", "d"})
    WriteFile(dir.File(name), name);
  folder start = FolderAt(dir.Path());
  std::vector<std::string> names = DescendantNames(start, [&](std::size_t i) {
    if (i == 1) {  // the walk stands on "b" now: it becomes an (empty) folder
      ASSERT_EQ(unlink(dir.File("b").c_str()), 0);
      ASSERT_EQ(mkdir(dir.File("b").c_str(), 0700), 0);
    }
    if (i == 2) {  // after "c" the walk stands on "d": it goes
      ASSERT_EQ(unlink(dir.File("d").c_str()), 0);
    }
  });
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
}

// A folder so deep that its first entry, of a long name, cannot be examined by its path
// (ENAMETOOLONG) while its second, of a short one, can. Made and removed relative to the
// folder, since the long entry's path is beyond what the system takes.
class DeepFolder {
 public:
  explicit DeepFolder(const TempFolder& dir) : root_(dir.Path()) {
    path_ = root_;
    const std::string component(200, 'd');
    while (path_.size() + 1 + component.size() + 3 < PATH_MAX - 1) {
      path_ += "/" + component;
      if (mkdir(path_.c_str(), 0700) != 0)
        throw std::runtime_error("mkdir");
    }
    fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    longName_ = "a" + std::string(PATH_MAX - path_.size(), 'a');
    if (fd_ < 0 || close(openat(fd_, longName_.c_str(), O_CREAT | O_WRONLY, 0600)) != 0 ||
        close(openat(fd_, "b", O_CREAT | O_WRONLY, 0600)) != 0)
      throw std::runtime_error("entries");
  }
  ~DeepFolder() {
    unlinkat(fd_, longName_.c_str(), 0);
    unlinkat(fd_, "b", 0);
    close(fd_);
    for (std::string p = path_; p.size() > root_.size(); p = p.substr(0, p.rfind('/')))
      rmdir(p.c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string root_;
  std::string path_;
  std::string longName_;
  int fd_ = -1;
};

TEST(FolderListing, AFirstEntryThatCannotBeExaminedDoesNotEmptyTheListing) {
  TempFolder dir;
  DeepFolder deep(dir);
  struct stat status;
  ASSERT_EQ(stat((deep.Path() + "/b").c_str(), &status), 0);
  folder parent = FolderAt(deep.Path());
  EXPECT_EQ(Names<file_visitor>(parent, [](std::size_t) {}), (std::vector<std::string>{"b"}));
  EXPECT_EQ(DescendantNames(parent, [](std::size_t) {}), (std::vector<std::string>{"b"}));
}

// In the C locale a name of bytes beyond ASCII is no text there; it is still listed, by its
// bytes, and so is a link whose text is such a name.
TEST(FolderListing, InTheCLocaleNamesBeyondAsciiAreListedByTheirBytes) {
  TempFolder dir;
  WriteFile(dir.File("caf\xc3\xa9"), "x");
  WriteFile(dir.File("plain"), "x");
  WriteFile(dir.File("raw\xff"), "x");
  ASSERT_EQ(symlink("caf\xc3\xa9", dir.File("to-cafe").c_str()), 0);
  std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  folder parent = FolderAt(dir.Path());
  std::vector<std::string> names = Names<file_visitor>(parent, [](std::size_t) {});
  std::vector<std::string> walked = DescendantNames(parent, [](std::size_t) {});
  std::setlocale(LC_ALL, before.c_str());
  const std::vector<std::string> all{"caf\xc3\xa9", "plain", "raw\xff", "to-cafe"};
  EXPECT_EQ(names, all);
  EXPECT_EQ(walked, all);
}

// The paths a walk yields, below its starting folder.
template <class Value>
std::vector<std::string> WalkedPaths(const std::string& top,
                                     bool (descendant_iterator::*first)(InspectorResult<Value>,
                                                                        const folder&),
                                     bool (descendant_iterator::*next)(InspectorResult<Value>,
                                                                       const folder&)) {
  descendant_iterator state;
  folder start = FolderAt(top);
  std::vector<std::string> paths;
  alignas(Value) unsigned char place[sizeof(Value)];
  InspectorResult<Value> result(place);
  for (bool more = (state.*first)(result, start); more; more = (state.*next)(result, start)) {
    Value* value = std::launder(reinterpret_cast<Value*>(place));
    paths.push_back(StringOf(value->Location().BinaryPathRef()).substr(top.size() + 1));
    value->~Value();
  }
  return paths;
}

// Only a folder already on the current path (by device and inode) is left out: links back
// up the tree, to the starting folder and to the folder itself add nothing, while a link to
// a folder elsewhere is walked like the folder, in walking order, and the folder is still
// walked in its own place, before or after the link.
TEST(DescendantWalk, OnlyAFolderOnTheCurrentPathIsLeftOut) {
  TempFolder dir;
  for (const char* folder : {"top", "top/a", "top/d", "top/d/deep", "top/m", "fx", "fx/sub"})
    ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0700), 0);
  for (const char* name :
       {"top/a/x", "top/d/y", "top/d/deep/z", "top/m/q", "top/f", "fx/sub/a.txt"})
    WriteFile(dir.File(name), name);
  const struct {
    const char* target;
    const char* link;
  } links[] = {
      {"a", "top/b"},  // two more links to a, after it
      {"a", "top/c"},
      {"..", "top/d/up"},        // back to the starting folder
      {".", "top/d/deep/here"},  // to itself
      {"../..", "top/d/deep/top"},
      {"m", "top/0m"},  // before the folder it names
      {"f", "top/g"},   // a file: two ways to a file are two results
      {"sub", "fx/link_to_sub"},
  };
  for (const auto& l : links)
    ASSERT_EQ(symlink(l.target, dir.File(l.link).c_str()), 0) << l.link;
  ASSERT_EQ(symlink(dir.File("top").c_str(), dir.File("top/d/root").c_str()), 0);  // full path

  using Paths = std::vector<std::string>;
  const struct {
    const char* start;
    bool folders;
    Paths walked;
  } cases[] = {
      {"top", false, {"0m/q", "a/x", "b/x", "c/x", "d/deep/z", "d/y", "f", "g", "m/q"}},
      {"top", true, {"0m", "a", "b", "c", "d", "d/deep", "m"}},
      // Started below the loops: the tree above is walked once through the link up, and the
      // starting folder is not entered again from there.
      {"top/d/deep",
       false,
       {"top/0m/q", "top/a/x", "top/b/x", "top/c/x", "top/d/y", "top/f", "top/g", "top/m/q", "z"}},
      {"top/d/deep", true, {"top", "top/0m", "top/a", "top/b", "top/c", "top/d", "top/m"}},
      {"fx", false, {"link_to_sub/a.txt", "sub/a.txt"}},
      {"fx", true, {"link_to_sub", "sub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + (c.folders ? " folders" : " files"));
    const std::string start = dir.File(c.start);
    EXPECT_EQ(c.folders ? WalkedPaths<folder>(start, &descendant_iterator::FirstFolder,
                                              &descendant_iterator::NextFolder)
                        : WalkedPaths<file>(start, &descendant_iterator::First,
                                            &descendant_iterator::Next),
              c.walked);
  }
}

}  // namespace

}  // namespace orv::file_inspectors
