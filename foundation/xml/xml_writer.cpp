#include "foundation/xml/xml_writer.h"

#include <cstring>
#include <string>

#include "foundation/xml/internal/xml_characters.h"
#include "foundation/xml/xml_element.h"

namespace orv::xml {

using namespace orv::base;

namespace {

UStringRef<UTF8> Literal(const char* text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  return UStringRef<UTF8>(p, p + std::strlen(text));
}

// The ASCII control characters that XML 1.0 does not allow in text: 0x00-0x1F and 0x7F
// without TAB, LF and CR.
bool IsRefusedControl(uint8_t b) {
  return (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) || b == 0x7F;
}

using xml_characters::kReplacementCharacter;

}  // namespace

XMLWriter::XMLWriter(UTextReceiver<UTF8>& receiver, XMLFormatStyle style)
    : receiver_(receiver), style_(style) {}

void XMLWriter::Put(const UStringRef<UTF8>& piece) {
  receiver_.Receive(ConstArrayOf<uint8_t>(piece));
}

void XMLWriter::Put(const char* piece) {
  Put(Literal(piece));
}

void XMLWriter::CloseStartTag() {
  if (state_ == InStartTag) {
    Put(">");
    state_ = StartTagClosed;
  }
}

void XMLWriter::Indent(std::size_t tabs) {
  if (style_ == Unformatted)
    return;
  Put("\n");
  if (style_ == TabIndented)
    for (std::size_t i = 0; i < tabs; ++i)
      Put("\t");
}

XMLWriter& XMLWriter::BeginDocument(EncodingDeclaration declaration) {
  receiver_.Start(UTF8());
  Put(declaration == DeclareUTF8Encoding ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                         : "<?xml version=\"1.0\"?>");
  return *this;
}

XMLWriter& XMLWriter::BeginElement(const UStringRef<UTF8>& name) {
  CloseStartTag();
  Indent(open_.size());
  Put("<");
  Put(name);
  open_.emplace_back(name);
  state_ = InStartTag;
  return *this;
}

XMLWriter& XMLWriter::BeginElement(const char* name) {
  return BeginElement(Literal(name));
}

XMLWriter& XMLWriter::AddAttribute(const UStringRef<UTF8>& name, const UStringRef<UTF8>& value) {
  Put(" ");
  Put(name);
  Put("=\"");
  const uint8_t* run = value.begin();
  for (const uint8_t* p = value.begin(); p != value.end(); ++p) {
    const char* replacement = nullptr;
    switch (*p) {
      case '<':
        replacement = "&lt;";
        break;
      case '&':
        replacement = "&amp;";
        break;
      case '"':
        replacement = "&quot;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      // Readers normalise white space in attribute values; references keep it.
      case '\t':
        replacement = "&#x9;";
        break;
      case '\n':
        replacement = "&#xA;";
        break;
      case '\r':
        replacement = "&#xD;";
        break;
      default:
        if (!IsRefusedControl(*p))
          continue;
        replacement = kReplacementCharacter;
        break;
    }
    if (run != p)
      Put(UStringRef<UTF8>(run, p));
    Put(replacement);
    run = p + 1;
  }
  if (run != value.end())
    Put(UStringRef<UTF8>(run, value.end()));
  Put("\"");
  return *this;
}

XMLWriter& XMLWriter::AddAttribute(const char* name, const UStringRef<UTF8>& value) {
  return AddAttribute(Literal(name), value);
}

void XMLWriter::BeginWritingTagContent() {
  CloseStartTag();
  if (style_ != Unformatted && state_ == AfterEndTag)
    Put("\n");
}

XMLWriter& XMLWriter::WriteString(const UStringRef<UTF8>& text) {
  BeginWritingTagContent();
  const uint8_t* run = text.begin();
  for (const uint8_t* p = text.begin(); p != text.end(); ++p) {
    const char* replacement = nullptr;
    if (*p == '<')
      replacement = "&lt;";
    else if (*p == '&')
      replacement = "&amp;";
    else if (*p == '>')
      replacement = "&gt;";
    else if (*p == '\r')
      replacement = "&#xD;";  // readers turn a bare CR into LF
    else if (IsRefusedControl(*p))
      replacement = kReplacementCharacter;
    else
      continue;
    if (run != p)
      Put(UStringRef<UTF8>(run, p));
    Put(replacement);
    run = p + 1;
  }
  if (run != text.end())
    Put(UStringRef<UTF8>(run, text.end()));
  AfterWritingTagContent();
  return *this;
}

XMLWriter& XMLWriter::WriteCData(const UStringRef<UTF8>& text) {
  BeginWritingTagContent();
  // A section cannot hold its end marker, a CR (readers turn it into LF) or a character XML
  // refuses: the section is closed around each of them.
  Put("<![CDATA[");
  const uint8_t* run = text.begin();
  const uint8_t* end = text.end();
  for (const uint8_t* p = text.begin(); p != end; ++p) {
    const char* between = nullptr;
    if (*p == '>' && p - text.begin() >= 2 && p[-1] == ']' && p[-2] == ']')
      between = "]]><![CDATA[";  // "]]" stays in the first section, ">" starts the next
    else if (*p == '\r')
      between = "]]>&#xD;<![CDATA[";
    else if (IsRefusedControl(*p))
      between = kReplacementCharacter;
    else
      continue;
    if (run != p)
      Put(UStringRef<UTF8>(run, p));
    Put(between);
    run = *p == '>' ? p : p + 1;
  }
  if (run != end)
    Put(UStringRef<UTF8>(run, end));
  Put("]]>");
  AfterWritingTagContent();
  return *this;
}

XMLWriter& XMLWriter::WriteXMLElement(const XMLElement& element) {
  BeginElement(element.Name());
  for (const auto& [name, value] : element.Attributes())
    AddAttribute(name.Ref(), value.Ref());
  WriteString(element.GetValue());
  for (const XMLElement& child : element.Children())
    WriteXMLElement(child);
  return EndElement();
}

XMLWriter& XMLWriter::EndElement() {
  CloseStartTag();
  if (open_.empty()) {
    state_ = AfterEndTag;
    return *this;
  }
  if (state_ == AfterEndTag)
    Indent(open_.size() - 1);
  Put("</");
  Put(open_.back().Ref());
  Put(">");
  open_.pop_back();
  state_ = AfterEndTag;
  return *this;
}

XMLWriter& XMLWriter::EndDocument(EndDocumentStyle style) {
  while (!open_.empty())
    EndElement();
  if (style == EndWithLineBreak)
    Put("\n");
  receiver_.ReceiveEnd();
  return *this;
}

void XMLSave(XMLWriter& writer, const UStringRef<UTF8>& text) {
  writer.WriteString(text);
}

bool IsWellFormedUTF8(const UStringRef<UTF8>& text) {
  const uint8_t* end = text.begin() + text.SizeInUnits();
  for (const uint8_t* p = text.begin(); p != end;) {
    uint32_t c = 0;
    const std::size_t length = xml_characters::DecodeUTF8(p, end, c);
    if (length == 0)
      return false;
    p += length;
  }
  return true;
}

AutoUString<UTF8> ReplaceIllFormedUTF8(const UStringRef<UTF8>& text) {
  std::string out;
  out.reserve(text.SizeInUnits());
  const uint8_t* end = text.begin() + text.SizeInUnits();
  for (const uint8_t* p = text.begin(); p != end;) {
    uint32_t c = 0;
    const std::size_t length = xml_characters::DecodeUTF8(p, end, c);
    if (length == 0) {
      out += kReplacementCharacter;
      ++p;
    } else {
      out.append(reinterpret_cast<const char*>(p), length);
      p += length;
    }
  }
  const auto* b = reinterpret_cast<const uint8_t*>(out.data());
  return MakeUString(UStringRef<UTF8>(b, b + out.size()));
}

}  // namespace orv::xml
