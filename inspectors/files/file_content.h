#pragma once
// The bytes of a file as the relevance sees them without reading them up front: the search
// of "contains" over a file's text, and the byte at a position.
//
// ContentContains(location, letterCase, locked, needle): whether a line of the file holds
// the needle's UTF-8 bytes as one run. Each line is taken with its line ending, in UTF-8,
// mapped to lower or upper case first when asked (the needle is used as given). A match
// never spans two lines, but it may span the pieces in which the reader takes an
// over-long line: the last bytes of a piece are searched again with the next one. The
// empty needle is found without opening the file; a needle of more than 32,768 bytes is
// refused with NoSuchObject. The file is read once through a 32,768-byte buffer and only
// as far as the first match; the interruption check runs between pieces. Reading is
// strict: CharacterSetResult (or ExpectedFileEncodingMismatch) for text that is not valid
// in the file's encoding, and the file errors, pass through.
//
// ByteAt(location, index, size): the byte at index (from 0) of a file of the given size;
// NoSuchObject past the end and for every failure of the reading. A file whose length the
// system cannot tell (a stream, foundation/files/open_file.h; its recorded size says nothing) is
// read from its start up to the byte, whatever its size, with the interruption check between
// blocks.
//
// Example:
//   ContentContains(location, LetterCase::Lower, false, AsInspectorString(U8("abc")));

#include <cstdint>

#include "foundation/files/file_location.h"
#include "relevance/engine/inspector_string.h"

namespace orv::file_inspectors {

enum class LetterCase : int32_t { AsIs = 0, Lower = 1, Upper = 2 };

inline constexpr uint64_t kLongestContentNeedle = 0x8000;

bool ContentContains(const files::FileLocation& location, LetterCase letterCase, bool locked,
                     const relevance_engine::inspector_string& needle);
int64_t ByteAt(const files::FileLocation& location, uint64_t index, uint64_t size);

}  // namespace orv::file_inspectors
