#pragma once

// Taking an action message apart.
//
// An action message is a MIME message of a site's message file whose body is the action
// script itself (text/plain, text/html, or an analysis message) or a multipart message that
// carries the script and further parts: sub-actions and typed command parts.
//
//   ActionContent        what an action message holds: its type, subject, the byte range
//                        and name of its script, and its other parts (ActionContentItem)
//   ActionContentFiller  parses one whole message of a message file into an ActionContent;
//                        tells along the way whether the message is a new-style analysis or
//                        an analysis template instead of an action (then it stops reading)
//   LeafContentFiller    is handed the body of a multipart/related message whose header
//                        another reader has read, and tells whether the body begins with an
//                        action part or with an analysis template
//
// Filing the parts, by the outermost message's type:
//   text/plain, text/html, analysis   the message's own body is the script; no items
//   multipart/mixed                   the first part to end is the script; every later part
//                                     and last the outer message itself become items
//   multipart/related                 a text/plain or text/html part is the script (a later
//                                     one replaces an earlier one); the six action part
//                                     types become items; the outer message is not filed;
//                                     any other part type is a MessageFormatError
//   any other                         MessageFormatError
// Parts end innermost first, so a container's own item comes after its parts.
//
// Fields of a part: "subject" (its name, converted from the content encoding to UTF-8 with
// unconvertible characters substituted) and "content-id" (spaces and tabs trimmed) are
// kept in 256-byte buffers, the bytes beyond cut off. A buffer is emptied only when its
// field begins, so a part without the field carries the value of the last earlier part of
// the message that had it.
//
// Offsets count bytes from the start of the message (where the parse starts).
//
// Contracts:
// - ActionContentFiller does all its work in its constructor: it reads [begin, end) of the
//   message file through the open-file pool (1024-byte reads) and closes the file again on
//   every way out. MessageFormatError, the MIME readers' errors (InvalidMIMEData) and the
//   file's errors propagate; nesting past the digest receiver's bound is read as a leaf.
// - The content and the file are borrowed for the constructor's run only.
// - Main thread only.
//
// Example:
//   ActionContent content;
//   ActionContentFiller filler(content, file, begin, end);
//   if (filler.FoundNewStyleAnalysis()) ...;      // an analysis, not an action
//   content.ScriptBegin(); content.ScriptEnd();   // the script's body, message offsets
//   for (std::uint32_t i = 0; i < content.Count(); ++i) Use(content[i]);

#include <cstdint>
#include <vector>

#include "foundation/base/bytes/buffer_filler.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "content/evaluation/digest_receiver.h"
#include "trust/mime/structured_field.h"

namespace orv::registry {
class MessageFile;
}  // namespace orv::registry

namespace orv::evaluation {

// An action message of a type that is not an action, or a multipart/related action with a
// part of a type it cannot carry.
class MessageFormatError : public base::DebuggableException {};
// Raised inside the parse to stop it; the filler turns them into its flags.
class FoundNewStyleAnalysisItem : public base::DebuggableException {};
class FoundAnalysisTemplateItem : public base::DebuggableException {};

// Whether a type is one of the six typed action parts.
bool IsActionPartType(mime::MIMEType type);

struct ActionContentItem {
  // All three offsets at offset, no type, empty texts.
  explicit ActionContentItem(std::uint64_t offset = 0);

  bool inUse = true;
  bool bodyStarted = false;
  bool ended = false;
  std::uint32_t depth = 0;  // 1 for the outermost message
  mime::MIMEType type = mime::MIMEType::Unknown;
  std::uint64_t startOffset;
  std::uint64_t bodyOffset;
  std::uint64_t endOffset;
  base::CopiedUString<base::UTF8> name;
  base::CopiedUString<base::UTF8> contentId;
};

class ActionContent {
 public:
  // Empty, no message type, before the first body.
  ActionContent() = default;

  // At the first call only: the message type, which must be one an action may have
  // (MessageFormatError otherwise). Later calls do nothing.
  void StartBody(mime::MIMEType type);
  // Files one ended part (see above).
  void ReceiveEnd(const ActionContentItem& item);

  std::uint32_t Count() const { return static_cast<std::uint32_t>(items_.size()); }
  const ActionContentItem& operator[](std::uint32_t i) const { return items_[i]; }

  mime::MIMEType MessageType() const { return messageType_; }
  bool ScriptTaken() const { return scriptTaken_; }
  bool FirstBody() const { return firstBody_; }
  std::uint64_t ScriptBegin() const { return scriptBegin_; }
  std::uint64_t ScriptEnd() const { return scriptEnd_; }
  const base::CopiedUString<base::UTF8>& ScriptName() const { return scriptName_; }
  const base::CopiedUString<base::UTF8>& Subject() const { return subject_; }
  void SetSubject(const base::CopiedUString<base::UTF8>& subject) { subject_ = subject; }

 private:
  void TakeScript(const ActionContentItem& item);

  std::vector<ActionContentItem> items_;
  mime::MIMEType messageType_ = mime::MIMEType::Unknown;
  bool scriptTaken_ = false;
  bool firstBody_ = true;
  std::uint64_t scriptBegin_ = 0;
  std::uint64_t scriptEnd_ = 0;
  base::CopiedUString<base::UTF8> scriptName_;
  base::CopiedUString<base::UTF8> subject_;
};

class ActionContentFiller : public DigestReceiver {
 public:
  static constexpr std::uint32_t fieldRoom = 256;

  // Parses [begin, end) of the file into content (see above).
  ActionContentFiller(ActionContent& content, registry::MessageFile& file, std::uint64_t begin,
                      std::uint64_t end);
  ~ActionContentFiller() override;

  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t offset) override;
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t offset) override;

  // The message is a multipart/related analysis (the rest of it was not read).
  bool FoundNewStyleAnalysis() const { return foundNewStyleAnalysis_; }
  // The message holds an analysis template part (the rest of it was not read).
  bool FoundAnalysisTemplate() const { return foundAnalysisTemplate_; }

 private:
  std::vector<ActionContentItem> stack_;
  base::BufferFiller filler_;
  base::BufferOfSize<fieldRoom> subject_;
  base::BufferOfSize<fieldRoom> contentId_;
  ActionContent& content_;
  bool foundNewStyleAnalysis_ = false;
  bool foundAnalysisTemplate_ = false;
};

class LeafContentFiller : public DigestReceiver {
 public:
  // A filler for a body of that type; a multipart body is split at that boundary (the one
  // its header named: the body alone does not tell it).
  LeafContentFiller(mime::MIMEType type, const base::UStringRef<base::UTF8>& boundary);
  ~LeafContentFiller() override;

  // The first call starts the body handed over (feed the returned receiver the body's lines
  // from Start to ReceiveEnd); later calls start the parts of a multipart body.
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t offset) override;

  // Of the parts that begin before the first action part has ended.
  bool AnalysisTemplate() const { return analysisTemplate_; }
  bool Action() const { return action_; }
  mime::MIMEType MessageType() const { return messageType_; }

 private:
  std::uint32_t actionParts_ = 0;
  bool analysisTemplate_ = false;
  bool action_ = false;
  mime::MIMEType messageType_;
  bool firstBody_ = true;
};

}  // namespace orv::evaluation
