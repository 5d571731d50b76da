#include "actions/downloads/message_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/text/text_receivers.h"
#include "testing/foundation/utf8_views.h"

namespace orv::downloads {

using namespace orv::base;

namespace {

constexpr auto D = &testing_text::Bytes;

struct Field {
  std::string name;
  std::string value;
};

// Writes the fields and the body through a writer in front of a flattener with break.
std::string Write(const std::vector<Field>& fields, const std::string& body,
                  const char* lineBreak = "\r\n") {
  std::string out;
  StringReceiver collect(out);
  std::string breakBytes(lineBreak);
  LineFlattener flattener(D(breakBytes), collect);
  MessageWriter writer(flattener);
  writer.Start(0);
  for (const Field& f : fields)
    PutEntireField(writer, D(f.name), D(f.value));
  LineReceiver& bodyLines = writer.StartBody(0);
  LineMaker maker(bodyLines);
  maker.Start();
  maker.Receive(D(body));
  maker.ReceiveEnd();
  writer.ReceiveEnd(0);
  return out;
}

// The fields and body a parser reads back.
class Collect : public MessageReceiver {
 public:
  void Start(std::uint64_t) override {}
  DataReceiver& StartField(std::uint64_t, ConstData name) override {
    fields.push_back({std::string(name.begin(), name.end()), ""});
    value_.Bind(fields.back().value);
    return value_;
  }
  void EndField(std::uint64_t) override {}
  LineReceiver& StartBody(std::uint64_t) override { return flattener_(ConstData("\n"), body_); }
  void ReceiveEnd(std::uint64_t) override {}

  std::vector<Field> fields;
  std::string body;

 private:
  StringReceiver value_;
  StringReceiver body_{body};
  LineFlattener flattener_;
};

TEST(MessageWriter, Example) {
  EXPECT_EQ(Write({{"Host", "relay"}}, ""), "Host: relay\r\n\r\n");
}

TEST(MessageWriter, Layouts) {
  struct Case {
    std::vector<Field> fields;
    std::string body;
    const char* lineBreak;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{}, "", "\r\n", "\r\n"},
      {{{"X-A", "first\nsecond"}}, "", "\r\n", "X-A: first\r\n\tsecond\r\n\r\n"},
      {{{"X-A", "a\r\nb\rc"}}, "", "\n", "X-A: a\n\tb\n\tc\n\n"},
      {{{"b", "2"}, {"a", "1"}, {"b", "3"}}, "", "\r\n", "b: 2\r\na: 1\r\nb: 3\r\n\r\n"},
      {{{"Empty", ""}}, "", "\r\n", "Empty: \r\n\r\n"},
      {{{"Case-Kept ", " v "}}, "", "\r\n", "Case-Kept :  v \r\n\r\n"},
      {{{"A", "1"}}, "line1\nline2", "\r\n", "A: 1\r\n\r\nline1\r\nline2"},
      {{{"A", "1"}}, "line1\r\n", "\r\n", "A: 1\r\n\r\nline1\r\n"},
      // A break at the very end of a value is dropped: it could only end the header.
      {{{"A", "1\r\n"}, {"B", "2"}}, "", "\r\n", "A: 1\r\nB: 2\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(Write(c.fields, c.body, c.lineBreak), c.out);
  }
}

TEST(MessageWriter, NoValueStartsAHeaderOfItsOwn) {
  const std::vector<std::string> values = {
      "x\r\nInjected: 1", "x\nInjected: 1",     "x\rInjected: 1", "x\r\n\r\nbody-now",
      "\r\nInjected: 1",  "x\n\n\nInjected: 1", "x\r\n",          "\n",
  };
  for (const std::string& v : values) {
    SCOPED_TRACE(v);
    std::string text = Write({{"A", v}, {"B", "2"}}, "the body");
    Collect parsed;
    MessageMaker message(parsed);
    LineMaker lines(message);
    lines.Start();
    lines.Receive(D(text));
    lines.ReceiveEnd();
    ASSERT_EQ(parsed.fields.size(), 2u) << text;
    EXPECT_EQ(parsed.fields[0].name, "a");
    EXPECT_EQ(parsed.fields[1].name, "b");
    EXPECT_EQ(parsed.fields[1].value, "2");
    EXPECT_EQ(parsed.body, "the body");
  }
}

TEST(MessageWriter, RefusesANameWithABreak) {
  for (const char* name : {"A\r\nInjected", "A\nB", "A\r"}) {
    std::string out;
    StringReceiver collect(out);
    LineFlattener flattener(ConstData("\r\n"), collect);
    MessageWriter writer(flattener);
    writer.Start(0);
    EXPECT_THROW(PutEntireField(writer, name, ConstData("v")), BadMessageFieldName);
    EXPECT_EQ(out, "");
  }
}

}  // namespace

}  // namespace orv::downloads
