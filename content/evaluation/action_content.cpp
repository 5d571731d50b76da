#include "content/evaluation/action_content.h"

#include "foundation/charsets/encoding_startup.h"
#include "foundation/charsets/encoding_validation.h"
#include "trust/registry/message_file.h"

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::charsets;

namespace {

bool IsScriptType(MIMEType t) {
  return t == MIMEType::TextPlain || t == MIMEType::TextHTML;
}

// The types an action message's outermost body may have.
bool IsActionMessageType(MIMEType t) {
  return IsScriptType(t) || t == MIMEType::ApplicationXVelkorDeVuvaziAnalysis ||
         t == MIMEType::MultipartMixed || t == MIMEType::MultipartRelated;
}

CopiedUString<UTF8> ZqfToUTF8(const BufferMaster& buffer) {
  const ConstData bytes = buffer.Used();
  if (bytes.IsEmpty())
    return CopiedUString<UTF8>();
  const UStringRef<IANANamedTextEncoding> text(bytes.Start(), bytes.Start() + bytes.Length(),
                                               GetZQFNamedTextEncoding());
  return CopiedUString<UTF8>(
      Transcoder<UTF8, IANANamedTextEncoding>()(text, CharacterSet::SubstituteInvalidCharacters));
}

CopiedUString<UTF8> TrimmedBlanks(const BufferMaster& buffer) {
  const ConstData bytes = buffer.Used();
  const unsigned char* begin = bytes.Start();
  const unsigned char* end = bytes.Start() + bytes.Length();
  while (begin < end && (*begin == ' ' || *begin == '\t'))
    ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
    --end;
  return CopiedUString<UTF8>(UStringRef<UTF8>(begin, end));
}

}  // namespace

bool IsActionPartType(MIMEType t) {
  switch (t.AsValue()) {
    case MIMEType::ApplicationXPragleWindowsFindFile:
    case MIMEType::ApplicationXPragleWindowsShell:
    case MIMEType::ApplicationXPragleWindowsEdit:
    case MIMEType::ApplicationXPragleWindowsRegistry:
    case MIMEType::ApplicationXPragleWindowsScript:
    case MIMEType::ApplicationXVelkorDeVuvaziAction:
      return true;
    default:
      return false;
  }
}

ActionContentItem::ActionContentItem(std::uint64_t offset)
    : startOffset(offset), bodyOffset(offset), endOffset(offset) {}

void ActionContent::StartBody(MIMEType type) {
  if (!firstBody_)
    return;
  if (!IsActionMessageType(type))
    throw MessageFormatError();
  messageType_ = type;
  firstBody_ = false;
}

void ActionContent::TakeScript(const ActionContentItem& item) {
  scriptBegin_ = item.bodyOffset;
  scriptEnd_ = item.endOffset;
  scriptName_ = item.name;
}

void ActionContent::ReceiveEnd(const ActionContentItem& item) {
  switch (messageType_.AsValue()) {
    case MIMEType::TextPlain:
    case MIMEType::TextHTML:
    case MIMEType::ApplicationXVelkorDeVuvaziAnalysis:
      TakeScript(item);
      return;
    case MIMEType::MultipartMixed:
      if (!scriptTaken_) {
        TakeScript(item);
        scriptTaken_ = true;
      } else {
        items_.push_back(item);
      }
      return;
    case MIMEType::MultipartRelated:
      if (IsScriptType(item.type))
        TakeScript(item);
      else if (IsActionPartType(item.type))
        items_.push_back(item);
      else if (item.type != MIMEType::MultipartRelated)
        throw MessageFormatError();
      return;
    default:
      throw MessageFormatError();
  }
}

ActionContentFiller::ActionContentFiller(ActionContent& content, MessageFile& file,
                                         std::uint64_t begin, std::uint64_t end)
    : content_(content) {
  AdviceMaker maker(*this);
  try {
    maker.ReadMessageFile(file, begin, end);
  } catch (const FoundNewStyleAnalysisItem&) {
    foundNewStyleAnalysis_ = true;
  } catch (const FoundAnalysisTemplateItem&) {
    foundAnalysisTemplate_ = true;
  }
}

ActionContentFiller::~ActionContentFiller() = default;

void ActionContentFiller::Start(std::uint64_t offset) {
  DigestReceiver::Start(offset);
  stack_.emplace_back(offset);
}

DataReceiver& ActionContentFiller::StartField(std::uint64_t offset, ConstData name) {
  if (name == ConstData("subject"))
    return filler_(subject_);
  if (name == ConstData("content-id"))
    return filler_(contentId_);
  return DigestReceiver::StartField(offset, name);
}

void ActionContentFiller::EndField(std::uint64_t offset) {
  DigestReceiver::EndField(offset);
}

LineReceiver& ActionContentFiller::StartBody(std::uint64_t offset) {
  if (AnalysisType())
    throw FoundNewStyleAnalysisItem();
  if (ContentType().Type() == MIMEType::ApplicationXVelkorAnalysisTemplate)
    throw FoundAnalysisTemplateItem();
  LineReceiver& body = StartLeafBody(offset);
  ActionContentItem& item = stack_.back();
  item.bodyStarted = true;
  item.depth = Depth();
  item.type = CurrentType();
  item.bodyOffset = offset;
  item.name = ZqfToUTF8(subject_);
  if (Depth() == 1 && content_.Subject().SizeInUnits() == 0)
    content_.SetSubject(item.name);
  item.contentId = TrimmedBlanks(contentId_);
  content_.StartBody(item.type);
  return body;
}

void ActionContentFiller::ReceiveEnd(std::uint64_t offset) {
  ReceiveLeafEnd(offset);
  if (stack_.empty())
    return;
  ActionContentItem& item = stack_.back();
  item.ended = true;
  item.endOffset = offset;
  content_.ReceiveEnd(item);
  stack_.pop_back();
}

LeafContentFiller::LeafContentFiller(MIMEType type, const UStringRef<UTF8>& boundary)
    : messageType_(type) {
  PresetContentType(type, boundary);
}

LeafContentFiller::~LeafContentFiller() = default;

LineReceiver& LeafContentFiller::StartBody(std::uint64_t offset) {
  LineReceiver& body = StartLeafBody(offset);
  const MIMEType type = CurrentType();
  if (firstBody_) {
    firstBody_ = false;
    if (!IsActionMessageType(type))
      return LineReceiver::Ignore();
    messageType_ = type;
    return body;
  }
  if (messageType_ == MIMEType::MultipartRelated && actionParts_ == 0) {
    if (type == MIMEType::ApplicationXVelkorDeVuvaziAction)
      action_ = true;
    else if (type == MIMEType::ApplicationXVelkorAnalysisTemplate)
      analysisTemplate_ = true;
  }
  return body;
}

void LeafContentFiller::ReceiveEnd(std::uint64_t offset) {
  const MIMEType ended = CurrentType();
  ReceiveLeafEnd(offset);
  if (messageType_ == MIMEType::MultipartRelated && IsActionPartType(ended))
    ++actionParts_;
}

}  // namespace orv::evaluation
