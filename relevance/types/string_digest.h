#pragma once

// Digests of strings: the message digest of a string's UTF-8 bytes, exactly as the string
// holds them (no terminator, no change of case or normalisation), as a string of lower-case
// hexadecimal digits, two per byte, high digit first: 32 characters for MD5, 40 for SHA-1,
// 56, 64, 96 and 128 for SHA-224, SHA-256, SHA-384 and SHA-512.
//
// The digest is made by the crypto area of the thread's current context
// (relevance/types/crypto_inspector_context.h). Failures: NoInspectorContext without that
// area; with the crypto library in FIPS mode MD5 raises InvalidHashFipsAlgorithm ("Hash
// algorithm not available in fips mode"); an interruption of a long digest passes through.
//
// Vocabulary (string_digest_registration.cpp), each a property of "string" giving "string":
// "md5", "sha1", "sha2_224", "sha2_256", "sha2_384", "sha2_512", and "sha224", "sha256",
// "sha384", "sha512", the same four digests under their short names.
//
// Example:
//   StringSHA256(AsInspectorString(U8("abc")));   // "ba7816bf8f01cfea4141..."

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::types {

relevance_engine::inspector_string StringMD5(const relevance_engine::inspector_string& s);
relevance_engine::inspector_string StringSHA1(const relevance_engine::inspector_string& s);
relevance_engine::inspector_string StringSHA224(const relevance_engine::inspector_string& s);
relevance_engine::inspector_string StringSHA256(const relevance_engine::inspector_string& s);
relevance_engine::inspector_string StringSHA384(const relevance_engine::inspector_string& s);
relevance_engine::inspector_string StringSHA512(const relevance_engine::inspector_string& s);

}  // namespace orv::types
