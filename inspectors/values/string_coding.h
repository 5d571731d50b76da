#pragma once
// Base64 and percent coding of relevance strings.
//
//   Base64Encoded(s)         s's text in the local encoding (a character it lacks becomes
//                            "?"), as padded Base64 of the standard alphabet
//   Base64Decoded(s)         the Base64 characters of s decoded (every other byte skipped,
//                            left-over bits dropped), read in the local encoding
//   PercentEncoded(s)        s's text in the content-exchange (zqf) encoding; the bytes
//                            0x20 to 0x7E stay, except "%", every other one is written "%xx"
//   PercentDecoded(s)        "%xx" escapes (either case) decoded and read in the zqf
//                            encoding; whatever cannot be decoded (a non-ASCII byte in s, a
//                            result the zqf encoding does not read) gives s unchanged.
//                            Malformed and unfinished escapes stay as written; "+" is plain.
//   PercentEncodedBinary(b)  the bytes, every one but the RFC 3986 unreserved written "%xx"
// Escapes are written with lower-case digits. Results are not normalised.
//
// Failures: CharacterSetResult when a text cannot be converted: Base64Encoded for text that
// is not well formed, Base64Decoded for bytes that are not well formed in the local
// encoding, PercentEncoded for a character the zqf encoding lacks. None is a missing value.
//
// Threads: pure functions; the encodings are read, never changed.
//
// Example:
//   PercentEncoded("a b%c")     // "a b%25c"
//   PercentDecoded("%41%4a")    // "AJ"
//   Base64Decoded("YQ")         // "a"

#include "relevance/engine/inspector_string.h"
#include "relevance/types/binary_string.h"

namespace orv::values {

relevance_engine::inspector_string Base64Encoded(const relevance_engine::inspector_string& s);
relevance_engine::inspector_string Base64Decoded(const relevance_engine::inspector_string& s);
relevance_engine::inspector_string PercentEncoded(const relevance_engine::inspector_string& s);
relevance_engine::inspector_string PercentDecoded(const relevance_engine::inspector_string& s);
relevance_engine::inspector_string PercentEncodedBinary(const types::binary_string& b);

}  // namespace orv::values
