#pragma once

// Character helpers shared by the XML writers and the reader: UTF-8 sequences, the code
// points XML 1.0 allows, and numeric character references.

#include <cstddef>
#include <cstdint>
#include <string>

namespace orv::xml {

namespace xml_characters {

// The length of the well-formed UTF-8 sequence at p (1 to 4, shortest form, no surrogate,
// at most U+10FFFF), with its code point; 0 when the bytes there are not one.
std::size_t DecodeUTF8(const uint8_t* p, const uint8_t* end, uint32_t& codePoint);

// Appends the UTF-8 bytes of a code point that IsXMLCharacter allows.
void AppendUTF8(uint32_t codePoint, std::string& out);

// TAB, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF.
bool IsXMLCharacter(uint32_t codePoint);

// "&#x", the lower-case hexadecimal digits of the code point, ";".
std::string HexReference(uint32_t codePoint);

// The UTF-8 bytes of U+FFFD, which stands for what XML cannot hold.
inline constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

}  // namespace xml_characters

}  // namespace orv::xml
