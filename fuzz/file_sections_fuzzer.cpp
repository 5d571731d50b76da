// The readers of INI-style files (inspectors/files/file_section.h) and of file variables
// (inspectors/files/file_variables.h), over any bytes.
//
// The input is a name (up to its first line feed) and the file (the rest). Checks:
// - a key's value never holds ";" and has no blank at either end;
// - a key of a section is also a key line found by scanning the section's body alone (the
//   body's offsets count from the end of the file's byte-order mark, and the body alone
//   keeps the mark, so it is read in the same encoding);
// - the section's body lies inside the file;
// - every variable has the shape "{section}.{name}={value}" with a non-empty name, and the
//   section part, when there is one, is bracketed;
// - nothing raises but NoSuchObject and, for bytes that are not text, CharacterSetResult.
// The file goes to a scratch folder made once per process and removed at a normal exit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/file_location.h"
#include "foundation/files/text_file.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/files/file_section.h"
#include "inspectors/files/file_variables.h"
#include "foundation/charsets/character_set.h"

using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace {

inspector_string StringOf(const std::string& s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  return inspector_string(MakeUString(UStringRef<UTF8>(p, p + s.size())));
}

std::string Text(const inspector_string& s) {
  return std::string(s.Begin(), s.End());
}

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void CheckValue(const std::string& value) {
  fuzz::Check(value.find(';') == std::string::npos, "no ';' in a value", value);
  fuzz::Check(value.empty() || (!Blank(value.front()) && !Blank(value.back())),
              "a value is trimmed", value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 20000)
    return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* newline = static_cast<const char*>(std::memchr(bytes, '\n', size));
  std::string name = newline != nullptr ? std::string(bytes, newline) : std::string();
  std::string body =
      newline != nullptr ? std::string(newline + 1, bytes + size) : std::string(bytes, size);
  const std::string& folder = fuzz::ScratchFolder("file_sections_fuzzer", "ini");
  std::string path = folder + "/ini";
  {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    fuzz::Check(out != nullptr, "scratch file");
    std::fwrite(body.data(), 1, body.size(), out);
    std::fclose(out);
  }
  FileLocation location(
      UStringRef<UTF8>(reinterpret_cast<const unsigned char*>(path.data()),
                       reinterpret_cast<const unsigned char*>(path.data()) + path.size()));
  inspector_string key = StringOf(name);
  try {
    CheckValue(Text(KeyOfFile(key, location)));
  } catch (const NoSuchObject&) {
  } catch (const CharacterSetResult&) {
  }
  try {
    file_section section = SectionOfFile(key, location);
    fuzz::Check(section.BodyStart() <= section.BodyEnd() && section.BodyEnd() <= body.size(),
                "the body lies in the file", std::to_string(section.BodyEnd()),
                std::to_string(body.size()));
    try {
      std::string value = Text(KeyOfSection(key, section));
      CheckValue(value);
      // The same key line is found when the body is all there is.
      UStringRef<IANANamedTextEncoding> afterMark =
          BomEater(ConstData(reinterpret_cast<const unsigned char*>(body.data()), body.size()),
                   GetLocalEncoding());
      size_t mark = size_t(afterMark.begin() - reinterpret_cast<const unsigned char*>(body.data()));
      std::string inner =
          body.substr(0, mark) +
          body.substr(mark + section.BodyStart(), section.BodyEnd() - section.BodyStart());
      std::FILE* out = std::fopen(path.c_str(), "wb");
      fuzz::Check(out != nullptr, "scratch file");
      std::fwrite(inner.data(), 1, inner.size(), out);
      std::fclose(out);
      fuzz::CheckEqual(Text(KeyOfFile(key, location)), value, "key of the body alone");
    } catch (const NoSuchObject&) {
    }
  } catch (const NoSuchObject&) {
  } catch (const CharacterSetResult&) {
  }

  {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    fuzz::Check(out != nullptr, "scratch file");
    std::fwrite(body.data(), 1, body.size(), out);
    std::fclose(out);
  }
  variable_iterator variables;
  try {
    for (std::string v = Text(variables.First(location, body.size()));;
         v = Text(variables.Next())) {
      // The section is empty or runs from "[" to its first "]".
      size_t dot = v[0] == '[' ? v.find(']') + 1 : 0;
      fuzz::Check(dot != 0 || v[0] == '.', "an empty or bracketed section", v);
      fuzz::Check(dot < v.size() && v[dot] == '.', "a variable has its dot", v);
      size_t equals = v.find('=', dot + 1);
      fuzz::Check(equals != std::string::npos && equals > dot + 1, "a named variable", v);
    }
  } catch (const NoSuchObject&) {
  }
  return 0;
}
