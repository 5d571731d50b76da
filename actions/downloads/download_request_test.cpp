/*
 * Exercises the exchange from its text forms up to a real HTTP round trip. The first tests turn
 * targets and answer lines into text and back through pure functions, the middle ones feed whole
 * documents to the reader and match the parsed answers to the targets asked, and the last ones
 * post a request file to a scripted loopback peer. The small helpers below build digests, run a
 * document or start an exchange, so each test shows only its inputs and the expected result. The
 * tests share nothing but constants and helpers, so they can run in any order.
 */
#include "actions/downloads/download_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/text/text_receivers.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/utf8_views.h"
#include "testing/net/loopback_peers.h"

using namespace orv::http;

namespace orv::downloads {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr auto S = &testing_text::Str;
constexpr auto R = &testing_text::View;
constexpr auto D = &testing_text::Bytes;

// The digit counts matter to the tests: 40 for the SHA-1 constants and 64 for the SHA-256 one. The
// rejected answer lines are made by cutting a SHA-1 constant short or by putting the 64 digits
// under the key "sha1".
const std::string kSha1Hex = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string kSha1Other = "84983e441c3bd26ebaae4aa1f95129e5e54670f1";
const std::string kSha256Hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

OpenSSLHashValue Sha1(const std::string& hex = kSha1Hex) {
  return MakeOpenSSLHashValueFromHex(D(hex), U8("sha1"));
}
OpenSSLHashValue Sha256() {
  return MakeOpenSSLHashValueFromHex(D(kSha256Hex), U8("sha256"));
}

std::string Text(const DownloadRequestTarget& t) {
  return S(DownloadRequestTargetToText(t).Ref());
}

// Runs the example from the header's opening comment, so a change to either text form has to be
// made there as well.
TEST(DownloadRequestTarget, Example) {
  DownloadRequestTarget t = DownloadRequestTarget::Indexed(
      7, 3, URL(U8("http://v/a")), NullOr<OpenSSLHashValue>(), NullOr<std::uint64_t>(10ull));
  EXPECT_EQ(Text(t), "aid=7,index=3,sha1=null,size=10,url=http%3a%2f%2fv%2fa");
  EXPECT_TRUE(TextToDownloadResponse(U8("aid=7,index=3,sha1=null,status=Available")).Answers(t));
}

TEST(DownloadRequestTarget, TextForms) {
  // The URL holds "?", "=", "&" and ",", the bytes that would confuse a line split at commas and
  // equals signs. In the encoded form "=" becomes "%3d" and "," becomes "%2c", in lower-case hex.
  const URL url(U8("http://vendor:80/get?a=1&b=2,c"));
  const std::string encodedUrl = "http%3a%2f%2fvendor%3a80%2fget%3fa%3d1%26b%3d2%2cc";
  struct Case {
    DownloadRequestTarget target;
    std::string text;
  };
  // The rows pin down which digest takes the fixed "sha1=" place and which ones trail the URL.
  // With SHA-256 listed before SHA-1, the SHA-1 still moves to the front; with two SHA-1 digests,
  // the first takes the place and the second trails as another "sha1=". The last row gives an
  // index of 0, which must be written as "0" and not as "null", and a digest built from a bare 64,
  // which must leave no trace in the line.
  const std::vector<Case> cases = {
      {DownloadRequestTarget::Indexed(7, 3, url, NullOr<OpenSSLHashValue>(Sha1()),
                                      NullOr<std::uint64_t>(1024ull)),
       "aid=7,index=3,sha1=" + kSha1Hex + ",size=1024,url=" + encodedUrl},
      {DownloadRequestTarget::Dynamic(7, std::vector<OpenSSLHashValue>{Sha256(), Sha1()}, 5, url),
       "aid=7,index=null,sha1=" + kSha1Hex + ",size=5,url=" + encodedUrl + ",sha256=" + kSha256Hex},
      {DownloadRequestTarget::Dynamic(7, Sha256(), 5, url),
       "aid=7,index=null,sha1=null,size=5,url=" + encodedUrl + ",sha256=" + kSha256Hex},
      {DownloadRequestTarget::Dynamic(7, std::vector<OpenSSLHashValue>{Sha1(), Sha1(kSha1Other)}, 5,
                                      url),
       "aid=7,index=null,sha1=" + kSha1Hex + ",size=5,url=" + encodedUrl + ",sha1=" + kSha1Other},
      {DownloadRequestTarget::URLRequest(4294967295u),
       "aid=4294967295,index=null,sha1=null,size=null,url=null"},
      {DownloadRequestTarget(NullOr<ActionID>(9u), NullOr<std::uint32_t>(0u),
                             {OpenSSLHashValue(64), Sha256()}, {}, NullOr<URL>(url)),
       "aid=9,index=0,sha1=null,size=null,url=" + encodedUrl + ",sha256=" + kSha256Hex},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text(c.target), c.text);
}

TEST(DownloadRequestTarget, Kinds) {
  const URL url(U8("http://v/a"));
  EXPECT_TRUE(DownloadRequestTarget::URLRequest(1).IsURLRequest());
  EXPECT_THROW(DownloadRequestTarget({}, {}, {}, {}, NullOr<URL>(url)), NotADownloadRequestTarget);
  // By hash without a size, or without any hash: neither kind.
  EXPECT_THROW(DownloadRequestTarget(NullOr<ActionID>(1u), {}, {Sha1()}, {}, NullOr<URL>(url)),
               NotADownloadRequestTarget);
  EXPECT_THROW(DownloadRequestTarget(NullOr<ActionID>(1u), {}, {}, NullOr<std::uint64_t>(1ull),
                                     NullOr<URL>(url)),
               NotADownloadRequestTarget);
  // The factory goes through the constructor's check as well: an empty digest list leaves no valid
  // kind, even with an id, a size and a URL.
  EXPECT_THROW(DownloadRequestTarget::Dynamic(1, std::vector<OpenSSLHashValue>{}, 1, url),
               NotADownloadRequestTarget);
}

TEST(DownloadRequestTarget, Ordering) {
  const URL url(U8("http://v/a"));
  // The two targets differ only in the index, so the index alone decides the order: a present one
  // sorts before an absent one.
  DownloadRequestTarget indexed(NullOr<ActionID>(1u), NullOr<std::uint32_t>(2u), {Sha1()},
                                NullOr<std::uint64_t>(5ull), NullOr<URL>(url));
  DownloadRequestTarget unindexed(NullOr<ActionID>(1u), {}, {Sha1()}, NullOr<std::uint64_t>(5ull),
                                  NullOr<URL>(url));
  EXPECT_TRUE(indexed < unindexed);
  EXPECT_FALSE(unindexed < indexed);
  EXPECT_FALSE(indexed == unindexed);
  DownloadRequestTarget copy = indexed;
  EXPECT_TRUE(copy == indexed);
  // Equal values must not sort before one another, or sorted containers would treat them as
  // distinct.
  EXPECT_FALSE(copy < indexed);
  // These two differ only in status, so their order comes from the enum values, Available (0)
  // before NotAvailable (1).
  DownloadResponse a(NullOr<OpenSSLHashValue>(Sha1()), {}, {}, DownloadResponse::Available);
  DownloadResponse b(NullOr<OpenSSLHashValue>(Sha1()), {}, {}, DownloadResponse::NotAvailable);
  DownloadResponse c({}, NullOr<ActionID>(1u), NullOr<std::uint32_t>(0u),
                     DownloadResponse::Available);
  EXPECT_TRUE(a < b);
  // By status alone c (0) would come before b (1), so this also shows that the hash is compared
  // ahead of the status.
  EXPECT_TRUE(b < c);  // a hash before none
  EXPECT_FALSE(a == b);
  // The constructor that takes a target must give the same value as spelling out its first hash,
  // action id and index.
  EXPECT_TRUE(DownloadResponse(indexed, DownloadResponse::Available) ==
              DownloadResponse(NullOr<OpenSSLHashValue>(Sha1()), NullOr<ActionID>(1u),
                               NullOr<std::uint32_t>(2u), DownloadResponse::Available));
}

TEST(DownloadRequest, Document) {
  std::string out;
  StringReceiver collect(out);
  WriteDownloadRequest({DownloadRequestTarget::URLRequest(1),
                        DownloadRequestTarget::Dynamic(2, Sha256(), 3, URL(U8("x")))},
                       collect);
  EXPECT_EQ(out,
            "0\naid=1,index=null,sha1=null,size=null,url=null\naid=2,index=null,sha1=null,"
            "size=3,url=x,sha256=" +
                kSha256Hex + "\n");
  // The receiver keeps writing into the same string, so it is emptied before the second document.
  out.clear();
  // With no targets the document is still the version line, not an empty file.
  WriteDownloadRequest({}, collect);
  EXPECT_EQ(out, "0\n");
}

TEST(DownloadResponse, AnswerLines) {
  // For a row with ok false, only the line is used; the other expected values are fillers.
  struct Case {
    std::string line;
    bool ok;
    NullOr<ActionID> aid;
    NullOr<std::uint32_t> index;
    NullOr<OpenSSLHashValue> hash;
    DownloadResponse::Status status;
  };
  using St = DownloadResponse;
  const NullOr<ActionID> a7(7u);
  const NullOr<std::uint32_t> i3(3u);
  const NullOr<OpenSSLHashValue> h1(Sha1()), h256(Sha256());
  // The second row shows that key names are ignored apart from the third, and that text after the
  // status is too. The rejected rows cover a status in the wrong case or with a trailing space,
  // lines that name neither an id with an index nor a hash, lines that end too early, and ids that
  // are not numbers or do not fit: 4294967296 is one more than a 32-bit ActionID can hold. The
  // digests fail by length, by a "z" among 40 digits, or by an unknown algorithm. In "====", the
  // first value is "===", which runs to the end of the line.
  const std::vector<Case> cases = {
      {"aid=7,index=3,sha1=null,status=Available", true, a7, i3, {}, St::Available},
      {"x=7,y=3,sha1=null,z=Available,extra=1", true, a7, i3, {}, St::Available},
      {"aid=7,index=3,sha1=null,status=InProcess", true, a7, i3, {}, St::NotAvailable},
      {"aid=7,index=3,sha1=null,status=NotAvailable", true, a7, i3, {}, St::NotAvailable},
      {"aid=7,index=3,sha1=null,status=ActiveDownloadsNoSpace",
       true,
       a7,
       i3,
       {},
       St::ActiveDownloadsNoSpace},
      {"aid=null,index=null,hash=" + kSha1Hex + ",status=Available",
       true,
       {},
       {},
       h1,
       St::Available},
      {"aid=7,index=null,sha256=" + kSha256Hex + ",status=Available",
       true,
       a7,
       {},
       h256,
       St::Available},
      {"aid=7,index=3,sha1=null,status=available", false, {}, {}, {}, St::Available},
      {"aid=7,index=3,sha1=null,status=Available ", false, {}, {}, {}, St::Available},
      {"aid=null,index=null,sha1=null,status=Available", false, {}, {}, {}, St::Available},
      {"aid=7,index=null,sha1=null,status=Available", false, {}, {}, {}, St::Available},
      {"aid=7,index=3", false, {}, {}, {}, St::Available},
      {"aid=7,index=3,sha1=null", false, {}, {}, {}, St::Available},
      {"aid=x7,index=3,sha1=null,status=Available", false, {}, {}, {}, St::Available},
      {"aid=4294967296,index=3,sha1=null,status=Available", false, {}, {}, {}, St::Available},
      {"aid=7,index=3,sha1=abc,status=Available", false, {}, {}, {}, St::Available},
      {"aid=7,index=3,sha1=" + kSha256Hex + ",status=Available", false, {}, {}, {}, St::Available},
      {"aid=7,index=3,sha1=" + kSha1Hex.substr(0, 39) + "z,status=Available",
       false,
       {},
       {},
       {},
       St::Available},
      {"aid=7,index=3,whirl=" + kSha1Hex + ",status=Available", false, {}, {}, {}, St::Available},
      {"", false, {}, {}, {}, St::Available},
      {"====", false, {}, {}, {}, St::Available},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    if (!c.ok) {
      // A try block is used instead of EXPECT_THROW because the text of the exception is checked
      // too. A line that runs out of "=" must also arrive as NotADownloadResponse: a
      // NextKeyOrValueException let through would miss this catch and fail the test.
      try {
        TextToDownloadResponse(R(c.line));
        ADD_FAILURE() << "read";
      } catch (const NotADownloadResponse& e) {
        if (!c.line.empty()) {  // an empty text reads as the class name
          EXPECT_EQ(S(e.uwhat()), c.line);
        }
      }
      continue;
    }
    DownloadResponse r = TextToDownloadResponse(R(c.line));
    EXPECT_TRUE(r == DownloadResponse(c.hash, c.aid, c.index, c.status));
  }
}

// Walks the line the way a parser does, each search starting where the last value ended. In
// "a=1,bb=22" the first value is byte 2, so its end is the comma at byte 3; NextKey steps over
// that comma and reads "bb" up to the "=" at byte 6. NextValue from the same comma finds that "="
// and returns "22", which ends at the end of the line, so both functions then throw. NextKey
// cannot fetch the first key, since it would skip the "a" as if it were a comma.
TEST(DownloadResponse, NextKeyAndValue) {
  const std::string line = "a=1,bb=22";
  const auto* b = reinterpret_cast<const unsigned char*>(line.data());
  const auto* e = b + line.size();
  UStringRef<UTF8> v1 = DownloadMirrorUtils::NextValue(b, e);
  EXPECT_EQ(S(v1), "1");
  EXPECT_EQ(S(DownloadMirrorUtils::NextKey(v1.end(), e)), "bb");
  UStringRef<UTF8> v2 = DownloadMirrorUtils::NextValue(v1.end(), e);
  EXPECT_EQ(S(v2), "22");
  EXPECT_THROW(DownloadMirrorUtils::NextValue(v2.end(), e), NextKeyOrValueException);
  EXPECT_THROW(DownloadMirrorUtils::NextKey(v2.end(), e), NextKeyOrValueException);
}

std::vector<DownloadResponse> Read(const std::string& document,
                                   std::vector<CopiedUString<UTF8>>* rejected = nullptr) {
  ConstDataReader reader(D(document));
  return ReadDownloadResponse(reader, rejected);
}

TEST(DownloadResponse, Documents) {
  const std::string good = "aid=7,index=3,sha1=null,status=Available";
  EXPECT_TRUE(Read("0").empty());
  EXPECT_TRUE(Read("").empty());
  // The first line is the version, whatever it says: an answer there is lost.
  EXPECT_TRUE(Read(good + "\n").empty());
  // The version line is not checked, only dropped, and the last answer counts without a line end.
  EXPECT_EQ(Read("not a number\n" + good).size(), 1u);
  // Mixes line ends: CR LF is one cut, the empty line between the answers is skipped rather than
  // rejected, and a lone CR ends the last line.
  std::vector<DownloadResponse> r = Read("0\r\n" + good + "\r\n\r\n" + good + "\r");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].GetStatus(), DownloadResponse::Available);
}

TEST(DownloadResponse, ABadLineLosesOnlyItself) {
  std::vector<CopiedUString<UTF8>> rejected;
  // The 70000-byte line has no "=" and stands before a good one, so the reader must get past all
  // of it to reach index 4. The last line has no LF.
  std::vector<DownloadResponse> r = Read(
      "0\naid=7,index=1,sha1=null,status=Available\n"
      "aid=7,index=2,sha1=null,status=Broken\n"
      "aid=7,index=3,sha1=null,status=NotAvailable\n" +
          std::string(70000, 'x') + "\naid=7,index=4,sha1=null,status=Available",
      &rejected);
  // ASSERT rather than EXPECT, as the lines below index into the vector.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(*r[0].Index(), 1u);
  EXPECT_EQ(*r[1].Index(), 3u);
  EXPECT_EQ(*r[2].Index(), 4u);
  ASSERT_EQ(rejected.size(), 2u);
  EXPECT_EQ(S(rejected[0].Ref()), "aid=7,index=2,sha1=null,status=Broken");
}

TEST(DownloadResponse, AnswersAreMatchedByNameNotCounted) {
  const URL url(U8("http://v/a"));
  std::vector<DownloadRequestTarget> targets = {
      DownloadRequestTarget::Indexed(7, 1, url, {}, NullOr<std::uint64_t>(1ull)),
      DownloadRequestTarget::Dynamic(7, Sha1(), 2, url),
      DownloadRequestTarget::Dynamic(7, std::vector<OpenSSLHashValue>{Sha256(), Sha1(kSha1Other)},
                                     3, url),
  };
  // As many answers as targets, but for other items: nothing is answered.
  std::vector<DownloadResponse> wrong = Read(
      "0\naid=7,index=2,sha1=null,status=Available\n"
      "aid=8,index=null,sha1=" +
      kSha1Hex +
      ",status=Available\n"
      "aid=null,index=null,sha256=" +
      std::string(64, '0') + ",status=Available\n");
  ASSERT_EQ(wrong.size(), 3u);
  for (const NullOr<DownloadResponse>& m : MatchDownloadResponses(targets, wrong))
    EXPECT_TRUE(m.IsNull());
  // The right answers in another order each find their own target.
  std::vector<DownloadResponse> right =
      Read("0\naid=null,index=null,sha256=" + kSha256Hex +
           ",status=NotAvailable\n"
           "aid=7,index=null,hash=" +
           kSha1Hex +
           ",status=Available\n"
           "aid=7,index=1,sha1=null,status=ActiveDownloadsNoSpace\n");
  // The answers arrive in the reverse order of the targets, and each has its own status, so a
  // match by position would show. The first one has no action id and is matched by SHA-256 alone;
  // the second spells its SHA-1 key as "hash".
  std::vector<NullOr<DownloadResponse>> m = MatchDownloadResponses(targets, right);
  ASSERT_EQ(m.size(), 3u);
  ASSERT_FALSE(m[0].IsNull());
  EXPECT_EQ(m[0]->GetStatus(), DownloadResponse::ActiveDownloadsNoSpace);
  ASSERT_FALSE(m[1].IsNull());
  EXPECT_EQ(m[1]->GetStatus(), DownloadResponse::Available);
  ASSERT_FALSE(m[2].IsNull());
  EXPECT_EQ(m[2]->GetStatus(), DownloadResponse::NotAvailable);
  // By ordinal, a digest the answer names must be the target's.
  DownloadRequestTarget withHash =
      DownloadRequestTarget::Indexed(7, 1, url, NullOr<OpenSSLHashValue>(Sha1()), {});
  EXPECT_FALSE(TextToDownloadResponse(R("aid=7,index=1,sha1=" + kSha1Other + ",status=Available"))
                   .Answers(withHash));
  EXPECT_TRUE(TextToDownloadResponse(R("aid=7,index=1,sha1=" + kSha1Hex + ",status=Available"))
                  .Answers(withHash));
}

// Reports a stop the first time it is asked; the tests pass a plain Interruptor where no stop is
// wanted.
class StopNow : public Interruptor {
 public:
  void ThrowOnStopRequest() const override { throw StopRequest(); }
};

std::vector<DownloadResponse> Exchange(const ScriptedHttpPeer& peer, const TempFolder& folder,
                                       const std::vector<DownloadRequestTarget>& targets,
                                       const Interruptor& interruptor) {
  const std::string requestUrl = peer.Url("/DownloadRequest");
  // The proxy, TLS and credential members are left at their defaults. The timeout is twenty
  // seconds, given in microseconds. Both files lie in the test's own folder, since the exchange
  // leaves their removal to its caller.
  return UpstreamDownloadRequest(
      targets,
      {.requestFile = FileLocation(R(folder.File("request"))),
       .responseFile = FileLocation(R(folder.File("response"))),
       .requestUrl = URL(R(requestUrl)),
       .timeout = TimeInterval(20 * TimeInterval::Second().Microseconds())},
      interruptor);
}

TEST(UpstreamDownloadRequest, PostsTheDocumentAndReadsTheAnswer) {
  ORV_REQUIRE_TOOL("python3");
  const std::string answer = "0\naid=7,index=3,sha1=null,status=Available\n";
  // The body is spelled twice: in answer the compiler turns "\n" into LF, while in the raw string
  // it stays a JSON escape for the peer to decode. Content-Length is taken from answer, so the two
  // texts must be changed together.
  ScriptedHttpPeer peer(
      R"({"connections": [{"exchanges": [{"status": 200, "headers": [["Content-Length", ")" +
      std::to_string(answer.size()) +
      R"("]], "body": "0\naid=7,index=3,sha1=null,status=Available\n"}]}]})");
  TempFolder folder;
  std::vector<DownloadRequestTarget> targets = {DownloadRequestTarget::Indexed(
      7, 3, URL(U8("http://v/a")), {}, NullOr<std::uint64_t>(10ull))};
  std::vector<DownloadResponse> r = Exchange(peer, folder, targets, Interruptor());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].Answers(targets[0]));
  // Checks the bytes the peer received in the first exchange of its first connection, so the
  // request file must have been sent whole and unchanged.
  EXPECT_EQ(peer.Body(0, 0), "0\naid=7,index=3,sha1=null,size=10,url=http%3a%2f%2fv%2fa\n");
  // rfind with position 0 can only match at the start, which makes this a prefix test that does
  // not search the rest of the head.
  EXPECT_EQ(peer.Head(0, 0).rfind("POST /DownloadRequest ", 0), 0u);
}

TEST(UpstreamDownloadRequest, AnotherStatusOrAStopGivesNoAnswers) {
  ORV_REQUIRE_TOOL("python3");
  ScriptedHttpPeer peer(
      R"({"connections": [{"exchanges": [{"status": 500, "headers": [["Content-Length", "44"]], "body": "0\naid=7,index=3,sha1=null,status=Available\n"}]}]})");
  TempFolder folder;
  std::vector<DownloadRequestTarget> targets = {DownloadRequestTarget::URLRequest(7)};
  EXPECT_TRUE(Exchange(peer, folder, targets, Interruptor()).empty());

  ScriptedHttpPeer stalled(R"({"connections": [{"exchanges": [{"stall": 30, "status": 200}]}]})");
  // The StopRequest thrown by the interruptor must not reach the caller; it shows only as an empty
  // list.
  EXPECT_TRUE(Exchange(stalled, folder, targets, StopNow()).empty());
}

}  // namespace

}  // namespace orv::downloads
