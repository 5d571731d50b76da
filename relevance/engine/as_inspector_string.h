#pragma once
// AsInspectorString: outside UTF-8 text made into a relevance "string" value.
//
// The text is put into Unicode Normalisation Form C (ICU, foundation/base/text/icu_text.h), the one
// place the engine normalises: a string built here compares equal to any other string
// built from a canonically equivalent text, while strings made by "&" or the case casts
// are kept as they come. Pure ASCII text is already in NFC and skips ICU.
//
// Failures: InvalidTextEncoding for bytes that are not well-formed UTF-8; no value is made.
//
// Example:
//   inspector_string s = AsInspectorString(U8("e\xcc\x81"));   // "é", one character

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"
#include "relevance/engine/inspector_string.h"

namespace orv::relevance_engine {

inspector_string AsInspectorString(const base::UStringRef<base::UTF8>& text);
inspector_string AsInspectorString(base::ConstData bytes);

}  // namespace orv::relevance_engine
