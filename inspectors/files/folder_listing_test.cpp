// The folder listings' state (folder_item_iterator.h) driven as the engine drives it, with
// the tree changed between the values: what the loop read before is not trusted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "files/file_location.h"
#include "inspectors/files/filesystem_object.h"
#include "inspectors/files/folder_item_iterator.h"
#include "inspectors/files/tree_walk.h"
#include "testing/base/test_support.h"

namespace {

// The names a listing yields; between(i) runs after the i-th value (from 1).
template <class Visitor, class Between>
std::vector<std::string> Names(const folder& parent, Between between) {
  folder_item_iterator<Visitor> state;
  std::vector<std::string> names;
  alignas(typename Visitor::Value) unsigned char place[sizeof(typename Visitor::Value)];
  using Value = typename Visitor::Value;
  InspectorResult<Value> result(place);
  for (bool more = state.Start(result, parent); more; more = state.Next(result, parent)) {
    Value* value = std::launder(reinterpret_cast<Value*>(place));
    names.push_back(StringOf(value->Location().Name().NameBinaryRef()));
    value->~Value();
    between(names.size());
  }
  return names;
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

// The descendants' names, changing the tree after the first value.
template <class Between>
std::vector<std::string> DescendantNames(const folder& start, Between between) {
  descendant_iterator state;
  std::vector<std::string> names;
  alignas(file) unsigned char place[sizeof(file)];
  InspectorResult<file> result(place);
  for (bool more = state.First(result, start); more; more = state.Next(result, start)) {
    file* value = std::launder(reinterpret_cast<file*>(place));
    names.push_back(StringOf(value->Location().Name().NameBinaryRef()));
    value->~file();
    between(names.size());
  }
  return names;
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

}  // namespace
