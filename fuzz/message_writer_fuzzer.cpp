// The structured message writer (actions/downloads/message_writer.h): any bytes, cut at NULs
// into header values, written as the fields "X-Field" (the last piece is the body) in front
// of a CR LF flattener, then read back with the message maker.
//
// Checks:
// - no value starts a header line of its own: exactly one field per value comes back, each
//   named "x-field";
// - the body comes back with its lines, every break made CR LF;
// - a value without breaks comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "actions/downloads/message_writer.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/text/text_receivers.h"
#include "fuzz/fuzz_support.h"

using namespace orv::downloads;
using namespace orv::base;

namespace {

ConstData D(const std::string& s) {
  return ConstData(s.data(), s.data() + s.size());
}

class Collect : public MessageReceiver {
 public:
  void Start(std::uint64_t) override {}
  DataReceiver& StartField(std::uint64_t, ConstData name) override {
    names.emplace_back(name.begin(), name.end());
    values.emplace_back();
    value_.Bind(values.back());
    return value_;
  }
  void EndField(std::uint64_t) override {}
  LineReceiver& StartBody(std::uint64_t) override { return flattener_(ConstData("\r\n"), body_); }
  void ReceiveEnd(std::uint64_t) override {}

  std::vector<std::string> names;
  std::vector<std::string> values;
  std::string body;

 private:
  StringReceiver value_;
  StringReceiver body_{body};
  LineFlattener flattener_;
};

// The body as a CR LF flattener writes it.
std::string CrLf(const std::string& body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' || body[i] == '\n') {
      if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
        ++i;
      out += "\r\n";
    } else {
      out += body[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::Bytes(data, size);
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t at; (at = input.find('\0', from)) != std::string::npos; from = at + 1)
    pieces.push_back(input.substr(from, at - from));
  const std::string body = input.substr(from);

  std::string text;
  StringReceiver collect(text);
  LineFlattener crlf(ConstData("\r\n"), collect);
  MessageWriter writer(crlf);
  writer.Start(0);
  for (const std::string& value : pieces)
    PutEntireField(writer, "X-Field", D(value));
  LineReceiver& bodyLines = writer.StartBody(0);
  LineMaker maker(bodyLines);
  maker.Start();
  maker.Receive(D(body));
  maker.ReceiveEnd();
  writer.ReceiveEnd(0);

  Collect parsed;
  MessageMaker message(parsed);
  LineMaker lines(message);
  lines.Start();
  lines.Receive(D(text));
  lines.ReceiveEnd();

  fuzz::Check(parsed.names.size() == pieces.size(), "message writer: field count", input, text);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    fuzz::CheckEqual(parsed.names[i], "x-field", "message writer: field name");
    if (pieces[i].find_first_of("\r\n") == std::string::npos &&
        pieces[i].find_first_not_of(" \t") == 0)
      fuzz::CheckEqual(parsed.values[i], pieces[i], "message writer: a one-line value");
  }
  fuzz::CheckEqual(parsed.body, CrLf(body), "message writer: the body");
  return 0;
}
