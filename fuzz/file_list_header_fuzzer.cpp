// Value texts of the site file-list header fields (exchange/filelist/header_set.h): every
// field of the header set read from the input, whole and in pieces.
//
// Checks:
// - each field reads or fails with its reader's own exception, the same whole and cut;
// - the derived values never fail: the full-site and difference URLs stay within the bytes
//   read, and the epoch either parses or raises, every time the same way.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "foundation/base/bytes/data.h"
#include "fuzz/fuzz_support.h"
#include "exchange/filelist/file_list_reader.h"
#include "exchange/filelist/header_set.h"

using namespace orv::filelist;
using namespace orv::base;
using namespace orv::files;

namespace {

const char* const kNames[] = {
    "version",   "fullsiteurl",     "fullsiteurlsize", "sitediffbaseurl", "sitedifflist",
    "unique-id", "source-versions", "actionsiteepoch", "x-relevant-when", "sitedisplayname"};

std::string Read(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts) {
  FileListHeaderSet set;
  FileListHeaderSetMaker maker(set);
  maker.Reset();
  std::string out;
  for (const char* name : kNames) {
    try {
      DataReceiver& r = maker.StartField(0, ConstData(name, std::strlen(name)));
      r.Start();
      fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* b, const std::uint8_t* e) {
        r.Receive(ConstData(b, static_cast<std::size_t>(e - b)));
      });
      r.ReceiveEnd();
      out += std::string(name) + " read\n";
    } catch (const std::exception& e) {
      out += std::string(name) + " " + fuzz::Outcome(e) + "\n";
    }
  }
  out += "v" + std::to_string(set.version) + " u" + std::to_string(set.uniqueId) + " s" +
         std::to_string(set.fullSiteSize) + "\n";
  fuzz::Check(set.FullSiteURLText().Length() < FileListHeaderSet::bufferRoom, "a cut URL is used");
  for (std::uint32_t held : {0u, 1u, set.version > 0 ? set.version - 1 : 0u}) {
    const URL u = set.SiteDifferenceURL(held);
    fuzz::Check(u.Text().SizeInUnits() <= set.SiteDifferenceBaseURL().Length() + 10,
                "a difference URL longer than its base and a version");
  }
  for (int i = 0; i < 2; ++i) {
    try {
      out += set.UseActionSiteEpochFlag() ? "epoch\n" : "no epoch\n";
    } catch (const std::exception& e) {
      out += fuzz::Outcome(e) + "\n";
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::CheckEqual(Read(data, size, {}), Read(data, size, fuzz::CutsFor(data, size)),
                   "a header value depends on how it was cut");
  return 0;
}
