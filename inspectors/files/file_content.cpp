#include "inspectors/files/file_content.h"

#include <algorithm>
#include <memory>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/icu_text.h"
#include "foundation/files/line_loop.h"
#include "foundation/files/open_file.h"
#include "inspectors/files/line_reader.h"
#include "relevance/engine/evaluation_interface.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr size_t kBufferSize = 0x8000;
constexpr size_t kStreamChunk = 4096;

}  // namespace

bool ContentContains(const FileLocation& location, LetterCase letterCase, bool locked,
                     const inspector_string& needle) {
  UStringRef<UTF8> wanted = needle.Ref();
  size_t n = wanted.SizeInUnits();
  if (n == 0)
    return true;
  if (n > kLongestContentNeedle)
    throw NoSuchObject();
  SizedAutoArray<unsigned char> area = CreateArray<unsigned char>(kBufferSize);
  FileReadingPath path(location, locked);
  FileLineLoop loop(Data(area.Start(), area.End()), path, 0, TextEncodingOf(location), false);
  std::unique_ptr<CaseMap> caseMap;
  if (letterCase != LetterCase::AsIs)
    caseMap = std::make_unique<CaseMap>();
  // The end of the previous piece of the same line: a match may begin there.
  AutoUString<UTF8> carried;
  for (; !loop.Finished(); ++loop) {
    AutoUString<UTF8> piece = loop.TextWithEnding<UTF8>();
    if (letterCase == LetterCase::Lower)
      piece = caseMap->ToLower(piece.Ref());
    else if (letterCase == LetterCase::Upper)
      piece = caseMap->ToUpper(piece.Ref());
    AutoUString<UTF8> searched = std::move(carried);
    searched += piece.Ref();
    if (HoldsRun(searched.Ref(), wanted))
      return true;
    carried = AutoUString<UTF8>();
    bool lineGoesOn = loop.CurrentEnding().begin() == loop.CurrentEnding().end();
    if (lineGoesOn) {
      UStringRef<UTF8> all = searched.Ref();
      size_t keep = std::min(all.SizeInUnits(), n - 1);
      carried += UStringRef<UTF8>(all.begin() + (all.SizeInUnits() - keep),
                                  all.begin() + all.SizeInUnits());
    }
    Check_For_Inspector_Interruption();
  }
  return false;
}

int64_t ByteAt(const FileLocation& location, uint64_t index, uint64_t size) {
  FileReadingPath path;
  try {
    path.OpenExisting(location, false);
    if (index < size && !path.IsStream()) {
      FileReader reader(path, index);
      unsigned char byte = 0;
      reader >> Data(&byte, 1);
      return byte;
    }
    // Past the recorded size only a file whose length the system cannot tell may hold
    // the byte.
    path.Length();
  } catch (const std::exception&) {
    throw NoSuchObject();
  }
  if (!path.IsStream())
    throw NoSuchObject();
  // The generators behind some such files answer only reads from their start (a read at a
  // later position gives nothing), so the file is read up to the byte.
  unsigned char area[kStreamChunk];
  FileReadingLoop loop{Data(area, sizeof area)};
  uint64_t at = 0;
  for (bool started = false;;) {
    try {
      if (started)
        ++loop;
      else
        loop.Start(path, 0);
      started = true;
    } catch (const std::exception&) {
      throw NoSuchObject();
    }
    if (loop.Done())
      throw NoSuchObject();
    const ConstData chunk = loop.Chunk();
    if (index - at < chunk.Length())
      return chunk.Start()[index - at];
    at += chunk.Length();
    Check_For_Inspector_Interruption();
  }
}

}  // namespace orv::file_inspectors
