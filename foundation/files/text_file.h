#pragma once

// Whole text files: reading a file into text or bytes and writing bytes or text in one call,
// the byte-order-mark rule, and the IANA names of the Unicode encoding types.
//
//   BomEater(data, encoding)          the data after a byte-order mark, in the mark's
//                                     encoding; without a mark all the data in `encoding`
//   ReadFileIntoUString(location, e)  the whole file, mark removed, as UTF-8
//   ReadFileIntoString(location, e)   the same text in the local 8-bit encoding
//   ReadFileIntoRawString(location)   every byte, unchanged
//   WriteConstDataToFile(data, loc)   creates or empties the file and writes the bytes
//   Write{String,UString,LString,NString}ToFile
//                                     the same for a std::string, UTF-8, local 8-bit and
//                                     named-encoding text; to a location or an open path
//   IANAEncodingName<UTF8|UTF16|UTF32>()
//                                     "UTF-8", and "UTF-16LE"/"UTF-16BE", "UTF-32LE"/
//                                     "UTF-32BE" by the host's byte order
//
// Byte-order marks are tested in this order, the first match winning: EF BB BF (UTF-8),
// FF FE 00 00 (UTF-32LE), 00 00 FE FF (UTF-32BE), FF FE (UTF-16LE), FE FF (UTF-16BE). A mark
// overrides the encoding the caller asked for, whatever it was, so a file reads the same
// whole (here) or line by line (foundation/files/line_loop.h).
//
// Contracts:
// - The readers go through one 65568-byte buffer, never one of the file's size.
// - ReadFileIntoUString never fails on content: characters that do not convert and
//   ill-formed sequences become the converter's substitution character (U+FFFD), also in a
//   file read as UTF-8. It fails with the file errors of foundation/files/open_file.h for a file
//   that cannot be opened or read, and with the converter's ICUResult for an encoding name no
//   converter knows. ReadFileIntoString also fails as the UTF-8 to local conversion does.
// - The writers write the text's bytes exactly as held: no mark, no conversion. The
//   location forms open the file with OpenNewFileOrAsNewFile (made when missing, emptied
//   when there; a final symbolic link is refused). The path forms write at offset 0 and
//   close the path on every way out, also when writing fails.
// - No retries; nothing is caught except the end of a stream (a device without a length),
//   which ends the reading.
//
// Threads: no shared state; any thread may call.
//
// Example:
//   WriteUStringToFile(U8("caf\xc3\xa9\n"), location);
//   AutoUString<UTF8> text = ReadFileIntoUString(location, IANANamedTextEncoding("UTF-8"));
//   unsigned char marked[] = {0xFF, 0xFE, 'a', 0};
//   UStringRef<IANANamedTextEncoding> t = BomEater(ConstData(marked, 4), GetLocalEncoding());
//   t.Encoding().Name();                                    // "UTF-16LE", 2 bytes

#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::files {

// The view of data after its byte-order mark, labelled with the mark's encoding, or of all
// the data labelled with `encoding`. Only the bytes present are examined. The view points
// into data and must not outlive it.
base::UStringRef<base::IANANamedTextEncoding> BomEater(base::ConstData data,
                                                       const base::IANANamedTextEncoding& encoding);

base::AutoUString<base::UTF8> ReadFileIntoUString(
    const FileLocation& location,
    const base::IANANamedTextEncoding& encoding = charsets::GetLocalEncoding());
std::string ReadFileIntoString(
    const FileLocation& location,
    const base::IANANamedTextEncoding& encoding = charsets::GetLocalEncoding());
std::string ReadFileIntoRawString(const FileLocation& location);

void WriteConstDataToFilePath(base::ConstData data, FileWritingPath& path);
void WriteConstDataToFile(base::ConstData data, const FileLocation& location);

void WriteStringToFile(const std::string& text, FileWritingPath& path);
void WriteStringToFile(const std::string& text, const FileLocation& location);
void WriteUStringToFile(const base::UStringRef<base::UTF8>& text, FileWritingPath& path);
void WriteUStringToFile(const base::UStringRef<base::UTF8>& text, const FileLocation& location);
void WriteLStringToFile(const base::UStringRef<base::Local8Bit>& text, FileWritingPath& path);
void WriteLStringToFile(const base::UStringRef<base::Local8Bit>& text,
                        const FileLocation& location);
void WriteNStringToFile(const base::UStringRef<base::IANANamedTextEncoding>& text,
                        FileWritingPath& path);
void WriteNStringToFile(const base::UStringRef<base::IANANamedTextEncoding>& text,
                        const FileLocation& location);

// The IANA name of an encoding type; defined for UTF8, UTF16 and UTF32 only.
template <class E>
base::IANANamedTextEncoding IANAEncodingName();
template <>
base::IANANamedTextEncoding IANAEncodingName<base::UTF8>();
template <>
base::IANANamedTextEncoding IANAEncodingName<base::UTF16>();
template <>
base::IANANamedTextEncoding IANAEncodingName<base::UTF32>();

}  // namespace orv::files
