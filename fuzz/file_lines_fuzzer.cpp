// The whole-line reader of file text (inspectors/files/line_reader.h) and the lines built
// on it (inspectors/files/file_line.h), over any bytes in one of several encodings.
//
// Checks, for the input (its first byte picks the encoding and strict or tolerant reading;
// the rest is the file):
// - the lines read through a 2048-byte buffer and through the smallest buffers the
//   encodings allow are the same in strict reading: same texts, same byte ranges, same
//   failure;
// - the byte ranges follow each other without a gap from offset 0 to the end of the file
//   (less a byte-order mark), and only the last line may lack its ending;
// - "next line" of each line is the line after it; line n by number is the n-th line.
// The file goes to a scratch folder made once per process and removed at a normal exit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/file_location.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/files/file_line.h"
#include "inspectors/files/line_reader.h"

using namespace orv::file_inspectors;
using namespace orv::base;
using namespace orv::files;

namespace {

const char* const kEncodings[] = {"UTF-8", "ISO-8859-1", "UTF-16LE", "UTF-16BE", "Shift_JIS"};

struct Line {
  std::string text;
  uint64_t start;
  uint64_t end;
  bool ended;
};

std::string Describe(const std::vector<Line>& lines, const std::string& failure) {
  std::string s;
  for (const Line& l : lines)
    s += "[" + l.text + "]" + std::to_string(l.start) + "-" + std::to_string(l.end) +
         (l.ended ? "" : "~") + " ";
  return s + failure;
}

std::vector<Line> Read(const FileReadingPath& path, const IANANamedTextEncoding& encoding,
                       bool tolerant, size_t bufferSize, std::string& failure) {
  std::vector<Line> lines;
  std::unique_ptr<unsigned char[]> area(new unsigned char[bufferSize]);
  try {
    LineReader reader(Data(area.get(), bufferSize), path, 0, encoding, tolerant);
    while (reader.Read(LineReader::WithoutEnding)) {
      const AutoUString<UTF8>& text = reader.Text();
      lines.push_back({std::string(text.begin(), text.begin() + text.SizeInUnits()), reader.Start(),
                       reader.End(), reader.HadEnding()});
    }
  } catch (const std::exception& e) {
    failure = fuzz::Kind(e);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 20000)
    return 0;
  const std::string& folder = fuzz::ScratchFolder("file_lines_fuzzer", "text");
  std::string name = folder + "/text";
  {
    std::FILE* out = std::fopen(name.c_str(), "wb");
    fuzz::Check(out != nullptr, "scratch file");
    std::fwrite(data + 1, 1, size - 1, out);
    std::fclose(out);
  }
  IANANamedTextEncoding encoding(kEncodings[(data[0] >> 1) % 5]);
  bool tolerant = (data[0] & 1) != 0;
  FileLocation location(
      UStringRef<UTF8>(reinterpret_cast<const unsigned char*>(name.data()),
                       reinterpret_cast<const unsigned char*>(name.data()) + name.size()));
  // The encoding travels with the location, as for a file named with an "encoding".
  location.SetNameEncoding(NullOr<IANANamedTextEncoding>(encoding));
  FileReadingPath path(location, false);

  std::string failure;
  std::vector<Line> lines = Read(path, encoding, tolerant, 2048, failure);
  std::string smallFailure;
  std::vector<Line> small = Read(path, encoding, tolerant, 8, smallFailure);
  // A buffer that holds no whole character may fail where the large one did not; and
  // tolerant reading substitutes invalid bytes piece by piece, so its pieces may differ.
  if (!tolerant && smallFailure != "!ExpectedFileEncodingMismatch")
    fuzz::CheckEqual(Describe(lines, failure), Describe(small, smallFailure),
                     "2048-byte and 8-byte buffers");
  if (!failure.empty())
    return 0;

  uint64_t at = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    fuzz::Check(lines[i].start == at, "ranges follow each other", Describe(lines, ""));
    fuzz::Check(lines[i].end > lines[i].start, "no empty range", Describe(lines, ""));
    fuzz::Check(lines[i].ended || i + 1 == lines.size(), "only the last line lacks an ending",
                Describe(lines, ""));
    at = lines[i].end;
  }
  fuzz::Check(at <= size - 1 && size - 1 - at <= 4, "the lines cover the file after its mark",
              std::to_string(at), std::to_string(size - 1));

  try {
    for (size_t i = 0; i < lines.size() && i < 20; ++i) {
      file_line numbered = NumberedLine(i + 1, location, false, tolerant);
      fuzz::Check(numbered.ByteStart() == lines[i].start && numbered.ByteEnd() == lines[i].end,
                  "line by number", Describe(lines, ""));
      bool hasNext = true;
      try {
        file_line next = NextLine(numbered, tolerant);
        fuzz::Check(i + 1 < lines.size() && next.ByteStart() == lines[i + 1].start, "next line",
                    Describe(lines, ""));
      } catch (const NoSuchObject&) {
        hasNext = false;
      }
      fuzz::Check(hasNext == (i + 1 < lines.size()), "next line exists", Describe(lines, ""));
    }
  } catch (const NoSuchObject&) {
    fuzz::Fail("a line by number is missing", Describe(lines, ""), "");
  }
  return 0;
}
