#pragma once

// The relevance type "encoding": a text encoding named by its IANA name, as in the
// expression encoding "ISO-8859-1". The file inspectors take an encoding value wherever a
// file's text, lines or names are read in an encoding other than the local one.
//
// Vocabulary (registered in encoding_registration.cpp, library orv_inspectors_encoding):
//   type      "encoding"                                   one `encoding`, 64 bytes
//   property  encoding <string> / encodings <string> of the world: the encoding named by the
//             string
//
// The name is taken exactly as written: no validation, no case folding, no alias mapping
// ("UTF-8" and "utf-8" are two different values). Whether a converter knows the name is
// found out only when the value is used. A name beyond 48 bytes raises
// ConstDataCapacityExceeded from the property.
//
// Values are immutable and may be copied to any thread.
//
// Example:
//   encoding e = EncodingOfWorld(AsInspectorString(U8("ISO-8859-1")));
//   e.Encoding().Name();    // "ISO-8859-1"

#include "foundation/base/text/named_encoding.h"
#include "relevance/engine/inspector_string.h"

namespace orv::encoding {

class encoding {
 public:
  // The process's local encoding.
  encoding();
  // The string's bytes as the name; ConstDataCapacityExceeded beyond 48 bytes.
  explicit encoding(const relevance_engine::inspector_string& name);
  explicit encoding(const base::IANANamedTextEncoding& e) : encoding_(e) {}

  const base::IANANamedTextEncoding& Encoding() const { return encoding_; }

  static const char* TypeName() { return "encoding"; }

 private:
  base::IANANamedTextEncoding encoding_;
};

static_assert(sizeof(encoding) == 64, "the registered value size of \"encoding\"");

encoding EncodingOfWorld(const relevance_engine::inspector_string& name);

}  // namespace orv::encoding
