// Site variables (foundation/files/site_vars.h): the form-encoded text of NewValues and the
// variables file that Load reads.
//
// Checks, for the input:
// - as new values: the pairs equal those of the decoding the header describes (raw NUL
//   bytes dropped like a decoded "%00"), the count matches, lookups find the first pair of
//   a name whatever its case, and the saved file loads back to the same pairs;
// - as a variables file: Load either gives an empty list or pairs that save and load back
//   the same.
// Files go to a scratch folder made once per process under TMPDIR (or /tmp) and removed at
// a normal exit.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files/file_location.h"
#include "foundation/files/site_vars.h"
#include "foundation/files/storage_path.h"
#include "fuzz/fuzz_support.h"

using namespace orv::files;
using namespace orv::base;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string PairsText(const Pairs& pairs) {
  std::string s;
  for (const auto& [name, value] : pairs)
    s += "[" + name + "]=[" + value + "] ";
  return s;
}

Pairs PairsOf(const ProfileVars& vars) {
  Pairs pairs;
  for (ProfileVarsLoop loop(vars); loop.Unfinished(); ++loop)
    pairs.emplace_back(loop.Name(), loop.Value());
  return pairs;
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The decoding as documented; false when the text holds a "%" whose two characters are not
// both hexadecimal digits, which the description leaves open.
bool Decode(const std::string& text, Pairs& pairs) {
  std::string name, value;
  bool inValue = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::string& part = inValue ? value : name;
    if (c == '\0')
      continue;
    if (c == '+') {
      part += ' ';
    } else if (!inValue) {
      if (c == '=')
        inValue = true;
      else
        name += char(c);
    } else if (c == '&') {
      pairs.emplace_back(std::move(name), std::move(value));
      name.clear();
      value.clear();
      inValue = false;
    } else if (c == '%') {
      if (text.size() - i - 1 < 2)
        break;
      int high = HexValue(static_cast<unsigned char>(text[i + 1]));
      int low = HexValue(static_cast<unsigned char>(text[i + 2]));
      if (high < 0 || low < 0)
        return false;
      i += 2;
      char decoded = char(high * 16 + low);
      if (decoded != '"' && decoded != '\0')
        value += decoded;
    } else {
      value += char(c);
    }
  }
  if (inValue)
    pairs.emplace_back(std::move(name), std::move(value));
  return true;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] - 'A' + 'a') : b[i];
    if (x != y)
      return false;
  }
  return true;
}

const FileLocation& Folder() {
  static const FileLocation folder(
      fuzz::ScratchFolder("site_vars_fuzzer", cRESERVED_SITE_PROFILE).c_str());
  return folder;
}

void CheckLookups(const std::string& input, const ProfileVars& vars, const Pairs& pairs) {
  for (const auto& [name, value] : pairs) {
    if (name.find('\0') != std::string::npos)
      continue;  // C-string lookups cannot name it
    const std::string* first = nullptr;
    for (const auto& pair : pairs)
      if (SameNameIgnoringCase(pair.first, name)) {
        first = &pair.second;
        break;
      }
    const char* got = vars.GetValue(name.c_str());
    fuzz::Check(got != nullptr && first != nullptr && *first == got,
                "site vars: GetValue does not find the first pair of the name", input, name);
    fuzz::Check(vars.HaveValue(name.c_str()), "site vars: HaveValue misses a name", input, name);
    if (value.find('\0') == std::string::npos)
      fuzz::Check(vars.MatchesMultiList(name.c_str(), value.c_str()),
                  "site vars: MatchesMultiList misses a pair", input, name + "=" + value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  const FileLocation file = Folder().Child(U8(cRESERVED_SITE_PROFILE));

  // As new values.
  {
    ProfileVars vars(file);
    vars.NewValues(input.data(), input.size());
    Pairs got = PairsOf(vars);
    fuzz::Check(got.size() == vars.Count(), "site vars: Count differs from the pairs walked", input,
                std::to_string(vars.Count()) + " / " + PairsText(got));
    Pairs want;
    if (Decode(input, want))
      fuzz::CheckEqual(PairsText(want), PairsText(got), "site vars: NewValues decodes otherwise");
    CheckLookups(input, vars, got);
    ProfileVars reloaded(file);
    fuzz::Check(reloaded.Loaded(), "site vars: a saved file does not load", input);
    fuzz::CheckEqual(PairsText(got), PairsText(PairsOf(reloaded)),
                     "site vars: a saved file loads other pairs");
    ProfileVars copy(vars);
    fuzz::CheckEqual(PairsText(got), PairsText(PairsOf(copy)), "site vars: a copy has other pairs");
  }

  // As a variables file.
  {
    std::FILE* f = std::fopen(reinterpret_cast<const char*>(file.LibPath().begin()), "wb");
    if (f == nullptr)
      return 0;
    bool written = std::fwrite(input.data(), 1, input.size(), f) == input.size();
    written = std::fclose(f) == 0 && written;
    if (!written)
      return 0;
    ProfileVars vars(file);
    Pairs got = PairsOf(vars);
    fuzz::Check(got.size() == vars.Count(), "site vars: Count of a loaded file differs", input);
    if (!vars.Loaded()) {
      fuzz::Check(got.empty() && vars.Count() == 0, "site vars: a refused file left pairs", input);
      return 0;
    }
    CheckLookups(input, vars, got);
    vars.Save();
    ProfileVars reloaded(file);
    fuzz::CheckEqual(PairsText(got), PairsText(PairsOf(reloaded)),
                     "site vars: a loaded file saves and loads otherwise");
  }
  return 0;
}
