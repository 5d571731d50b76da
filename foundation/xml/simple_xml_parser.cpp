#include "foundation/xml/simple_xml_parser.h"

#include "foundation/xml/internal/xml_characters.h"

namespace orv::xml {

using namespace orv::base;
using namespace orv::xml;

namespace {

UStringRef<UTF8> View(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  return UStringRef<UTF8>(p, p + bytes.size());
}

}  // namespace

void XMLHandler::DoProcessingInstructionElement(const UStringRef<UTF8>&, const XMLAttributeList&) {}

SimpleXMLParserPL::SimpleXMLParserPL() : handler_(this) {}

SimpleXMLParserPL::SimpleXMLParserPL(XMLHandler& handler) : handler_(&handler) {}

void SimpleXMLParserPL::StartElement(const UStringRef<UTF8>&, const XMLAttributeList&) {}
void SimpleXMLParserPL::EndElement(const UStringRef<UTF8>&) {}
void SimpleXMLParserPL::Characters(const UStringRef<UTF8>&) {}

void SimpleXMLParserPL::Parse(const UStringRef<UTF8>& text) {
  for (const uint8_t* p = text.begin(); p != text.end(); ++p)
    Byte(*p);
}

void SimpleXMLParserPL::Byte(uint8_t b) {
  current_ = b;
  switch (state_) {
    case Content:
      if (b == '<')
        ChangeState(TagName);
      else if (b == '&')
        ChangeState(ContentReference);
      else
        characters_.push_back(char(b));
      break;
    case ContentReference:
      if (b == ';')
        ChangeState(Content);
      else
        reference_.push_back(char(b));
      break;
    case TagName:
      if (b == ' ') {
        if (!tagName_.empty())
          ChangeState(Attributes);
      } else if (b == '/') {
        ChangeState(EndTag);
      } else if (b == '>') {
        ChangeState(Content);
      } else if (b == '-') {
        if (++dashes_ == 2)
          ChangeState(InComment);
      } else {
        tagName_.push_back(char(b));
        if (tagName_ == "![CDATA[") {
          tagName_.clear();
          older_ = newer_ = 0;
          ChangeState(InCData);
        }
      }
      break;
    case EndTag:
      if (b == '>')
        ChangeState(Content);
      else
        tagName_.push_back(char(b));
      break;
    case Attributes:
      if (b == ' ' || b == '?')
        break;
      if (b == '>')
        ChangeState(Content);
      else
        ChangeState(AttributeName);
      break;
    case AttributeName:
      if (b == '=')
        ChangeState(AttributeEquals);
      else
        collecting_[count_].first.push_back(char(b));
      break;
    case AttributeEquals:
      if (b == '"' || b == '\'') {
        quote_ = b;
        ChangeState(AttributeValue);
      }
      break;
    case AttributeValue:
      if (b == quote_)
        ChangeState(Attributes);
      else if (b == '&')
        ChangeState(ValueReference);
      else
        collecting_[count_].second.push_back(char(b));
      break;
    case ValueReference:
      if (b == ';')
        ChangeState(AttributeValue);
      else
        reference_.push_back(char(b));
      break;
    case InComment:
      if (b == '-')
        ++dashes_;
      else if (b == '>' && dashes_ >= 2)
        ChangeState(Content);
      else
        dashes_ = 0;
      break;
    case InCData:
      if (b == '>' && older_ == ']' && newer_ == ']') {
        ChangeState(Content);
      } else {
        if (older_ != 0)
          characters_.push_back(char(older_));
        older_ = newer_;
        newer_ = b;
      }
      break;
  }
}

void SimpleXMLParserPL::ChangeState(State next) {
  const State previous = state_;
  Exit(previous, next);
  Enter(next);
  state_ = next;
}

void SimpleXMLParserPL::Exit(State from, State to) {
  switch (from) {
    case Content:
    case InCData:
      ReportCharacters();
      break;
    case ContentReference:
      if (to == Content) {
        reference_.push_back(';');
        const std::string decoded = DecodeReference();
        handler_->Characters(View(decoded));
      }
      break;
    case TagName:
    case Attributes:
      if (to == Content)
        ReportTag();
      break;
    case EndTag:
      if (to == Content)
        handler_->EndElement(View(tagName_));
      break;
    case AttributeValue:
      if (to != ValueReference)
        ++count_;
      break;
    case ValueReference:
      if (to == AttributeValue) {
        reference_.push_back(';');
        collecting_[count_].second += DecodeReference();
      }
      break;
    default:
      break;
  }
}

void SimpleXMLParserPL::Enter(State to) {
  switch (to) {
    case TagName:
      dashes_ = 0;
      tagName_.clear();
      count_ = 0;
      break;
    case ContentReference:
    case ValueReference:
      reference_ = "&";
      break;
    case InComment:
      dashes_ = 0;
      break;
    case AttributeName:
      collecting_[count_].first.push_back(char(current_));
      break;
    case Attributes:
      if (collecting_.size() <= count_)
        collecting_.resize(count_ + 1);
      collecting_[count_].first.clear();
      collecting_[count_].second.clear();
      break;
    default:
      break;
  }
}

void SimpleXMLParserPL::ReportCharacters() {
  if (characters_.empty())
    return;
  handler_->Characters(View(characters_));
  characters_.clear();
}

void SimpleXMLParserPL::ReportTag() {
  if (pairs_.size() < count_)
    pairs_.resize(count_);
  pointers_.clear();
  for (uint32_t i = 0; i < count_; ++i) {
    pairs_[i].first = SharedUString<UTF8>(View(collecting_[i].first));
    pairs_[i].second = SharedUString<UTF8>(View(collecting_[i].second));
    pointers_.push_back(&pairs_[i]);
  }
  if (!tagName_.empty() && tagName_[0] == '?')
    handler_->DoProcessingInstructionElement(View(tagName_), pointers_);
  else
    handler_->StartElement(View(tagName_), pointers_);
}

std::string SimpleXMLParserPL::DecodeReference() const {
  if (reference_ == "&lt;")
    return "<";
  if (reference_ == "&gt;")
    return ">";
  if (reference_ == "&amp;")
    return "&";
  if (reference_ == "&quot;")
    return "\"";
  if (reference_ == "&apos;")
    return "'";
  // "&#" digits ";" or "&#x" hex digits ";": the character, as UTF-8.
  if (reference_.size() > 3 && reference_.compare(0, 2, "&#") == 0) {
    const bool hex = reference_[2] == 'x';
    const std::size_t first = hex ? 3 : 2;
    const std::size_t last = reference_.size() - 1;  // the ";"
    uint32_t value = 0;
    bool valid = first < last;
    for (std::size_t i = first; valid && i < last; ++i) {
      const unsigned char c = static_cast<unsigned char>(reference_[i]);
      uint32_t digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else {
        valid = false;
        break;
      }
      value = value * (hex ? 16 : 10) + digit;
      if (value > 0x10FFFF)
        valid = false;
    }
    if (valid && xml_characters::IsXMLCharacter(value)) {
      std::string decoded;
      xml_characters::AppendUTF8(value, decoded);
      return decoded;
    }
  }
  return reference_;
}

}  // namespace orv::xml
