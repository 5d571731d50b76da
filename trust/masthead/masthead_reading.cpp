/*
 * Reads a signed masthead in one pass through a chain of receivers: the bytes pass the lone-CR
 * check, are cut into lines and parsed as the outer message, and the signed content is then parsed
 * again for its header fields and its parts. The file, text and string overloads only wrap their
 * source in a reader and call the first overload. Signers are authorized after the reading,
 * because the chain fills the signature set on the way.
 */
#include "trust/masthead/masthead_reading.h"

#include <cstring>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/errors/caught_exception.h"
#include "trust/masthead/masthead_maker.h"
#include "foundation/files/open_file.h"
#include "trust/signatures/signed_message.h"

namespace orv::masthead {

using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

// Passes the bytes on while each CR is followed by LF.
class LoneCarriageReturnRefuser : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit LoneCarriageReturnRefuser(DataReceiver& next) : next_(next) {}
  void Start() override {
    pendingCR_ = false;
    next_.Start();
  }
  // The bytes before a lone CR, the CR included, are passed on before the refusal, so that
  // the receivers hold the same state however the file was cut into chunks.
  void Receive(ConstData d) override {
    const unsigned char* start = d.Start();
    const unsigned char* end = start + d.Length();
    // An empty chunk decides nothing: pendingCR_ must outlive it, and *start and end[-1] below
    // need at least one byte.
    if (start == end)
      return;
    if (pendingCR_ && *start != '\n')
      throw MastheadLineBreakRefused();
    const unsigned char* p = start;
    while (const void* found = std::memchr(p, '\r', static_cast<std::size_t>(end - p))) {
      p = static_cast<const unsigned char*>(found) + 1;
      // A CR that ends the chunk cannot be judged yet, so pendingCR_ carries it over: "a\r" then
      // "\nb" passes, "a\r" then "b" throws at the start of the second call.
      if (p == end)
        break;
      if (*p != '\n') {
        next_.Receive(ConstData(start, p));
        throw MastheadLineBreakRefused();
      }
    }
    pendingCR_ = end[-1] == '\r';
    next_.Receive(d);
  }
  void ReceiveEnd() override {
    if (pendingCR_)
      throw MastheadLineBreakRefused();
    next_.ReceiveEnd();
  }

 private:
  DataReceiver& next_;
  bool pendingCR_ = false;
};

}  // namespace

void ReadMasthead(DataReader& source, MastheadHeaderReceiver& headers, MessageReceiver& parts,
                  SignatureSet& signatures, const SignatureAcceptancePolicy& policy) {
  RegisterExceptionCopier<MastheadLineBreakRefused>();
  // Each stage is handed the one that follows it, so the chain is declared from its far end back
  // to the source.
  MessageMaker partParser(parts);
  MastheadMaker masthead;
  MessageMaker contentParser(masthead(headers, partParser));
  SignedMessageMaker signedMessage;
  MessageMaker message(signedMessage(contentParser, signatures));
  LineMaker lines(message);
  LoneCarriageReturnRefuser refuser(lines);
  ReadReader(source, static_cast<DataReceiver&>(refuser));
  signatures.AuthorizeSigners(policy);
  signatures.ThrowAuthorizationError();
}

void ReadMasthead(const FileLocation& file, MastheadHeaderReceiver& headers, MessageReceiver& parts,
                  SignatureSet& signatures, const SignatureAcceptancePolicy& policy) {
  FileReadingPath path(file, false);
  FileReader reader(path, 0);
  ReadMasthead(reader, headers, parts, signatures, policy);
}

void ReadMasthead(const UStringRef<UTF8>& text, MastheadHeaderReceiver& headers,
                  MessageReceiver& parts, SignatureSet& signatures,
                  const SignatureAcceptancePolicy& policy) {
  // ConstData takes a length in bytes, which SizeInUnits gives because a UTF-8 unit is one byte.
  ConstDataReader reader(ConstData(text.begin(), text.SizeInUnits()));
  ReadMasthead(reader, headers, parts, signatures, policy);
}

void ReadMasthead(const std::string& bytes, MastheadHeaderReceiver& headers, MessageReceiver& parts,
                  SignatureSet& signatures, const SignatureAcceptancePolicy& policy) {
  ConstDataReader reader(ConstData(bytes.data(), bytes.size()));
  ReadMasthead(reader, headers, parts, signatures, policy);
}

}  // namespace orv::masthead
