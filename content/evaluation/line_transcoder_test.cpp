/*
 * Runs inputs through a LineMaker into a LineTranscoder and compares what comes out, written down
 * as one string. Each input is pushed in every way of cutting that allCuts lists, and the result
 * must be the same for each, which shows that piece boundaries do not matter. Two further tests
 * cover a null output and an unknown character set.
 */
#include "content/evaluation/line_transcoder.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/text/named_encoding.h"
#include "testing/foundation/test_support.h"

namespace orv::evaluation {

using namespace orv::base;

namespace {

// Writes each call as text in the order it came: <offset> for the start, the bytes as they are,
// [begin-end] for a break and $offset for the end. A single string comparison so checks order,
// text and offsets together.
class LineRecorder : public LineReceiver {
 public:
  void Start(std::uint64_t offset) override { text += "<" + std::to_string(offset) + ">"; }
  void Receive(ConstData d) override { text.append(d.Start(), d.End()); }
  void ReceiveLineBreak(Range<unsigned long long> b) override {
    text += "[" + std::to_string(b.Begin()) + "-" + std::to_string(b.End()) + "]";
  }
  void ReceiveEnd(std::uint64_t offset) override { text += "$" + std::to_string(offset); }
  std::string text;
};

std::string Transcode(const std::string& from, const std::string& to, const std::string& input,
                      bool reportErrors, Cut cut) {
  LineRecorder out;
  LineTranscoder transcoder(&out, IANANamedTextEncoding(from), IANANamedTextEncoding(to),
                            reportErrors);
  LineMaker lines(transcoder);
  PushCut(lines, ConstData(input.data(), input.size()), cut, 5, 3);
  return out.text;
}

// Offsets count input bytes, not converted ones: in the first case the 4 bytes of the first line
// become 5 in UTF-8, yet its two-byte break stays at 4-6.
TEST(LineTranscoder, ConvertsEachWholeLine) {
  struct {
    const char* id;
    const char* from;
    const char* to;
    std::string input;
    bool report;
    std::string output;
  } cases[] = {
      {"latin-to-utf8", "windows-1252", "UTF-8", "caf\xe9\r\n\x80uro\n", true,
       "<0>caf\xc3\xa9[4-6]\xe2\x82\xacuro[10-11]$11"},
      // A multi-byte character cut anywhere between pieces still converts.
      {"utf8-to-latin", "UTF-8", "ISO-8859-1", "\xc3\xa9t\xc3\xa9\n", true, "<0>\xe9t\xe9[5-6]$6"},
      {"last-line-without-break", "UTF-8", "ISO-8859-1", "a\nb\xc3\xa9", true,
       "<0>a[1-2]b\xe9[5-5]$5"},
      {"empty-lines", "UTF-8", "ISO-8859-1", "\n\n", true, "<0>[0-1][1-2]$2"},
      {"invalid-then-normal", "UTF-8", "ISO-8859-1", "ok\n\xff\xfe\nnext \xc3\xa9\n", true, ""},
      {"invalid-quiet", "UTF-8", "ISO-8859-1", "ok\n\xff\xfe\nnext\n", false,
       "<0>ok[2-3][5-6]next[10-11]$11"},
  };
  for (const auto& c : cases) {
    for (Cut cut : allCuts) {
      std::string got = Transcode(c.from, c.to, c.input, c.report, cut);
      // The error text between the prefix and the break comes from the conversion library, so only
      // the parts around it are compared. This case's output field is left empty and is not used.
      if (std::string(c.id) == "invalid-then-normal") {
        EXPECT_EQ(got.rfind("<0>ok[2-3]E: Transcoding error - ", 0), 0u) << got;
        EXPECT_NE(got.find("[5-6]next \xe9[13-14]$14"), std::string::npos) << got;
      } else {
        EXPECT_EQ(got, c.output) << c.id << " cut " << int(cut);
      }
    }
  }
}

TEST(LineTranscoder, WithoutOutputPassesNothing) {
  LineTranscoder transcoder(nullptr, IANANamedTextEncoding("UTF-8"),
                            IANANamedTextEncoding("ISO-8859-1"), true);
  LineMaker lines(transcoder);
  EXPECT_NO_THROW(PushCut(lines, ConstData("a\nb"), Cut::whole, 1));
}

// The exception comes from the constructor, while it opens the source set; no text has to be
// received first.
TEST(LineTranscoder, UnknownSetIsRefused) {
  EXPECT_THROW(LineTranscoder(nullptr, IANANamedTextEncoding("no-such-set-anywhere"),
                              IANANamedTextEncoding("UTF-8"), true),
               ICUResult);
}

}  // namespace

}  // namespace orv::evaluation
