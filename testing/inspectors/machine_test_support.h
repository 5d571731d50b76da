#pragma once
// Test code: fixture machine trees for the machine inspectors (machine_sources.h).
//
//   WriteTree(root, files)  writes each file (a path below root and its bytes), making its
//                           folders
//   RowName                 a parameterised row's id as a test name ("-" becomes "_")

#include <filesystem>
#include <map>
#include <string>

#include "testing/foundation/test_support.h"

namespace machine_test {

inline void WriteTree(const std::string& root, const std::map<std::string, std::string>& files) {
  for (const auto& [path, bytes] : files) {
    std::filesystem::path file = std::filesystem::path(root) / path;
    std::filesystem::create_directories(file.parent_path());
    WriteFile(file.string(), bytes);
  }
}

struct RowName {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string name = info.param.id;
    for (char& c : name)
      if (c == '-')
        c = '_';
    return name;
  }
};

}  // namespace machine_test
