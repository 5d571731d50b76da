#pragma once

// XMLWriterPL: the second XML writer of the system, for the files exchanged with other
// local programs. Unlike XMLWriter (foundation/xml/xml_writer.h) it writes into a LineReceiver,
// signalling each line break as such so that the receiver chooses its bytes; it writes each
// start tag whole, with its attributes, in one call; and it can check element and
// attribute names.
//
// Layout (XMLFormatStyle, as XMLWriter's): TabIndented puts a line break and one TAB per
// open element before every start tag (the root's included, so the root starts on the line
// after the declaration) and before an end tag that follows another end tag;
// NewlineSeparated the same breaks without TABs; Unformatted none. Text after an end tag
// starts on a new line (no TABs). A line break is a ReceiveLineBreak with an empty range;
// a LF inside text or a comment is signalled the same way, so Receive never sees one.
//
// Escaping, so that any XML reader reads back the same characters:
//   text        "&" "&amp;", "<" "&lt;", ">" "&gt;", CR "&#xd;"; each whole UTF-8 character
//               of U+0080 or above as one hexadecimal reference ("&#xe9;" for C3 A9), so
//               the character data is pure ASCII; a byte that begins no well-formed UTF-8
//               character, and an ASCII control other than TAB, LF and CR, as "&#xfffd;"
//   attributes  "<", "&", the double quote, ">" as entities; TAB, LF, CR as "&#x9;",
//               "&#xa;", "&#xd;" (readers would turn them into spaces); well-formed UTF-8
//               copied; other bytes and the refused controls as U+FFFD
// SimpleXMLParserPL (foundation/xml/simple_xml_parser.h) reads every reference back into the
// character's UTF-8 bytes.
//
// Names: while checkNames is true (after construction), BeginElement refuses an invalid
// element name with InvalidXMLElementName and then the first invalid attribute name with
// InvalidXMLAttributeName, before anything of the tag is written (the state is unchanged).
// A valid name is well-formed UTF-8 and not empty; its first character is an ASCII letter,
// "_", ":" or a letter of U+00C0-U+00D6, U+00D8-U+00F6, U+00F8 and above as XML 1.0 lists
// them; every further character one of those, an ASCII digit, ".", "-", U+00B7 or a
// combining mark. (Whole characters are tested: a test of single bytes would refuse every
// non-ASCII letter.)
//
// Failures: the two name errors; exceptions of the receiver pass through. EndElement with
// no open element writes nothing.
//
// Lifetimes and threads: the receiver is borrowed and must outlive the writer. One writer
// serves one document on one thread. m_emptyAttributeList is only read after static
// initialisation.
//
// Example:
//   XMLWriterPL writer(lines, XMLWriterPL::TabIndented);
//   writer.BeginDocument(U8("R"), U8("UTF-8"));
//   writer.WriteString(U8("a&b"));
//   XMLAttributeListPL attributes;
//   attributes.Append({CopiedUString<UTF8>(U8("k")), CopiedUString<UTF8>(U8("1"))});
//   writer.BeginElement(U8("C"), attributes).EndElement();
//   writer.EndDocument();
//   // <?xml version="1.0" encoding="UTF-8"?>
//   // <R>a&amp;b
//   // 	<C k="1"></C>
//   // </R>

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/numbers/list_pl.h"
#include "foundation/base/numbers/null_or.h"
#include "foundation/base/text/ustring.h"

namespace orv::xml {

using XMLAttributeListPL =
    base::ListPL<std::pair<base::CopiedUString<base::UTF8>, base::CopiedUString<base::UTF8>>>;

class InvalidXMLElementName : public base::ExceptionPL {
 public:
  explicit InvalidXMLElementName(const base::UStringRef<base::UTF8>& name);
};

class InvalidXMLAttributeName : public base::ExceptionPL {
 public:
  InvalidXMLAttributeName(const base::UStringRef<base::UTF8>& elementName,
                          const base::UStringRef<base::UTF8>& attributeName);
};

class XMLWriterPL {
 public:
  enum XMLFormatStyle : int32_t { TabIndented = 0, NewlineSeparated = 1, Unformatted = 2 };
  enum WriteState : int32_t { Fresh = 0, AfterStartTag = 1, AfterContent = 2, AfterEndTag = 3 };

  static const xml::XMLAttributeListPL m_emptyAttributeList;

  XMLWriterPL(base::LineReceiver& receiver, XMLFormatStyle style);
  XMLWriterPL(const XMLWriterPL&) = delete;
  XMLWriterPL& operator=(const XMLWriterPL&) = delete;

  // The receiver's Start(0), the declaration (with the encoding part only when one is
  // given), then BeginElement of the root.
  XMLWriterPL& BeginDocument(const base::UStringRef<base::UTF8>& root,
                             const xml::XMLAttributeListPL& attributes,
                             const base::NullOr<base::UStringRef<base::UTF8>>& encoding);
  // An empty encoding name means none.
  XMLWriterPL& BeginDocument(const base::UStringRef<base::UTF8>& root,
                             const base::UStringRef<base::UTF8>& encoding);
  XMLWriterPL& BeginElement(const base::UStringRef<base::UTF8>& name,
                            const xml::XMLAttributeListPL& attributes = m_emptyAttributeList);
  XMLWriterPL& WriteString(const base::UStringRef<base::UTF8>& text);
  // On lines of its own when the text holds a LF anywhere but at its first byte. The text
  // is written as given: "--" in it is the caller's to avoid.
  XMLWriterPL& WriteComment(const base::UStringRef<base::UTF8>& text);
  XMLWriterPL& EndElement();
  // Closes every open element, then the receiver's ReceiveEnd(0).
  XMLWriterPL& EndDocument();

  // Whether a name passes the check described above.
  static bool IsValidName(const base::UStringRef<base::UTF8>& name);

  bool checkNames = true;

 private:
  void Put(const base::UStringRef<base::UTF8>& piece);
  void Put(const char* piece);
  void LineBreak();
  void PutAttributeValue(const base::UStringRef<base::UTF8>& value);

  base::LineReceiver& receiver_;
  XMLFormatStyle style_;
  std::vector<base::CopiedUString<base::UTF8>> open_;
  WriteState state_ = Fresh;
};

}  // namespace orv::xml
