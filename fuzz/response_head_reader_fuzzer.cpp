// Response heads of the threaded HTTP client as a peer may send them: the reader must give
// the same head, status, length, coding, challenges and location whether the bytes arrive
// whole, in pieces chosen from the input, or one byte at a time; it consumes only head
// bytes (the head it keeps is the consumed prefix, less the LF of a closing CR LF) and never
// more than its limit; its handler sees that head exactly once.
// The header handlers and the Basic answer then read that head, its challenges and the raw
// input as a challenge text without failing; an answer names a realm taken from the text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/text/encoding_cast.h"
#include "fuzz/fuzz_support.h"
#include "net/http/authentication_handler.h"
#include "net/http/header_handler.h"
#include "net/http/response_head_reader.h"

using namespace orv::http;
using namespace orv::base;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

class CountingHandler : public HeaderHandler {
 public:
  void ProcessResponseHeader(const UStringRef<UTF8>& head) override {
    HeaderHandler::ProcessResponseHeader(head);
    ++calls;
    last = S(head);
  }
  int calls = 0;
  std::string last;
};

// Feeds the pieces while the reader wants more; returns a text of everything it reports.
std::string Read(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts,
                 ResponseHeadReader& reader, const CountingHandler& handler) {
  std::size_t consumed = 0;
  bool stopped = false;
  fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* b, const std::uint8_t* e) {
    if (stopped || !reader.WantsMore())
      return;
    const std::size_t n = reader.Feed(ConstData(b, e));
    fuzz::Check(n <= std::size_t(e - b), "consumed more than given");
    consumed += n;
    if (n < std::size_t(e - b))
      stopped = true;
  });
  // The head is the consumed prefix, less the LF of a closing CR LF.
  std::string prefix = fuzz::Bytes(data, consumed);
  if (reader.Done() && reader.Head().SizeInUnits() + 1 == consumed && prefix.back() == '\n')
    prefix.pop_back();
  fuzz::CheckEqual(S(reader.Head()), prefix, "head is not the consumed prefix");
  fuzz::Check(reader.Head().SizeInUnits() <= ResponseHeadReader::kMaxHeadBytes, "head over limit");
  fuzz::Check(handler.calls == (reader.Done() ? 1 : 0), "handler not called once per head");
  if (reader.Done())
    fuzz::CheckEqual(handler.last, S(reader.Head()), "handler saw another head");
  return std::to_string(consumed) + "|" + std::to_string(reader.Done()) +
         std::to_string(reader.TooLong()) + "|" + std::to_string(reader.Status()) + "|" +
         std::to_string(reader.ContentLengthKnown()) + ":" +
         std::to_string(reader.ContentLength()) + "|" + std::to_string(reader.Chunked()) +
         std::to_string(reader.ProxyKeepAlive()) + "|" + std::to_string(reader.LineCount()) + "|" +
         S(reader.ServerChallenge()) + "|" + S(reader.ProxyChallenge()) + "|" +
         S(reader.Location());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CountingHandler h1, h2, h3;
  ResponseHeadReader whole(&h1);
  const std::string expected = Read(data, size, {}, whole, h1);
  ResponseHeadReader pieces(&h2);
  fuzz::CheckEqual(Read(data, size, fuzz::CutsFor(data, size), pieces, h2), expected,
                   "pieces differ");
  if (size <= 4096) {
    ResponseHeadReader bytes(&h3);
    fuzz::CheckEqual(Read(data, size, fuzz::EveryByte(size), bytes, h3), expected, "bytes differ");
  }

  ReplaceRequestHeaderHandler handler;
  handler.capturedHeaderName = U8("location:");
  handler.ProcessResponseHeader(whole.Head());

  AuthenticationHandler authentication({.proxyUser = U8("u"),
                                        .proxyPassword = U8("p"),
                                        .serverUser = U8("u"),
                                        .serverPassword = U8("p"),
                                        .proxyHost = U8("proxy"),
                                        .proxyPort = 8080});
  const std::string raw = fuzz::Bytes(data, size);
  const UStringRef<UTF8> rawText =
      EncodingCast<UStringRef<UTF8>>(ConstData(raw.data(), raw.data() + raw.size()));
  for (const UStringRef<UTF8>& challenge :
       {whole.ServerChallenge(), whole.ProxyChallenge(), rawText}) {
    CopiedUString<UTF8> authorization, realm;
    if (authentication.GetAuthorization(U8("GET"), challenge, U8("/"), authorization, realm, true,
                                        407)) {
      fuzz::CheckEqual(S(authorization.Ref()), "Basic dTpw", "answer");
      fuzz::Check(authentication.basicChallengeSeen, "answered without a Basic challenge");
      fuzz::Check(S(challenge).find(S(realm.Ref())) != std::string::npos,
                  "realm not from the challenge");
    }
  }
  return 0;
}
