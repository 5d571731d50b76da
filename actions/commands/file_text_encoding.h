#pragma once

// The bytes of a line that a script command writes, in the file encoding of written files.
//
// UTF-8 (no encoding named, or "utf-8") is copied, with the UTF-8 mark first only when an
// encoding was named and a mark is wanted. Any other encoding is transcoded from UTF-8; the
// mark the transcoder puts before UTF-16 and UTF-32 text stays only when a mark is wanted.
// substituteInvalid: characters the encoding lacks become its substitute instead of failing.
// False when the text cannot be transcoded; an encoding the character sets cannot open
// throws their error.

#include <string>

#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/ustring.h"

namespace orv::commands {

bool EncodeFileText(const base::UStringRef<base::UTF8>& text,
                    const base::IANANamedTextEncoding& encoding, bool specified, bool wantMark,
                    bool substituteInvalid, std::string& out);

}  // namespace orv::commands
