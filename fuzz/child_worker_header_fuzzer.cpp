// Co-process headers (relevance/engine/child_worker_message.h) and their framing by the
// channel endpoint (child_worker_pipe.h).
//
// Checks, for the input:
// - as a header text (the bytes between "<" and "/>"), parseHeader accepts it or throws
//   ProtocolError leaving the header unchanged; an accepted header composed again (when it
//   fits) parses back to the same name and attributes;
// - as a value, escaping then unescaping gives it back, and a value cut to fit by
//   MsgHeaderBuf::AddTruncated still gives a header that parses, its value a prefix of the
//   input;
// - as channel bytes, an endpoint reads the same headers, then the same error, whether the
//   bytes arrive in one read or in the reads of a cut plan (one datagram of a SOCK_SEQPACKET
//   socket pair per piece, so that each read returns exactly one piece).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "relevance/engine/child_worker_errors.h"
#include "relevance/engine/child_worker_message.h"
#include "relevance/engine/child_worker_pipe.h"
#include "relevance/engine/child_worker_system.h"

namespace {

using namespace orv::relevance_engine::ChildWorker;
using namespace orv::files;

std::string Show(const MsgHeader& h) {
  std::string s = "<" + h.name;
  for (const auto& [name, value] : h.attributes)
    s += " " + name + "=\"" + escapeValue(value) + "\"";
  return s + "/>";
}

bool SameHeader(const MsgHeader& a, const MsgHeader& b) {
  return a.name == b.name && a.attributes == b.attributes;
}

void CheckHeaderText(const std::string& text) {
  MsgHeader header("unchanged");
  header.addAttribute("kept", "yes");
  try {
    parseHeader(Parent, text.data(), text.data() + text.size(), header);
  } catch (const ProtocolError&) {
    fuzz::Check(header.name == "unchanged" && header.attributes.size() == 1,
                "child worker: a refused header changed the header", text);
    return;
  }
  fuzz::Check(nameIsValid(header.name.data(), header.name.data() + header.name.size()),
              "child worker: a header with an invalid name was accepted", text);
  MsgHeaderBuf composed;
  try {
    composeHeader(Parent, header, composed);
  } catch (const ProtocolError&) {
    return;  // longer than 256 bytes once escaped
  }
  const char* bytes = reinterpret_cast<const char*>(composed.Bytes());
  std::string written(bytes, composed.Size());
  fuzz::Check(
      written.size() >= 3 && written.front() == '<' && written.substr(written.size() - 2) == "/>",
      "child worker: a composed header is not framed", text, written);
  MsgHeader back;
  try {
    parseHeader(Parent, bytes + 1, bytes + composed.Size() - 2, back);
  } catch (const ProtocolError&) {
    fuzz::Fail("child worker: a composed header does not parse", text, written);
  }
  fuzz::Check(SameHeader(header, back), "child worker: a composed header parses otherwise", text,
              Show(back));
}

void CheckValue(const std::string& value) {
  std::string escaped = escapeValue(value);
  fuzz::CheckEqual(value, unescapeValue(escaped.data(), escaped.data() + escaped.size()),
                   "child worker: unescaping the escaped value changes it");

  MsgHeaderBuf buf;
  fuzz::Check(buf.Begin("error", 5) && buf.Add("type", 4, "Invalid", 7),
              "child worker: a short header does not fit");
  buf.AddTruncated("debugInfo", 9, value.data(), value.size());
  if (!buf.Finish())
    return;
  fuzz::Check(buf.Size() <= kMaxHeaderBytes, "child worker: a header longer than its limit", value);
  const char* bytes = reinterpret_cast<const char*>(buf.Bytes());
  MsgHeader parsed;
  try {
    parseHeader(Child, bytes + 1, bytes + buf.Size() - 2, parsed);
  } catch (const ProtocolError&) {
    fuzz::Fail("child worker: a truncated header does not parse", value,
               std::string(bytes, buf.Size()));
  }
  const std::string* kept = parsed.find("debugInfo");
  fuzz::Check(kept != nullptr && value.compare(0, kept->size(), *kept) == 0,
              "child worker: the truncated value is not a prefix of the value", value,
              kept ? *kept : "(none)");
}

// What an endpoint reads from the pieces: each header, then the error that ended reading.
std::string ReadChannel(const std::uint8_t* data, std::size_t size,
                        const std::vector<std::size_t>& cuts) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0)
    return "no socket pair";
  FileDescriptor readEnd(fds[0]);
  FileDescriptor writeEnd(fds[1]);
  bool written = true;
  fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
    if (from != to && write(writeEnd.fd, from, std::size_t(to - from)) != to - from)
      written = false;
  });
  if (!written)
    return "short write";
  writeEnd.Close();
  FileDescriptor unused;
  PipeInterface end(Parent, readEnd, unused);
  std::string log;
  for (;;) {
    MsgHeader header;
    try {
      end.read(header, 0);
    } catch (const ErrorWithDebugInfo& e) {
      return log + "!" + e.type;
    }
    log += Show(header) + "\n";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  CheckHeaderText(input);
  CheckValue(input);
  std::string whole = ReadChannel(data, size, {});
  std::string pieces = ReadChannel(data, size, fuzz::CutsFor(data, size));
  fuzz::CheckEqual(whole, pieces, "child worker: the channel reads pieces otherwise");
  return 0;
}
