#pragma once

// Selecting one value inside a JSON tree (foundation/files/json_value.h) with a short path.
//
// A path starts at the root "$" and goes down through object keys and array indices:
//   $            the root ("$." too)
//   $.a.b        plain keys: the text up to the next "." or "[", taken literally (blanks
//                included, no escapes); the "." right after "$" is optional ($a is $.a)
//   $['b c']     a quoted key: an escaped apostrophe (\') stands for an apostrophe, and the
//                rest is read as the body of a JSON string (\n, \\, \u00e9 ...)
//   $[2]         an index from 0, an unsigned 32-bit decimal number; blanks before it are
//                skipped, and anything between it and the "]" is ignored
// After a bracket comes ".", "[", a plain key directly, or the end. The first "]" after a
// "[" always ends the bracket, even inside a quoted key: in $['a]b'] the key a]b is looked
// up and then the plain key b'].
//
// Failures (no partial result):
//   InvalidJSONPath   an empty path, no leading "$", a "." with nothing after it, a bracket
//                     without "]", an unterminated quoted key, a missing key, an index not
//                     below the array's length
//   JSONTypeMismatch  a key step on a value that is not an object, an index step on one
//                     that is not an array
//   NotANumeral, NumeralTooLarge   an index that is not digits, or is above 4294967295
//   InvalidJSON       a quoted key that is not a JSON string body (a raw quotation mark)
//
// Results share the nodes of the tree (nothing is copied). Queries only read the tree, so
// several threads may query one finished tree at once. The walk is a loop: a long path
// takes no more stack than a short one.
//
// Example:
//   SharingPtr<JSONValue> root = ParseJSONToTree(U8("{\"a\":{\"b c\":[10,{\"d\":true}]}}"));
//   ParseJSONPath(U8("$.a['b c'][1].d"), root);   // the JSONBool true
//   ParseJSONPath(U8("$.a['b c'][2]"), root);     // InvalidJSONPath

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/sharing.h"
#include "foundation/files/json_value.h"

namespace orv::files {

class InvalidJSONPath : public base::DebuggableException {};

base::SharingPtr<JSONValue> ParseJSONPath(const base::UStringRef<base::UTF8>& path,
                                          base::SharingPtr<JSONValue> root);

// The member of an object under the key's text; JSONTypeMismatch when value is not an
// object, InvalidJSONPath when the key is missing.
base::SharingPtr<JSONValue> FindJSONFromKey(const JSONString& key,
                                            base::SharingPtr<JSONValue> value);
// The element at index (from 0); JSONTypeMismatch when value is not an array,
// InvalidJSONPath when index is not below its length.
base::SharingPtr<JSONValue> FindJSONFromArrayIndex(unsigned long index,
                                                   base::SharingPtr<JSONValue> value);

}  // namespace orv::files
