// One SVR4 "pkginfo" text as the package database reads it (inspectors/packages/
// svr4_packages.h), given the whole input. Checks:
// - every value holds no line break and ends in no space or carriage return, and the key
//   and value stand at the start of some line of the text;
// - the package's patch list is sorted and every identifier of it is in the database list;
// - the patch order is a strict order over the identifiers found.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "inspectors/packages/svr4_packages.h"

using namespace orv::packages;

namespace {

void CheckValue(const std::string& text, const char* key, const std::optional<std::string>& v) {
  if (!v)
    return;
  fuzz::Check(v->find('\n') == std::string::npos, "value line", *v);
  fuzz::Check(v->empty() || (v->back() != ' ' && v->back() != '\r'), "value end", *v);
  std::string line = std::string(key) + *v;
  fuzz::Check(text.starts_with(line) || text.find("\n" + line) != std::string::npos,
              "value in text", *v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Svr4Package p;
  std::vector<std::string> all;
  bool kept = ReadSvr4Pkginfo(text, p, all);
  fuzz::Check(kept == (p.name || p.arch || p.version || p.vendor || p.category || p.patches),
              "kept", text);
  CheckValue(text, "NAME=", p.name);
  CheckValue(text, "ARCH=", p.arch);
  CheckValue(text, "VERSION=", p.version);
  CheckValue(text, "VENDOR=", p.vendor);
  CheckValue(text, "CATEGORY=", p.category);
  if (p.patches) {
    const std::vector<std::string>& ids = *p.patches;
    fuzz::Check(!ids.empty(), "non-empty list", text);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      fuzz::Check(ids[i].find(' ') == std::string::npos, "no space", ids[i]);
      fuzz::Check(std::find(all.begin(), all.end(), ids[i]) != all.end(), "in database", ids[i]);
      fuzz::Check(!Svr4PatchIdLess(ids[i], ids[i]), "irreflexive", ids[i]);
      if (i > 0)
        fuzz::Check(!Svr4PatchIdLess(ids[i], ids[i - 1]), "sorted", ids[i]);
    }
  }
  for (std::size_t i = 0; i + 2 < all.size() && i < 64; ++i) {
    const std::string &a = all[i], &b = all[i + 1], &c = all[i + 2];
    if (a != b)
      fuzz::Check(Svr4PatchIdLess(a, b) != Svr4PatchIdLess(b, a), "total", a + " " + b);
    if (Svr4PatchIdLess(a, b) && Svr4PatchIdLess(b, c))
      fuzz::Check(Svr4PatchIdLess(a, c), "transitive", a + " " + b + " " + c);
  }
  return 0;
}
