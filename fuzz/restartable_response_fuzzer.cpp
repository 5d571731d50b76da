// The response head of a resumed download as the restartable handler checks it
// (actions/downloads/http_restartable_handler.h): any bytes as the lower-case header block
// of a 206 answer to "Range: bytes=30000-" for a file listed with 100000 bytes.
//
// Checks:
// - the head is accepted or refused with one of the handler's own exceptions, nothing else;
// - an accepted head has a Content-Range that starts at line start, names the resume offset
//   as its first byte and the listed size as its total (as decimal numbers: "0100000" is
//   100000), and the size it records is the listed one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "actions/downloads/http_restartable_handler.h"
#include "actions/downloads/job_folder_files.h"
#include "trust/crypto/startup.h"
#include "fuzz/fuzz_support.h"

using namespace orv::downloads;
using namespace orv::commands;
using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

struct World {
  std::string folder;
  FileLocation location;
  DownloadFileInfo info{
      U8("http://127.0.0.1/x"), U8("100000"), U8(""), U8(""), true, true, 1, false};
  World() {
    InitializeOpenSSL(false);
    folder = fuzz::ScratchFolder("restartable_response_fuzzer", "1_tmp");
    static std::string digests;
    digests = folder + "/1_hash";
    std::atexit([] { std::remove(digests.c_str()); });
    const auto* p = reinterpret_cast<const uint8_t*>(folder.data());
    location = FileLocation(UStringRef<UTF8>(p, p + folder.size()));
    // A partial file of three verified blocks, so every attempt resumes at 30000.
    HttpRestartableHandler h({});
    h.Set(info, {.url = URL(U8("http://127.0.0.1/x")),
                 .folder = location,
                 .workName = U8("1"),
                 .ordinal = 1});
    h.NeedToReceive();
    h.SetHttpStatus(200);
    h.ProcessResponseHeader(U8("http/1.1 200 ok\n"));
    h.ReceiveStart();
    const std::string block(30000, 'b');
    h.Receive(ConstData(block.data(), block.size()));
    h.Reset();
  }
};

// The decimal numeral at `at` without its leading zeros ("" when there is no digit there).
std::string DigitsAt(const std::string& text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9')
    ++end;
  while (at + 1 < end && text[at] == '0')
    ++at;
  return at < end ? text.substr(at, end - at) : std::string();
}

World& TheWorld() {
  static World world;
  return world;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TheWorld();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = TheWorld();
  HttpRestartableHandler h({});
  h.Set(w.info, {.url = URL(U8("http://127.0.0.1/x")),
                 .folder = w.location,
                 .workName = U8("1"),
                 .ordinal = 1});
  h.NeedToReceive();
  fuzz::Check(h.BytesReceived() == 30000, "resumes at 30000");
  h.SetHttpStatus(206);
  const UStringRef<UTF8> head(data, data + size);
  bool accepted = true;
  try {
    h.ProcessResponseHeader(head);
  } catch (const HttpRestartableBadRangeSpecifier&) {
    accepted = false;
  } catch (const HttpRestartableSizeMismatch&) {
    accepted = false;
  }
  if (accepted) {
    const UStringRef<UTF8> range = HttpHandler::FindHeaderValue(head, U8("content-range:"));
    const std::string text(reinterpret_cast<const char*>(range.begin()), range.SizeInUnits());
    // Without a Content-Range the answer is a whole file and the offset goes back to 0.
    if (text.empty()) {
      fuzz::Check(h.BytesReceived() == 0, "a whole answer restarts at 0");
    } else {
      const std::size_t first = text.find_first_of("0123456789");
      const std::size_t slash = text.find('/');
      fuzz::Check(first != std::string::npos && DigitsAt(text, first) == "30000" &&
                      slash != std::string::npos && DigitsAt(text, slash + 1) == "100000" &&
                      h.BytesReceived() == 30000,
                  "an accepted range names the offset and the size", text);
    }
  }
  return 0;
}
