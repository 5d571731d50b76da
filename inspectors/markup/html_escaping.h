#pragma once
// The two text functions by which plain text and markup turn into each other.
//
//   EscapedHTML(s)    s made safe to place in markup, in element content and in a quoted
//                     attribute value alike: '"' -> "&quot;", '<' -> "&lt;", '>' -> "&gt;",
//                     '&' -> "&amp;" unless the next byte is '#' (so numeric character
//                     references already in the text survive). The apostrophe and control
//                     characters stay. Not idempotent for named references: "&amp;" gives
//                     "&amp;amp;", while "&#38;" stays.
//   HTMLUnescaped(s)  the character references of s turned back into characters: only
//                     "&amp;", "&lt;", "&gt;" and "&quot;" (case-sensitive) and the numeric
//                     references "&#" digits ";" (decimal) and "&#" hexadecimal digits "H;".
//                     The form with an "x" ("&#x41;") and a lower-case "h" ("&#41h;") stay
//                     as they are. A reference to a surrogate (55296 to 57343) or to 1114112
//                     or more raises InvalidTextEncoding; every other malformed reference
//                     stays as plain text. A replacement is never examined again:
//                     "&amp;lt;" gives "&lt;".
//
// Both work on UTF-8 bytes (no byte of a multi-byte character is below 128) and return the
// input string itself, sharing its text, when there is nothing to do.
//
// Example:
//   EscapedHTML(s("<c> & d"));        // "&lt;c&gt; &amp; d"
//   HTMLUnescaped(s("&#65;&#42H;"));  // "AB"

#include "relevance/engine/inspector_string.h"

namespace orv::markup {

relevance_engine::inspector_string EscapedHTML(const relevance_engine::inspector_string& text);
relevance_engine::inspector_string HTMLUnescaped(const relevance_engine::inspector_string& text);

// A fresh string over the given UTF-8 bytes, with its characters counted (no normalisation:
// markup is kept byte for byte).
relevance_engine::inspector_string MarkupString(const unsigned char* begin,
                                                const unsigned char* end);

}  // namespace orv::markup
