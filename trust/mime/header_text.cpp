/*
 * Turns a header value with encoded words into UTF-8. The decoder cuts the value into runs and
 * asks Runs for a receiver in the right character set; that receiver, Run, gathers the bytes and,
 * when the run ends, appends them to utf8_ as UTF-8. The bound target gets the joined text only
 * after the last run has been converted.
 */
#include "trust/mime/header_text.h"

#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/transcode.h"

#include <type_traits>

namespace orv::mime {

using namespace orv::base;

namespace {

// From must have units of one byte, since the end of the text is found by adding the byte count to
// a unit pointer. The Latin-1 byte E9, for example, is appended as C3 A9.
template <class From>
void AppendAsUTF8(std::string& out, const std::string& bytes) {
  using Unit = typename From::Unit;
  const auto* p = reinterpret_cast<const Unit*>(bytes.data());
  const UStringRef<From> text(p, p + bytes.size());
  if constexpr (std::is_same_v<From, UTF8>) {
    // The UTF-8 copy is unchecked; the detour through UTF-32 refuses broken sequences.
    (void)Transcode<UTF32>(text);
    out += bytes;
  } else {
    AutoUString<UTF8> u = Transcode<UTF8>(text);
    out.append(reinterpret_cast<const char*>(u.Ref().begin()), u.SizeInUnits());
  }
}

}  // namespace

HeaderTextTranscoder::HeaderTextTranscoder(const IANANamedTextEncoding& defaultCharacterSet)
    : default_(SetOf(defaultCharacterSet)), run_(*this), runs_(*this) {}

HeaderTextTranscoder::Set HeaderTextTranscoder::SetOf(const IANANamedTextEncoding& name) {
  const IANANamedTextEncoding n = NormalizeIANAEncoding(name);
  if (n == IANANamedTextEncoding("utf-8"))
    return Set::UTF8;
  if (n == IANANamedTextEncoding("iso-8859-1"))
    return Set::Latin1;
  if (n == IANANamedTextEncoding("us-ascii"))
    return Set::USAscii;
  throw EncodingUnknownToSimpleIANATranscoder();
}

DataReceiver& HeaderTextTranscoder::operator()(CopiedUString<UTF8>& target) {
  target_ = &target;
  return *this;
}

void HeaderTextTranscoder::Start() {
  // Drops what an earlier value, perhaps one that failed halfway, left behind.
  utf8_.clear();
  decoder_(runs_).Start();
}

void HeaderTextTranscoder::Receive(ConstData d) {
  decoder_.Receive(d);
}

void HeaderTextTranscoder::ReceiveEnd() {
  decoder_.ReceiveEnd();
  // Without a target the value is still decoded and checked, but its text is dropped.
  if (target_ != nullptr) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8_.data());
    *target_ = UStringRef<UTF8>(p, p + utf8_.size());
  }
}

DataReceiver& HeaderTextTranscoder::Runs::UseDefaultCharacterSet() {
  // One Run serves all runs in turn, so its set must be chosen before the run's first byte and
  // stay until its end.
  owner_->run_.set = owner_->default_;
  return owner_->run_;
}

DataReceiver& HeaderTextTranscoder::Runs::UseCharacterSet(ConstData name) {
  // A name of 48 bytes is still looked up; a longer one is refused before a name object is made
  // from it.
  if (name.Length() > 48)
    throw EncodingUnknownToSimpleIANATranscoder();
  owner_->run_.set = SetOf(IANANamedTextEncoding(name));
  return owner_->run_;
}

// Bytes are only collected here, so a UTF-8 sequence cut between two calls is whole when it is
// converted.
void HeaderTextTranscoder::Run::Receive(ConstData d) {
  bytes_.append(reinterpret_cast<const char*>(d.Start()), d.Length());
}

void HeaderTextTranscoder::Run::ReceiveEnd() {
  switch (set) {
    case Set::UTF8:
      AppendAsUTF8<UTF8>(owner_->utf8_, bytes_);
      break;
    case Set::Latin1:
      AppendAsUTF8<Latin1>(owner_->utf8_, bytes_);
      break;
    case Set::USAscii:
      AppendAsUTF8<USAscii>(owner_->utf8_, bytes_);
      break;
  }
  bytes_.clear();
}

}  // namespace orv::mime
