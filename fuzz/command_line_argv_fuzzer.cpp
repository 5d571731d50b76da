// Command lines of action scripts split into a process's argument vector
// (actions/commands/relevance_substitution.h: ConvertToArgv, GetFirstArgument). The input is
// the line. Checks:
// - nothing escapes; the vector is null exactly when the first argument is empty and no
//   argument was found, and its first entry is GetFirstArgument's text;
// - quoting every argument again (quotes escaped, no backslash in any argument) and
//   splitting the result gives the same arguments.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "actions/commands/relevance_substitution.h"
#include "fuzz/fuzz_support.h"

using namespace orv::commands;
using namespace orv::base;

namespace {

bool CopyToLocal(const UStringRef<UTF8>& in, AutoUString<Local8Bit>& out, const char*) {
  out = MakeUString(UStringRef<Local8Bit>(in.begin(), in.begin() + in.SizeInUnits()));
  return true;
}

UStringRef<UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// Null for no vector; the entries otherwise (each cut at its first NUL, as a C string is).
bool Split(const std::string& line, std::vector<std::string>& out) {
  out.clear();
  char** argv = RelevanceSubstitution::ConvertToArgv(Ref(line));
  if (argv == nullptr)
    return false;
  for (char** a = argv; *a != nullptr; ++a) {
    out.emplace_back(*a);
    std::free(*a);
  }
  std::free(argv);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    RelevanceSubstitution::SetTranscodeFunctions(&CopyToLocal, nullptr, nullptr);
    return true;
  }();
  (void)ready;
  const std::string line = fuzz::Bytes(data, size);
  std::vector<std::string> arguments;
  const bool any = Split(line, arguments);
  fuzz::Check(!any || !arguments.empty(), "argv: an empty vector instead of null", line);

  AutoUString<UTF8> first;
  RelevanceSubstitution::GetFirstArgument(first, Ref(line));
  const std::string firstText(reinterpret_cast<const char*>(first.Ref().begin()),
                              first.SizeInUnits());
  if (any && firstText.find('\0') == std::string::npos)
    fuzz::CheckEqual(arguments[0], firstText, "argv: the first argument differs");
  if (!any)
    fuzz::CheckEqual("", firstText, "argv: a first argument without a vector");

  if (!any || line.find('\\') != std::string::npos || line.find('\0') != std::string::npos)
    return 0;
  std::string quoted;
  for (const std::string& a : arguments) {
    quoted += " \"";
    for (char c : a) {
      if (c == '"')
        quoted += "\\\"";
      else
        quoted += c;
    }
    quoted += "\" ";
  }
  std::vector<std::string> again;
  fuzz::Check(Split(quoted, again), "argv: the quoted arguments split to nothing", line, quoted);
  fuzz::Check(again == arguments, "argv: the quoted arguments split otherwise", line, quoted);
  return 0;
}
