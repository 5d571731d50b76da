#pragma once
// What the IPS expression tests share: writing the files of a tree of their own, and
// evaluating an expression with the image folder pointed at one of those trees.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "inspectors/packages/ips_image.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

inline void WriteTreeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFile(path, text);
}

// "$R" in text (its first occurrence) becomes root (a folder, or any text to put in its
// place); the cuts move with the text after it.
inline std::string WithTreesRoot(const std::string& root, const std::string& text,
                                 std::vector<std::size_t>& cuts) {
  std::string expression = text;
  const std::size_t at = text.find("$R");
  if (at != std::string::npos) {
    expression.replace(at, 2, root);
    for (std::size_t& c : cuts)
      if (c > at)
        c = c < at + 2 ? at : c + root.size() - 2;
  }
  return expression;
}

// The image folder is restored afterwards, so rows never see each other's tree.
inline std::string EvaluateInImageFolder(const std::string& folder, const std::string& expression,
                                         const std::vector<std::size_t>& cuts) {
  struct Restore {
    std::string saved = orv::packages::IpsImageFolder();
    ~Restore() { orv::packages::SetIpsImageFolder(saved); }
  } restore;
  orv::packages::SetIpsImageFolder(folder);
  return expression_table::Evaluate(expression, cuts);
}
