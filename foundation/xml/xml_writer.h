#pragma once

// XMLWriter: the streaming XML writer of the system. It turns a sequence of calls
// (declaration, start tag, attributes, text, character data sections, end tag) into UTF-8
// text and pushes each piece into a UTF-8 text receiver as soon as it is made; it remembers
// only the names of the open elements and what it wrote last, which decide the line breaks
// and the indentation.
//
// Layout (XMLFormatStyle):
//   TabIndented        every start tag on a new line, one tab per enclosing open element;
//                      an end tag after another end tag on a new line, indented like its
//                      start tag; an element with only text stays on one line
//   NewlineSeparated   the same line breaks without tabs
//   Unformatted        no line breaks, no indentation
//
// Escaping, so that every XML reader reads back the same characters. Text (WriteString):
// "<" "&lt;", "&" "&amp;", ">" "&gt;", CR "&#xD;" (a bare CR would be read as LF); TAB, LF,
// quotes and every byte of 0x80 or more unchanged; an ASCII control character other than
// TAB, LF and CR (which XML 1.0 does not allow) becomes U+FFFD. Attribute values: "<", "&",
// the double quote and ">" as entities, TAB, LF and CR as "&#x9;" "&#xA;" "&#xD;" (readers
// would turn them into spaces), the refused controls as U+FFFD, every other byte unchanged.
// Bytes of 0x80 or more are never split or replaced: stored files that hold names in raw
// bytes read back the same. CDATA sections (WriteCData) hold the text unchanged, closed and
// reopened around "]]>", a CR (written as a reference between two sections) and a refused
// control (U+FFFD). Names are written as given, unchecked. An element without
// content is written as a start tag directly followed by its end tag, never as an
// empty-element tag.
//
// Calling order: BeginDocument (optional), any well-nested sequence of BeginElement,
// AddAttribute (only directly after BeginElement or another AddAttribute), WriteString,
// WriteCData, EndElement, then EndDocument, which closes every open element. The writer
// checks none of this and raises nothing of its own; a surplus EndElement writes nothing.
// Exceptions of the receiver pass through.
//
// Lifetimes and threads: the receiver is borrowed and must outlive the writer. A writer
// serves one document on one thread.
//
// Example:
//   AutoUString<UTF8> text;
//   UStringReceiver<AutoUString<UTF8>> out(text);
//   XMLWriter writer(out, XMLWriter::TabIndented);
//   writer.BeginDocument(XMLWriter::DeclareUTF8Encoding);
//   writer.BeginElement(U8("PendingRestartList"));
//   writer.BeginElement(U8("Name"));
//   XMLSave(writer, U8("a&b"));
//   writer.EndElement();
//   writer.EndDocument(XMLWriter::EndWithoutLineBreak);
//   // <?xml version="1.0" encoding="UTF-8"?>
//   // <PendingRestartList>
//   // 	<Name>a&amp;b</Name>
//   // </PendingRestartList>

#include <cstdint>
#include <vector>

#include "foundation/base/text/shared_ustring.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/text/ustring.h"

namespace orv::xml {

class XMLElement;

class XMLWriter {
 public:
  enum XMLFormatStyle : int32_t { TabIndented = 0, NewlineSeparated = 1, Unformatted = 2 };
  enum EncodingDeclaration : int32_t { DeclareUTF8Encoding = 0, OmitEncodingDeclaration = 1 };
  enum EndDocumentStyle : int32_t { EndWithLineBreak = 0, EndWithoutLineBreak = 1 };

  XMLWriter(base::UTextReceiver<base::UTF8>& receiver, XMLFormatStyle style);

  // The receiver's Start, then "<?xml version="1.0" encoding="UTF-8"?>" (or without the
  // encoding part); no line break.
  XMLWriter& BeginDocument(EncodingDeclaration declaration);
  XMLWriter& BeginElement(const base::UStringRef<base::UTF8>& name);
  XMLWriter& BeginElement(const char* name);
  XMLWriter& AddAttribute(const base::UStringRef<base::UTF8>& name,
                          const base::UStringRef<base::UTF8>& value);
  XMLWriter& AddAttribute(const char* name, const base::UStringRef<base::UTF8>& value);
  XMLWriter& WriteString(const base::UStringRef<base::UTF8>& text);
  // The text in a CDATA section (several around "]]>" and CR; see Escaping).
  XMLWriter& WriteCData(const base::UStringRef<base::UTF8>& text);
  // Start tag, attributes in the element's order, its text, its children, end tag.
  XMLWriter& WriteXMLElement(const XMLElement& element);
  XMLWriter& EndElement();
  // Closes every open element, a final "\n" for EndWithLineBreak, the receiver's ReceiveEnd.
  XMLWriter& EndDocument(EndDocumentStyle style);

 private:
  enum WriteState : int32_t {
    Fresh = 0,
    InStartTag = 1,
    StartTagClosed = 2,
    AfterContent = 3,
    AfterEndTag = 4,
  };

  void Put(const base::UStringRef<base::UTF8>& piece);
  void Put(const char* piece);
  void CloseStartTag();
  void Indent(std::size_t tabs);
  void BeginWritingTagContent();
  void AfterWritingTagContent() { state_ = AfterContent; }

  base::UTextReceiver<base::UTF8>& receiver_;
  XMLFormatStyle style_;
  std::vector<base::SharedUString<base::UTF8>> open_;
  WriteState state_ = Fresh;
};

// Writes the text as escaped character data of the element being written.
void XMLSave(XMLWriter& writer, const base::UStringRef<base::UTF8>& text);

// Whether the text is well-formed UTF-8 (shortest forms, no surrogates, up to U+10FFFF).
bool IsWellFormedUTF8(const base::UStringRef<base::UTF8>& text);
// The text with each byte that begins no well-formed character replaced by U+FFFD: for
// documents that other programs read, where the writer's byte-preserving rule would give
// them text they refuse.
base::AutoUString<base::UTF8> ReplaceIllFormedUTF8(const base::UStringRef<base::UTF8>& text);

}  // namespace orv::xml
