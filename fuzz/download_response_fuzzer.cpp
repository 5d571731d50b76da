// The relay's itemized availability answer (actions/downloads/download_request.h): any bytes
// as an answer document.
//
// Checks:
// - reading the document never raises: a bad line is set aside, never the whole answer;
// - every line after the first that is not empty gives exactly one answer or one rejected
//   line, in order;
// - each line alone gives an answer or NotADownloadResponse, nothing else;
// - every answer names an action id with an index, or a digest, and is found again, by name,
//   for a target made from what it names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "actions/downloads/download_request.h"
#include "fuzz/fuzz_support.h"

using namespace orv::downloads;
using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

// The lines after the first, cut at LF, CR or CR LF, without the empty ones.
std::vector<std::string> AnswerLines(const std::string& input) {
  std::vector<std::string> lines;
  std::string line;
  bool first = true;
  auto end = [&] {
    if (!first && !line.empty())
      lines.push_back(line);
    first = false;
    line.clear();
  };
  for (std::size_t i = 0; i < input.size(); ++i) {
    char c = input[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < input.size() && input[i + 1] == '\n')
        ++i;
      end();
    } else {
      line += c;
    }
  }
  if (!line.empty())
    end();
  return lines;
}

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  std::vector<CopiedUString<UTF8>> rejected;
  std::vector<DownloadResponse> answers;
  try {
    ConstDataReader reader(ConstData(data, size));
    answers = ReadDownloadResponse(reader, &rejected);
  } catch (const std::exception& e) {
    fuzz::Fail("itemized answer: the read raised", input, fuzz::Outcome(e));
  }
  const std::vector<std::string> lines = AnswerLines(input);
  fuzz::Check(answers.size() + rejected.size() == lines.size(),
              "itemized answer: a line neither answered nor rejected", input);

  std::size_t good = 0;
  for (const std::string& line : lines) {
    if (line.size() > 64 * 1024)
      continue;  // refused unread by the document reader
    try {
      DownloadResponse r = TextToDownloadResponse(View(line));
      fuzz::Check(good < answers.size() && r == answers[good],
                  "itemized answer: the document's answers differ from the lines'", input, line);
      ++good;
    } catch (const NotADownloadResponse&) {
    } catch (const std::exception& e) {
      fuzz::Fail("itemized answer: a line raised another failure", line, fuzz::Outcome(e));
    }
  }
  fuzz::Check(good == answers.size(), "itemized answer: answer count", input);

  for (const DownloadResponse& r : answers) {
    const bool byIndex = !r.ActionId().IsNull() && !r.Index().IsNull();
    fuzz::Check(byIndex || !r.Hash().IsNull(), "itemized answer: an answer that names nothing",
                input);
    std::vector<OpenSSLHashValue> hashes;
    if (!r.Hash().IsNull())
      hashes.push_back(*r.Hash());
    const URL url(U8("http://vendor/file"));
    const ActionID aid = r.ActionId().IsNull() ? 1u : *r.ActionId();
    DownloadRequestTarget target =
        byIndex ? DownloadRequestTarget::Indexed(aid, *r.Index(), url, r.Hash(),
                                                 NullOr<std::uint64_t>(1ull))
                : DownloadRequestTarget::Dynamic(aid, hashes, 1, url);
    std::vector<NullOr<DownloadResponse>> matched = MatchDownloadResponses({target}, {r});
    fuzz::Check(matched.size() == 1 && !matched[0].IsNull() && *matched[0] == r,
                "itemized answer: an answer does not find the target it names", input);
  }
  return 0;
}
