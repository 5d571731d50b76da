// The itemized availability request the agent writes and the relay's answer it reads.

#include "actions/downloads/download_request.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/open_file.h"
#include "foundation/files/percent_coding.h"
#include "net/http/request_entry_points.h"

using namespace orv::http;

namespace orv::downloads {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr int kSha1 = 64;
// An answer line longer than this is refused unread: no answer line of the format comes near.
constexpr std::size_t kLongestAnswerLine = 64 * 1024;

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string Bytes(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

bool Valid(const OpenSSLHashValue& h) {
  return h.Length() != 0 && h.Algorithm() != 0;
}

// Hashes compare by digest bytes, then by algorithm, so that equal and less agree.
int CompareHashes(const OpenSSLHashValue& a, const OpenSSLHashValue& b) {
  ConstData x = a.Digest();
  ConstData y = b.Digest();
  const std::size_t n = std::min(x.Length(), y.Length());
  if (n != 0)
    if (int c = std::memcmp(x.begin(), y.begin(), n); c != 0)
      return c;
  if (x.Length() != y.Length())
    return x.Length() < y.Length() ? -1 : 1;
  if (a.Algorithm() != b.Algorithm())
    return a.Algorithm() < b.Algorithm() ? -1 : 1;
  return 0;
}

bool SameHash(const OpenSSLHashValue& a, const OpenSSLHashValue& b) {
  return CompareHashes(a, b) == 0;
}

bool HashLess(const OpenSSLHashValue& a, const OpenSSLHashValue& b) {
  return CompareHashes(a, b) < 0;
}

bool SameHashOrNull(const NullOr<OpenSSLHashValue>& a, const NullOr<OpenSSLHashValue>& b) {
  if (a.IsNull() || b.IsNull())
    return a.IsNull() && b.IsNull();
  return SameHash(*a, *b);
}

bool HashOrNullLess(const NullOr<OpenSSLHashValue>& a, const NullOr<OpenSSLHashValue>& b) {
  if (a.IsNull())
    return false;
  if (b.IsNull())
    return true;
  return HashLess(*a, *b);
}

// -1, 0 or 1 for NullOrLessThan order of two optional values.
template <class T>
int CompareNullOr(const NullOr<T>& a, const NullOr<T>& b) {
  if (NullOrLessThan(a, b))
    return -1;
  if (NullOrLessThan(b, a))
    return 1;
  return 0;
}

int CompareUrls(const NullOr<URL>& a, const NullOr<URL>& b) {
  return CompareNullOr(a, b);
}

template <class T>
std::string NumberOrNull(const NullOr<T>& n) {
  return n.IsNull() ? std::string("null") : std::to_string(*n);
}

// Digest bytes of each algorithm the answers may name.
std::uint64_t DigestLength(int nid) {
  switch (nid) {
    case 4:
      return 16;
    case 64:
      return 20;
    case 675:
      return 28;
    case 672:
      return 32;
    case 673:
      return 48;
    case 674:
      return 64;
    default:
      return 0;
  }
}

}  // namespace

NotADownloadRequestTarget::NotADownloadRequestTarget() : ExceptionPL("NotADownloadRequestTarget") {}
NotADownloadResponse::NotADownloadResponse(const UStringRef<UTF8>& line) : ExceptionPL(line) {}
NextKeyOrValueException::NextKeyOrValueException() : ExceptionPL("NextKeyOrValueException") {}

// ---------------------------------------------------------------------------------------
// Targets

DownloadRequestTarget::DownloadRequestTarget(NullOr<ActionID> actionId, NullOr<std::uint32_t> index,
                                             std::vector<OpenSSLHashValue> hashes,
                                             NullOr<std::uint64_t> size, NullOr<URL> url)
    : actionId_(std::move(actionId)),
      index_(std::move(index)),
      hashes_(std::move(hashes)),
      size_(std::move(size)),
      url_(std::move(url)) {
  if (!IsURLRequest() && !IsIndexed() && !IsDynamic())
    throw NotADownloadRequestTarget();
}

DownloadRequestTarget DownloadRequestTarget::URLRequest(ActionID actionId) {
  return DownloadRequestTarget(NullOr<ActionID>(actionId), {}, {}, {}, {});
}

DownloadRequestTarget DownloadRequestTarget::Indexed(ActionID actionId, std::uint32_t index,
                                                     const URL& url,
                                                     const NullOr<OpenSSLHashValue>& hash,
                                                     const NullOr<std::uint64_t>& size) {
  std::vector<OpenSSLHashValue> hashes;
  if (!hash.IsNull())
    hashes.push_back(*hash);
  return DownloadRequestTarget(NullOr<ActionID>(actionId), NullOr<std::uint32_t>(index),
                               std::move(hashes), size, NullOr<URL>(url));
}

DownloadRequestTarget DownloadRequestTarget::Dynamic(ActionID actionId,
                                                     std::vector<OpenSSLHashValue> hashes,
                                                     std::uint64_t size, const URL& url) {
  return DownloadRequestTarget(NullOr<ActionID>(actionId), {}, std::move(hashes),
                               NullOr<std::uint64_t>(size), NullOr<URL>(url));
}

DownloadRequestTarget DownloadRequestTarget::Dynamic(ActionID actionId,
                                                     const OpenSSLHashValue& hash,
                                                     std::uint64_t size, const URL& url) {
  return Dynamic(actionId, std::vector<OpenSSLHashValue>{hash}, size, url);
}

bool DownloadRequestTarget::IsURLRequest() const {
  return !actionId_.IsNull() && index_.IsNull() && url_.IsNull() && size_.IsNull() &&
         hashes_.empty();
}

bool DownloadRequestTarget::IsIndexed() const {
  return !actionId_.IsNull() && !index_.IsNull() && !url_.IsNull();
}

bool DownloadRequestTarget::IsDynamic() const {
  return !actionId_.IsNull() && !url_.IsNull() && index_.IsNull() && !hashes_.empty() &&
         !size_.IsNull();
}

bool operator==(const DownloadRequestTarget& a, const DownloadRequestTarget& b) {
  return NullOrEqual(a.actionId_, b.actionId_) &&
         std::equal(a.hashes_.begin(), a.hashes_.end(), b.hashes_.begin(), b.hashes_.end(),
                    SameHash) &&
         NullOrEqual(a.size_, b.size_) && NullOrEqual(a.index_, b.index_) &&
         NullOrEqual(a.url_, b.url_);
}

bool operator<(const DownloadRequestTarget& a, const DownloadRequestTarget& b) {
  if (int c = CompareNullOr(a.actionId_, b.actionId_); c != 0)
    return c < 0;
  if (std::lexicographical_compare(a.hashes_.begin(), a.hashes_.end(), b.hashes_.begin(),
                                   b.hashes_.end(), HashLess))
    return true;
  if (std::lexicographical_compare(b.hashes_.begin(), b.hashes_.end(), a.hashes_.begin(),
                                   a.hashes_.end(), HashLess))
    return false;
  if (int c = CompareNullOr(a.size_, b.size_); c != 0)
    return c < 0;
  if (int c = CompareNullOr(a.index_, b.index_); c != 0)
    return c < 0;
  return CompareUrls(a.url_, b.url_) < 0;
}

// ---------------------------------------------------------------------------------------
// Responses

DownloadResponse::DownloadResponse(const DownloadRequestTarget& target, Status status)
    : actionId_(target.ActionId()), index_(target.Index()), status_(status) {
  if (!target.Hashes().empty())
    hash_ = NullOr<OpenSSLHashValue>(target.Hashes().front());
}

DownloadResponse::DownloadResponse(NullOr<OpenSSLHashValue> hash, NullOr<ActionID> actionId,
                                   NullOr<std::uint32_t> index, Status status)
    : hash_(std::move(hash)),
      actionId_(std::move(actionId)),
      index_(std::move(index)),
      status_(status) {}

bool DownloadResponse::Answers(const DownloadRequestTarget& target) const {
  const std::vector<OpenSSLHashValue>& hashes = target.Hashes();
  const bool holdsHash =
      !hash_.IsNull() && std::any_of(hashes.begin(), hashes.end(), [&](const OpenSSLHashValue& h) {
        return SameHash(h, *hash_);
      });
  if (!actionId_.IsNull() && !index_.IsNull()) {
    // By action and ordinal; a digest it names as well must be one the target expects.
    if (!NullOrEqual(actionId_, target.ActionId()) || !NullOrEqual(index_, target.Index()))
      return false;
    return hash_.IsNull() || hashes.empty() || holdsHash;
  }
  if (hash_.IsNull() || !holdsHash)
    return false;
  return actionId_.IsNull() || NullOrEqual(actionId_, target.ActionId());
}

bool operator==(const DownloadResponse& a, const DownloadResponse& b) {
  return SameHashOrNull(a.hash_, b.hash_) && NullOrEqual(a.actionId_, b.actionId_) &&
         NullOrEqual(a.index_, b.index_) && a.status_ == b.status_;
}

bool operator<(const DownloadResponse& a, const DownloadResponse& b) {
  if (HashOrNullLess(a.hash_, b.hash_))
    return true;
  if (HashOrNullLess(b.hash_, a.hash_))
    return false;
  if (int c = CompareNullOr(a.actionId_, b.actionId_); c != 0)
    return c < 0;
  if (int c = CompareNullOr(a.index_, b.index_); c != 0)
    return c < 0;
  return static_cast<int>(a.status_) < static_cast<int>(b.status_);
}

// ---------------------------------------------------------------------------------------
// The request

AutoUString<UTF8> DownloadRequestTargetToText(const DownloadRequestTarget& target) {
  std::string text =
      "aid=" + NumberOrNull(target.ActionId()) + ",index=" + NumberOrNull(target.Index());
  const std::vector<OpenSSLHashValue>& hashes = target.Hashes();
  auto sha1 = std::find_if(hashes.begin(), hashes.end(),
                           [](const OpenSSLHashValue& h) { return h.Algorithm() == kSha1; });
  auto hashField = [&text](const OpenSSLHashValue& h) {
    text += ',';
    text += Bytes(h.GetAlgorithmName());
    text += '=';
    text += h.AsHexString();
  };
  if (sha1 != hashes.end() && Valid(*sha1))
    hashField(*sha1);
  else
    text += ",sha1=null";
  text += ",size=" + NumberOrNull(target.Size());
  text += ",url=";
  if (target.Url().IsNull())
    text += "null";
  else
    text += Bytes(PercentEncodeUTF8(target.Url()->Text(), URLEncoder::Unreserved()).Ref());
  for (auto h = hashes.begin(); h != hashes.end(); ++h)
    if (h != sha1 && Valid(*h))
      hashField(*h);
  return MakeUString(View(text));
}

void WriteDownloadRequest(const std::vector<DownloadRequestTarget>& targets, DataReceiver& out) {
  LineFlattener lines(ConstData("\n"), out);
  lines.Start(0);
  lines.Receive(ConstData("0"));
  lines.ReceiveLineBreak({});
  for (const DownloadRequestTarget& target : targets) {
    AutoUString<UTF8> text = DownloadRequestTargetToText(target);
    lines.Receive(ConstData(text.Ref().begin(), text.Ref().end()));
    lines.ReceiveLineBreak({});
  }
  lines.ReceiveEnd(0);
}

// ---------------------------------------------------------------------------------------
// The answer

namespace DownloadMirrorUtils {

UStringRef<UTF8> NextKey(const unsigned char* from, const unsigned char* end) {
  const unsigned char* equals = std::find(from, end, '=');
  if (equals == end)
    throw NextKeyOrValueException();
  const unsigned char* start = from + 1 <= equals ? from + 1 : equals;
  return UStringRef<UTF8>(start, equals);
}

UStringRef<UTF8> NextValue(const unsigned char* from, const unsigned char* end) {
  const unsigned char* equals = std::find(from, end, '=');
  if (equals == end)
    throw NextKeyOrValueException();
  const unsigned char* comma = std::find(equals + 1, end, ',');
  return UStringRef<UTF8>(equals + 1, comma);
}

}  // namespace DownloadMirrorUtils

namespace {

bool IsNullWord(const UStringRef<UTF8>& value) {
  return value.SizeInUnits() == 4 && std::memcmp(value.begin(), "null", 4) == 0;
}

bool Is(const UStringRef<UTF8>& value, const char* word) {
  const std::size_t n = std::strlen(word);
  return value.SizeInUnits() == n && std::memcmp(value.begin(), word, n) == 0;
}

DownloadResponse ReadAnswerLine(const UStringRef<UTF8>& line) {
  using DownloadMirrorUtils::NextKey;
  using DownloadMirrorUtils::NextValue;
  const unsigned char* end = line.end();
  UStringRef<UTF8> v1 = NextValue(line.begin(), end);
  NullOr<ActionID> actionId;
  if (!IsNullWord(v1))
    actionId = NullOr<ActionID>(ReadAsciiDecimalNumeral(ConstData(v1.begin(), v1.end())));
  UStringRef<UTF8> v2 = NextValue(v1.end(), end);
  NullOr<std::uint32_t> index;
  if (!IsNullWord(v2))
    index = NullOr<std::uint32_t>(ReadAsciiDecimalNumeral(ConstData(v2.begin(), v2.end())));
  UStringRef<UTF8> k3 = NextKey(v2.end(), end);
  UStringRef<UTF8> v3 = NextValue(v2.end(), end);
  NullOr<OpenSSLHashValue> hash;
  if (!IsNullWord(v3)) {
    const int nid = Is(k3, "hash") ? kSha1 : LookupHashAlgorithmNID(k3);
    // The whole digest of the algorithm, and nothing else, is a digest.
    if (nid == 0 || v3.SizeInUnits() != 2 * DigestLength(nid))
      throw NotADownloadResponse(line);
    hash =
        NullOr<OpenSSLHashValue>(MakeOpenSSLHashValueFromHex(ConstData(v3.begin(), v3.end()), nid));
  }
  UStringRef<UTF8> v4 = NextValue(v3.end(), end);
  DownloadResponse::Status status;
  if (Is(v4, "Available"))
    status = DownloadResponse::Available;
  else if (Is(v4, "InProcess") || Is(v4, "NotAvailable"))
    status = DownloadResponse::NotAvailable;
  else if (Is(v4, "ActiveDownloadsNoSpace"))
    status = DownloadResponse::ActiveDownloadsNoSpace;
  else
    throw NotADownloadResponse(line);
  if ((actionId.IsNull() || index.IsNull()) && hash.IsNull())
    throw NotADownloadResponse(line);
  return DownloadResponse(std::move(hash), std::move(actionId), std::move(index), status);
}

// Reads the answer lines one at a time: the first is the version, every later non-empty line
// one answer; a bad line is set aside and the reading goes on.
class AnswerLines : public LineReceiver {
 public:
  AnswerLines(std::vector<DownloadResponse>& out, std::vector<CopiedUString<UTF8>>* rejected)
      : out_(out), rejected_(rejected) {}

  void Start(std::uint64_t) override {
    line_.clear();
    tooLong_ = false;
    first_ = true;
  }
  void Receive(ConstData text) override {
    if (tooLong_ || line_.size() + text.Length() > kLongestAnswerLine) {
      tooLong_ = true;
      line_.clear();
      return;
    }
    line_.append(reinterpret_cast<const char*>(text.begin()), text.Length());
  }
  void ReceiveLineBreak(Range<unsigned long long>) override { EndLine(); }
  void ReceiveEnd(std::uint64_t) override {
    if (!line_.empty() || tooLong_)
      EndLine();
  }

 private:
  void EndLine() {
    if (first_) {
      first_ = false;  // the format version, whatever it says
    } else if (tooLong_) {
      Reject(ConstData("(answer line too long)"));
    } else if (!line_.empty()) {
      try {
        out_.push_back(TextToDownloadResponse(View(line_)));
      } catch (const NotADownloadResponse&) {
        Reject(ConstData(line_.data(), line_.data() + line_.size()));
      }
    }
    line_.clear();
    tooLong_ = false;
  }
  void Reject(ConstData line) {
    if (rejected_)
      rejected_->push_back(CopiedUString<UTF8>(UStringRef<UTF8>(line.begin(), line.end())));
  }

  std::vector<DownloadResponse>& out_;
  std::vector<CopiedUString<UTF8>>* rejected_;
  std::string line_;
  bool tooLong_ = false;
  bool first_ = true;
};

}  // namespace

DownloadResponse TextToDownloadResponse(const UStringRef<UTF8>& line) {
  try {
    return ReadAnswerLine(line);
  } catch (const NotADownloadResponse&) {
    throw;
  } catch (...) {
    // A missing field, a bad numeral, a bad digest or an unknown algorithm.
    throw NotADownloadResponse(line);
  }
}

std::vector<DownloadResponse> ReadDownloadResponse(DataReader& in,
                                                   std::vector<CopiedUString<UTF8>>* rejected) {
  std::vector<DownloadResponse> out;
  AnswerLines lines(out, rejected);
  ReadReader(in, lines);
  return out;
}

std::vector<NullOr<DownloadResponse>> MatchDownloadResponses(
    const std::vector<DownloadRequestTarget>& targets,
    const std::vector<DownloadResponse>& responses) {
  std::vector<NullOr<DownloadResponse>> matched;
  matched.reserve(targets.size());
  for (const DownloadRequestTarget& target : targets) {
    auto answer = std::find_if(responses.begin(), responses.end(),
                               [&](const DownloadResponse& r) { return r.Answers(target); });
    matched.push_back(answer == responses.end() ? NullOr<DownloadResponse>()
                                                : NullOr<DownloadResponse>(*answer));
  }
  return matched;
}

// ---------------------------------------------------------------------------------------
// The exchange

bool InterruptorStopFunctor::GetStop() {
  try {
    interruptor_.ThrowOnStopRequest();
    return false;
  } catch (...) {
    return true;
  }
}

std::vector<DownloadResponse> UpstreamDownloadRequest(
    const std::vector<DownloadRequestTarget>& targets, const UpstreamDownloadExchange& exchange,
    const Interruptor& interruptor) {
  {
    std::string document;
    StringReceiver collect(document);
    WriteDownloadRequest(targets, collect);
    FileWritingPath file(exchange.requestFile, OpenNewFileOrAsNewFile);
    FileWriter writer(file, 0);
    writer << ConstData(document.data(), document.data() + document.size());
    file.Close();
  }
  AuthenticationSettings connection = exchange.connection;
  connection.serverUser = UStringRef<UTF8>();
  connection.serverPassword = UStringRef<UTF8>();
  AuthenticationHandler auth(connection);
  auth.credentials = exchange.credentials;
  InterruptorStopFunctor stop(interruptor);
  CopiedUString<UTF8> unused;
  int status = 0;
  const HttpResult result =
      PostHttp(exchange.requestUrl, exchange.requestFile, exchange.responseFile, UStringRef<UTF8>(),
               unused, &status, exchange.timeout, stop, auth);
  if (result != HttpResult::Completed || status != 200)
    return {};
  FileReadingPath answer(exchange.responseFile, false);
  FileReader reader(answer, 0);
  return ReadDownloadResponse(reader);
}

}  // namespace orv::downloads
