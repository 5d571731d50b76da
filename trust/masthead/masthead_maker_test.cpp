#include "trust/masthead/masthead_maker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"

namespace orv::masthead {

using namespace orv::base;

namespace {

std::string Str(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

class RecordedHeaders : public MastheadHeaderReceiver {
 public:
  void Reset() override { fields.clear(); }
  DataReceiver& StartField(std::uint64_t, ConstData name) override {
    fields.push_back(Str(name) + "=");
    value_.target = &fields.back();
    return value_;
  }
  std::vector<std::string> fields;

 private:
  struct Value : DataReceiver {
    using DataReceiver::Receive;
    void Start() override {}
    void Receive(ConstData d) override { target->append(Str(d)); }
    void ReceiveEnd() override {}
    std::string* target = nullptr;
  } value_;
};

// Each part the body receiver gets, its lines joined by "|".
class RecordedParts : public LineReceiver {
 public:
  void Start(std::uint64_t) override { parts.emplace_back(); }
  void Receive(ConstData d) override { parts.back() += Str(d); }
  void ReceiveLineBreak(Range<unsigned long long>) override { parts.back() += "|"; }
  void ReceiveEnd(std::uint64_t) override {}
  std::vector<std::string> parts;
};

struct Outcome {
  std::string result;  // "read" or the exception's class
  std::vector<std::string> fields;
  std::vector<std::string> parts;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome Read(MastheadMaker& maker, const std::string& text) {
  RecordedHeaders headers;
  RecordedParts body;
  MessageMaker message(maker(headers, body));
  LineMaker lines(message);
  Outcome out;
  try {
    StartReceiveAndEnd(lines, ConstData(text.data(), text.size()));
    out.result = "read";
  } catch (const NotAMasthead&) {
    out.result = "NotAMasthead";
  }
  out.fields = headers.fields;
  out.parts = body.parts;
  return out;
}

const std::string kRelated =
    "Content-Type: multipart/related; type=\"Application/x-Pragle-Site-Masthead\"; boundary=r\r\n"
    "x-pragle-site-name: inner\r\n\r\n"
    "--r\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--r\r\n\r\nsecond\r\n--r--\r\n";

std::string Signed(const std::string& inner, const std::string& b = "s") {
  return "Content-Type: multipart/signed; boundary=" + b + "\r\nsubject: outer\r\n\r\n--" + b +
         "\r\n" + inner + "\r\n--" + b +
         "\r\nContent-Type: application/pkcs7-signature\r\n\r\nsignature bytes\r\n--" + b +
         "--\r\n";
}

struct Case {
  const char* id;
  std::string text;
  Outcome expected;
};

std::vector<Case> Cases() {
  const std::vector<std::string> innerParts = {"Content-Type: text/plain||first", "|second"};
  return {
      {"no-content-type",
       "subject: plain\r\n\r\ntext\r\n",
       {"NotAMasthead", {"subject=plain"}, {}}},
      {"related", kRelated, {"read", {"x-pragle-site-name=inner"}, innerParts}},
      {"type-parameter-other-case",
       "Content-Type: multipart/related; type=\"application/X-PRAGLE-site-masthead\"; "
       "boundary=r\r\n"
       "\r\n--r\r\n\r\nonly\r\n--r--\r\n",
       {"read", {}, {"|only"}}},
      {"type-parameter-missing",
       "Content-Type: multipart/related; boundary=r\r\n\r\n--r\r\n\r\nonly\r\n--r--\r\n",
       {"NotAMasthead", {}, {}}},
      {"type-parameter-longer",
       "Content-Type: multipart/related; type=\"Application/x-Pragle-Site-Masthead2\"; "
       "boundary=r\r\n\r\n--r\r\n\r\nonly\r\n--r--\r\n",
       {"NotAMasthead", {}, {}}},
      {"digest",
       "Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\nx\r\n--d--\r\n",
       {"NotAMasthead", {}, {}}},
      // Only the inner message's fields are left; the signature part never reaches the body.
      {"signed", Signed(kRelated), {"read", {"x-pragle-site-name=inner"}, innerParts}},
      {"signed-twice",
       Signed(Signed(kRelated), "t"),
       {"read", {"x-pragle-site-name=inner"}, innerParts}},
      {"signed-plain",
       Signed("organization: x\r\n\r\nplain\r\n"),
       {"NotAMasthead", {"organization=x"}, {}}},
  };
}

TEST(MastheadMessage, EachKindOfMessageIsReadOrRefused) {
  for (const Case& c : Cases()) {
    MastheadMaker maker;
    const Outcome got = Read(maker, c.text);
    EXPECT_EQ(got.result, c.expected.result) << c.id;
    EXPECT_EQ(got.fields, c.expected.fields) << c.id;
    EXPECT_EQ(got.parts, c.expected.parts) << c.id;
  }
}

TEST(MastheadMessage, OneMakerReadsOneMessageAfterAnotherAsFreshOnesDo) {
  // Every order of two cases, a refused one left half-way included: what the maker held
  // from the first message never shows in the second.
  const std::vector<Case> cases = Cases();
  for (const Case& first : cases) {
    for (const Case& second : cases) {
      MastheadMaker reused;
      Read(reused, first.text);
      MastheadMaker fresh;
      EXPECT_EQ(Read(reused, second.text), Read(fresh, second.text))
          << first.id << " then " << second.id;
    }
  }
}

}  // namespace

}  // namespace orv::masthead
