#include "foundation/xml/xml_writer_pl.h"

#include <cstring>
#include <string>

#include "foundation/base/bytes/range.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/xml/internal/xml_characters.h"

namespace orv::xml {

using namespace orv::base;
using namespace orv::xml;

namespace {

UStringRef<UTF8> Literal(const char* text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  return UStringRef<UTF8>(p, p + std::strlen(text));
}

std::string Quoted(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// The name characters of XML 1.0, taken on whole UTF-8 characters: a test of single bytes
// would refuse every non-ASCII letter, whose later bytes lie in 80-BF.
bool IsNameStartCharacter(uint32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameCharacter(uint32_t c) {
  return IsNameStartCharacter(c) || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// XML 1.0 refuses the C0 controls but TAB, LF and CR; DEL is allowed there but discouraged
// and replaced as by the other writer.
bool IsRefusedControl(uint32_t c) {
  return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0x7F;
}

// Walks every element of a list without touching the cursor of an empty one (the shared
// empty list is read by many threads).
template <class F>
void ForEachAttribute(const XMLAttributeListPL& list, F f) {
  if (list.GetLength() == 0)
    return;
  for (list.ResetEnum(); list.IsNext();) {
    const auto& pair = list.GetNext();
    f(pair.first.Ref(), pair.second.Ref());
  }
}

}  // namespace

InvalidXMLElementName::InvalidXMLElementName(const UStringRef<UTF8>& name)
    : ExceptionPL("Unable to write XML element with invalid element name '" + Quoted(name) + "'") {}

InvalidXMLAttributeName::InvalidXMLAttributeName(const UStringRef<UTF8>& elementName,
                                                 const UStringRef<UTF8>& attributeName)
    : ExceptionPL("Unable to write XML element '" + Quoted(elementName) +
                  "' with invalid attribute name '" + Quoted(attributeName) + "'") {}

const XMLAttributeListPL XMLWriterPL::m_emptyAttributeList;

XMLWriterPL::XMLWriterPL(LineReceiver& receiver, XMLFormatStyle style)
    : receiver_(receiver), style_(style) {}

bool XMLWriterPL::IsValidName(const UStringRef<UTF8>& name) {
  if (name.SizeInUnits() == 0)
    return false;
  const uint8_t* end = name.begin() + name.SizeInUnits();
  for (const uint8_t* p = name.begin(); p != end;) {
    uint32_t c = 0;
    const std::size_t length = xml_characters::DecodeUTF8(p, end, c);
    if (length == 0)
      return false;
    if (p == name.begin() ? !IsNameStartCharacter(c) : !IsNameCharacter(c))
      return false;
    p += length;
  }
  return true;
}

void XMLWriterPL::Put(const UStringRef<UTF8>& piece) {
  receiver_.Receive(EncodingCast<ConstData>(piece));
}

void XMLWriterPL::Put(const char* piece) {
  Put(Literal(piece));
}

void XMLWriterPL::LineBreak() {
  receiver_.ReceiveLineBreak(Range<unsigned long long>{0, 0});
}

XMLWriterPL& XMLWriterPL::BeginDocument(const UStringRef<UTF8>& root,
                                        const XMLAttributeListPL& attributes,
                                        const NullOr<UStringRef<UTF8>>& encoding) {
  receiver_.Start(0);
  Put("<?xml version=\"1.0\"");
  if (!encoding.IsNull()) {
    Put(" encoding=\"");
    Put(*encoding);
    Put("\"");
  }
  Put("?>");
  return BeginElement(root, attributes);
}

XMLWriterPL& XMLWriterPL::BeginDocument(const UStringRef<UTF8>& root,
                                        const UStringRef<UTF8>& encoding) {
  NullOr<UStringRef<UTF8>> declared;
  if (encoding.SizeInUnits() != 0)
    declared = NullOr<UStringRef<UTF8>>(encoding);
  return BeginDocument(root, m_emptyAttributeList, declared);
}

XMLWriterPL& XMLWriterPL::BeginElement(const UStringRef<UTF8>& name,
                                       const XMLAttributeListPL& attributes) {
  if (checkNames) {
    if (!IsValidName(name))
      throw InvalidXMLElementName(name);
    ForEachAttribute(attributes, [&](const UStringRef<UTF8>& key, const UStringRef<UTF8>&) {
      if (!IsValidName(key))
        throw InvalidXMLAttributeName(name, key);
    });
  }
  if (style_ != Unformatted) {
    LineBreak();
    if (style_ == TabIndented)
      for (std::size_t i = 0; i < open_.size(); ++i)
        Put("\t");
  }
  Put("<");
  Put(name);
  ForEachAttribute(attributes, [&](const UStringRef<UTF8>& key, const UStringRef<UTF8>& value) {
    Put(" ");
    Put(key);
    Put("=\"");
    PutAttributeValue(value);
    Put("\"");
  });
  Put(">");
  open_.emplace_back(name);
  state_ = AfterStartTag;
  return *this;
}

void XMLWriterPL::PutAttributeValue(const UStringRef<UTF8>& value) {
  const uint8_t* run = value.begin();
  const uint8_t* end = value.end();
  const uint8_t* p = value.begin();
  while (p != end) {
    const char* replacement = nullptr;
    uint32_t c = 0;
    std::size_t length = xml_characters::DecodeUTF8(p, end, c);
    switch (length == 1 ? *p : 0) {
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
      case '\t':
        replacement = "&#x9;";
        break;
      case '\n':
        replacement = "&#xa;";
        break;
      case '\r':
        replacement = "&#xd;";
        break;
      default:
        if (length == 0) {
          replacement = xml_characters::kReplacementCharacter;
          length = 1;
        } else if (IsRefusedControl(c)) {
          replacement = xml_characters::kReplacementCharacter;
        }
        break;
    }
    if (replacement == nullptr) {
      p += length;
      continue;
    }
    if (run != p)
      Put(UStringRef<UTF8>(run, p));
    Put(replacement);
    p += length;
    run = p;
  }
  if (run != end)
    Put(UStringRef<UTF8>(run, end));
}

XMLWriterPL& XMLWriterPL::WriteString(const UStringRef<UTF8>& text) {
  if (style_ != Unformatted && state_ == AfterEndTag)
    LineBreak();
  const uint8_t* run = text.begin();
  const uint8_t* end = text.end();
  const uint8_t* p = text.begin();
  while (p != end) {
    std::string replacement;
    uint32_t c = 0;
    std::size_t length = xml_characters::DecodeUTF8(p, end, c);
    if (length == 0) {
      replacement = "&#xfffd;";
      length = 1;
    } else if (c == '&') {
      replacement = "&amp;";
    } else if (c == '<') {
      replacement = "&lt;";
    } else if (c == '>') {
      replacement = "&gt;";
    } else if (c == '\r') {
      replacement = "&#xd;";
    } else if (c == '\n') {
      // The receiver's lines never hold a break byte: the break is signalled.
      if (run != p)
        Put(UStringRef<UTF8>(run, p));
      LineBreak();
      run = ++p;
      continue;
    } else if (IsRefusedControl(c)) {
      replacement = "&#xfffd;";
    } else if (c >= 0x80) {
      replacement = xml_characters::HexReference(c);
    } else {
      ++p;
      continue;
    }
    if (run != p)
      Put(UStringRef<UTF8>(run, p));
    Put(replacement.c_str());
    p += length;
    run = p;
  }
  if (run != end)
    Put(UStringRef<UTF8>(run, end));
  state_ = AfterContent;
  return *this;
}

XMLWriterPL& XMLWriterPL::WriteComment(const UStringRef<UTF8>& text) {
  bool multiLine = false;
  for (const uint8_t* p = text.begin(); p != text.end(); ++p)
    if (*p == '\n' && p != text.begin())
      multiLine = true;
  if (style_ != Unformatted)
    LineBreak();
  Put("<!-- ");
  if (multiLine)
    LineBreak();
  const uint8_t* run = text.begin();
  for (const uint8_t* p = text.begin(); p != text.end(); ++p)
    if (*p == '\n') {
      if (run != p)
        Put(UStringRef<UTF8>(run, p));
      LineBreak();
      run = p + 1;
    }
  if (run != text.end())
    Put(UStringRef<UTF8>(run, text.end()));
  if (multiLine)
    LineBreak();
  Put(" -->");
  state_ = AfterContent;
  return *this;
}

XMLWriterPL& XMLWriterPL::EndElement() {
  if (open_.empty())
    return *this;
  if (state_ == AfterEndTag && style_ != Unformatted) {
    LineBreak();
    if (style_ == TabIndented)
      for (std::size_t i = 0; i + 1 < open_.size(); ++i)
        Put("\t");
  }
  Put("</");
  Put(open_.back().Ref());
  Put(">");
  open_.pop_back();
  state_ = AfterEndTag;
  return *this;
}

XMLWriterPL& XMLWriterPL::EndDocument() {
  while (!open_.empty())
    EndElement();
  receiver_.ReceiveEnd(0);
  return *this;
}

}  // namespace orv::xml
