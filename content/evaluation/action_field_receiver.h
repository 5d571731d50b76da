#pragma once

// ActionFieldReceiver: reads the header fields of one action message into an ActionData
// (content/evaluation/action_data.h). The action engine and the offer manager make one per
// message they look at, feed the message's header through a message parser
// (foundation/base/bytes/message_maker.h) into it, stop feeding once WantsMore() is false, and read
// the record afterwards.
//
// Fields are matched by their exact lower-case names; the value of each is kept by kind:
//   text        the value as UTF-8, whole; a repeated field replaces the earlier value
//               (the action's texts, "pragle-context", "site-context")
//   percent     "action-ui-end-user-group": percent escapes decoded, then as text
//   bytes       copied raw into the record's fixed buffer, cut at its capacity
//   integer     unsigned decimal into a 32-bit field; a value that does not parse leaves
//               the field as it was (blanks are skipped)
//   parameter   "action-parameter": converted from the content encoding to UTF-8 when the
//               field ends and added to the parameter table; one that does not convert is
//               skipped without a message
//   relevance   "activate-when": evaluated when the field ends (below)
//   "content-type" is parsed into a MIME type, stored in the record when the message ends;
//   "trivial-action" makes the action trivial when it is 1 (set when the message ends).
// Unknown names are ignored.
//
// Activation. An "activate-when" field is accepted unless the reader is header only or
// an earlier clause already failed; without everyActivation only the first one is. Each
// accepted field raises the record's activation count (it stops at 200) and is evaluated
// alone by the guard, with the record's content context (a decimal content id, 0 when it is
// not one) as the origin content id and its site context as the current site, both put back
// afterwards. A clause that does not hold sets activationFalse and ends WantsMore(). The
// guard's interruptions pass to the caller; any other failure of a clause counts as a clause
// that does not hold.
//
// Header only: only "action-parameter", "content-type", "pragle-context" and
// "site-context" are read, and the trivial flag is left as it was.
//
// The body is not read: StartBody records where it starts, ends WantsMore() and returns a
// receiver that discards it; ReceiveEnd records where the message ends.
//
// The record is borrowed and must outlive the receiver; so must the inspector context the
// clauses are evaluated in. Main thread only.
//
// Example:
//   ActionData data;
//   ActionFieldReceiver fields(data, false, false, &context);
//   MessageMaker parser(fields);
//   LineMaker lines(parser);
//   StartReceiveAndEnd(lines, headerBytes);   // stop early when !fields.WantsMore()
//   if (!data.activationFalse) ...

#include <cstdint>
#include <optional>

#include "foundation/base/bytes/buffer_filler.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/data_tee.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_receiver.h"
#include "foundation/base/bytes/stream_text.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base_services/percent_decoder.h"
#include "content/evaluation/action_data.h"
#include "relevance/engine/inspector_context.h"
#include "trust/mime/relevance_guard.h"
#include "trust/mime/structured_field.h"

namespace orv::evaluation {

class ActionFieldReceiver : public base::MessageReceiver {
 public:
  static constexpr std::uint8_t maxActivationCount = 200;

  ActionFieldReceiver(ActionData& data, bool everyActivation, bool headerOnly,
                      relevance_engine::InspectorContext* context);
  ActionFieldReceiver(const ActionFieldReceiver&) = delete;
  ActionFieldReceiver& operator=(const ActionFieldReceiver&) = delete;
  ~ActionFieldReceiver() override;

  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t offset) override;
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t offset) override;

  // False once the body started or a clause did not hold: feed no more of the message.
  bool WantsMore() const { return wantsMore_; }
  // The text of the last accepted "activate-when" field.
  const base::CopiedUString<base::UTF8>& ActivationText() const { return activationText_; }

 private:
  // Collects a value as UTF-8 and stores it whole, at the end, in the bound text.
  class TextTarget : public base::UTextReceiver<base::UTF8> {
   public:
    base::UTextReceiver<base::UTF8>& operator()(base::CopiedUString<base::UTF8>& target);
    void Start(const base::UTF8& encoding) override;
    void Receive(base::ConstArrayOf<Unit> units) override;
    void ReceiveEnd() override;

   private:
    base::CopiedUString<base::UTF8>* target_ = nullptr;
    base::UStringBuilder<base::UTF8> builder_;
  };

  base::DataReceiver& Text(base::CopiedUString<base::UTF8>& target);
  void EndActivation();
  void EndParameter();

  ActionData& data_;
  mime::GuardReceiver guard_;
  base::DataTee2 activationTee_;
  bool evaluatingActivation_ = false;
  bool collectingParameter_ = false;
  bool wantsMore_ = true;
  const bool everyActivation_;
  const bool headerOnly_;
  base::BufferFiller bytes_;
  base::CopiedUString<base::UTF8> parameterText_;
  TextTarget textTarget_;
  base::TextEncodingDataLabeller<base::UTF8> textLabeller_;
  mime::IntegerMaker integer_;
  base_services::PercentDecoder percentDecoder_;
  mime::ContentTypeReceiver contentType_;
  mime::StructuredFieldMaker contentTypeField_;
  base::CopiedUString<base::UTF8> activationText_;
  unsigned trivialAction_ = 0;
};

}  // namespace orv::evaluation
