// POSIX regular expressions (foundation/base_services/regex.h): the input is a pattern in UTF-8,
// compiled as an extended and as a basic expression for a content encoding of each form
// (UTF-8, single-byte ISO-8859-1, double-byte windows-932) and, when it compiles, matched
// against the pattern's own text.
//
// Checks:
// - compiling either succeeds or refuses with RegComp_Failed or the conversion's
//   CharacterSetResult; nothing else escapes;
// - compiling stays within libFuzzer's memory and time limits: regcomp copies repeated
//   expressions, and patterns whose copies would grow out of bounds ("e++", "(e+)+" nested,
//   "(e{1000}){1000}") are refused before it sees them;
// - matching a compiled expression against a short subject succeeds or finds nothing.
#include <cstddef>
#include <cstdint>
#include <clocale>
#include <string>

#include <regex.h>

#include "foundation/base_services/regex.h"
#include "fuzz/fuzz_support.h"
#include "foundation/charsets/encoding_startup.h"
#include "foundation/base/text/icu_result.h"

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::charsets;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The process's locale does not matter to the matcher; the tests run in C.UTF-8.
  std::setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const UStringRef<UTF8> pattern(data, data + size);
  const std::string subject(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
  for (const char* encoding : {"ISO-8859-1", "windows-932", "UTF-8"}) {
    InitializeEncoding(encoding, false);
    for (int flags : {REG_EXTENDED, 0}) {
      AutoRegex re;
      try {
        re = RegComp(pattern, flags);
      } catch (const RegComp_Failed&) {
        continue;
      } catch (const CharacterSetResult&) {
        continue;
      }
      try {
        RegExec(re, subject.c_str(), 0, 0, nullptr);
      } catch (const RegExec_Failed&) {
        // REG_ESPACE for a pattern regexec cannot hold is a result, not a fault.
      }
    }
  }
  return 0;
}
