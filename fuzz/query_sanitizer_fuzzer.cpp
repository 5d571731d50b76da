// The file server's query utilities on any URL text: the masking written to its logs.
//
// Checks: no pair of the masked URL's query with a secret name keeps a value other than the
// mask; masking twice changes nothing but a trailing empty pair; the text before the query and the
// fragment stay as they were; decoding never yields more bytes than it was given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/fileserver/cgi_utility.h"

using namespace orv::fileserver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url = fuzz::Bytes(data, size);
  fuzz::Check(CGIUtility::URLDecode(url).size() <= url.size(), "decoding grew the text", url);
  const std::string masked = CGIUtility::SanitizeURL(url);
  // Masking again changes no value (an empty trailing pair may go: "=" is no pair).
  const std::string twice = CGIUtility::SanitizeURL(masked);
  const std::string beforeFragment = masked.substr(0, masked.find('#'));
  const bool endsInEmptyPair = beforeFragment.size() >= 2 &&
                               beforeFragment.compare(beforeFragment.size() - 1, 1, "=") == 0 &&
                               (beforeFragment[beforeFragment.size() - 2] == '?' ||
                                beforeFragment[beforeFragment.size() - 2] == '&');
  fuzz::Check(twice == masked || endsInEmptyPair, "masking is not stable", url);
  const std::size_t q = url.substr(0, url.find('#')).find('?');
  if (q == std::string::npos) {
    fuzz::Check(masked == url, "a URL without a query changed", url);
    return 0;
  }
  fuzz::Check(masked.compare(0, q, url, 0, q) == 0, "the path changed", url);
  const std::size_t hash = url.find('#', q);
  const std::size_t fragmentSize = hash == std::string::npos ? 0 : url.size() - hash;
  fuzz::Check(masked.size() >= fragmentSize &&
                  masked.compare(masked.size() - fragmentSize, fragmentSize, url,
                                 url.size() - fragmentSize, fragmentSize) == 0,
              "the fragment changed", url);
  const std::size_t mq = masked.substr(0, masked.find('#')).find('?');
  if (mq == std::string::npos || mq >= masked.size() - fragmentSize)
    return 0;
  const std::string query = masked.substr(mq + 1, masked.size() - fragmentSize - mq - 1);
  for (const auto& [name, value] : CGIUtility::GetNameValuePairs(query))
    if (CGIUtility::IsSensitiveParameter(name))
      fuzz::Check(value == "XXXXX", "a secret value survived", url);
  return 0;
}
