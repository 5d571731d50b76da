#pragma once

// The itemized download availability exchange with the relay: what the agent asks about
// each file of an action, and how it reads the relay's answer.
//
// Request document (WriteDownloadRequest), LF after every line, nothing else:
//
//   0                                                          the format version
//   aid=7,index=3,sha1=<40 hex>,size=1024,url=http%3a%2f%2f...  one line per target
//
// A target's line (DownloadRequestTargetToText), "null" for every absent value: action id,
// index, the first valid SHA-1 digest (or "sha1=null"), size, the URL percent-encoded as
// UTF-8 (every byte outside letters, digits, "-", ".", "_", "~" as "%" and two lower-case
// hex digits, so no "," or "=" of a URL reaches the line), then every other valid digest
// in list order as ",{alg}={hex}".
//
// Answer document (ReadDownloadResponse): lines cut at LF, CR or CR LF. The first line is
// the format version and never an answer; every later non-empty line is one answer:
//
//   aid=7,index=3,sha1=<hex>|null,status=Available
//
// Only positions count (TextToDownloadResponse): value 1 the action id or "null", value 2
// the index or "null", key 3 the digest's algorithm ("hash" means sha1) with value 3 its
// hex or "null", value 4 the status word: "Available"; "InProcess" or "NotAvailable"
// (NotAvailable); "ActiveDownloadsNoSpace". Text after value 4 is ignored. A line must name
// an action id with an index, or a hash. Any failure is NotADownloadResponse with the line.
//
// Answers are matched to the targets asked by name (DownloadResponse::Answers,
// MatchDownloadResponses), never counted: an answer that names no target asked answers
// nothing, and a target without an answer is not available. A bad answer line loses only
// its own answer: ReadDownloadResponse skips it (and hands it to the caller to log), so the
// targets it might have named simply have no answer.
//
// UpstreamDownloadRequest writes the request file, POSTs it to the request URL and reads
// the answer when the relay says 200; any transfer failure, a stop seen through the
// interruptor, or another status gives an empty list. File errors propagate. The caller
// owns both files and removes them.
//
// Values here are plain data, used by one thread at a time.
//
// Example:
//   DownloadRequestTarget t = DownloadRequestTarget::Indexed(7, 3, URL(U8("http://v/a")),
//                                                            NullOr<OpenSSLHashValue>(),
//                                                            NullOr<std::uint64_t>(10ull));
//   DownloadRequestTargetToText(t);   // aid=7,index=3,sha1=null,size=10,url=http%3a%2f%2fv%2fa
//   TextToDownloadResponse(U8("aid=7,index=3,sha1=null,status=Available")).Answers(t);  // true

#include <cstdint>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/numbers/null_or.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/stop_request.h"
#include "foundation/base/time/instant.h"
#include "trust/crypto/hash_value.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "net/http/authentication_handler.h"
#include "net/http/stop_test.h"

namespace orv::downloads {

using ActionID = std::uint32_t;

// A target of no valid kind.
class NotADownloadRequestTarget : public base::ExceptionPL {
 public:
  NotADownloadRequestTarget();
};
// An answer line that is not one; the text is the line.
class NotADownloadResponse : public base::ExceptionPL {
 public:
  explicit NotADownloadResponse(const base::UStringRef<base::UTF8>& line);
};
// No "=" left in the line.
class NextKeyOrValueException : public base::ExceptionPL {
 public:
  NextKeyOrValueException();
};

class DownloadRequestTarget {
 public:
  // Checks the kinds in this order and throws NotADownloadRequestTarget when none holds.
  DownloadRequestTarget(base::NullOr<ActionID> actionId, base::NullOr<std::uint32_t> index,
                        std::vector<crypto::OpenSSLHashValue> hashes,
                        base::NullOr<std::uint64_t> size, base::NullOr<files::URL> url);

  static DownloadRequestTarget URLRequest(ActionID actionId);
  static DownloadRequestTarget Indexed(ActionID actionId, std::uint32_t index,
                                       const files::URL& url,
                                       const base::NullOr<crypto::OpenSSLHashValue>& hash,
                                       const base::NullOr<std::uint64_t>& size);
  static DownloadRequestTarget Dynamic(ActionID actionId,
                                       std::vector<crypto::OpenSSLHashValue> hashes,
                                       std::uint64_t size, const files::URL& url);
  static DownloadRequestTarget Dynamic(ActionID actionId, const crypto::OpenSSLHashValue& hash,
                                       std::uint64_t size, const files::URL& url);

  // Action id present; index, url and size absent; no hashes.
  bool IsURLRequest() const;
  // Action id, index and url present.
  bool IsIndexed() const;
  // Action id and url present, index absent, at least one hash, size present.
  bool IsDynamic() const;

  const base::NullOr<ActionID>& ActionId() const { return actionId_; }
  const base::NullOr<std::uint32_t>& Index() const { return index_; }
  const std::vector<crypto::OpenSSLHashValue>& Hashes() const { return hashes_; }
  const base::NullOr<std::uint64_t>& Size() const { return size_; }
  const base::NullOr<files::URL>& Url() const { return url_; }

  friend bool operator==(const DownloadRequestTarget& a, const DownloadRequestTarget& b);
  friend bool operator<(const DownloadRequestTarget& a, const DownloadRequestTarget& b);

 private:
  base::NullOr<ActionID> actionId_;
  base::NullOr<std::uint32_t> index_;
  std::vector<crypto::OpenSSLHashValue> hashes_;
  base::NullOr<std::uint64_t> size_;
  base::NullOr<files::URL> url_;
};

class DownloadResponse {
 public:
  enum Status { Available = 0, NotAvailable = 1, ActiveDownloadsNoSpace = 2 };

  // The target's first hash (none when it has none), its action id and its index.
  DownloadResponse(const DownloadRequestTarget& target, Status status);
  DownloadResponse(base::NullOr<crypto::OpenSSLHashValue> hash, base::NullOr<ActionID> actionId,
                   base::NullOr<std::uint32_t> index, Status status);

  // This answer names the target: by action id and index when it carries both, else by a
  // hash equal to one of the target's (and, when it carries an action id, the target's).
  bool Answers(const DownloadRequestTarget& target) const;

  const base::NullOr<crypto::OpenSSLHashValue>& Hash() const { return hash_; }
  const base::NullOr<ActionID>& ActionId() const { return actionId_; }
  const base::NullOr<std::uint32_t>& Index() const { return index_; }
  Status GetStatus() const { return status_; }

  friend bool operator==(const DownloadResponse& a, const DownloadResponse& b);
  friend bool operator<(const DownloadResponse& a, const DownloadResponse& b);

 private:
  base::NullOr<crypto::OpenSSLHashValue> hash_;
  base::NullOr<ActionID> actionId_;
  base::NullOr<std::uint32_t> index_;
  Status status_;
};

base::AutoUString<base::UTF8> DownloadRequestTargetToText(const DownloadRequestTarget& target);
void WriteDownloadRequest(const std::vector<DownloadRequestTarget>& targets,
                          base::DataReceiver& out);

// Throws NotADownloadResponse.
DownloadResponse TextToDownloadResponse(const base::UStringRef<base::UTF8>& line);
// Every good answer line after the first line, in order. Bad lines are skipped; when
// rejected is given, each is appended there as it was read.
std::vector<DownloadResponse> ReadDownloadResponse(
    base::DataReader& in, std::vector<base::CopiedUString<base::UTF8>>* rejected = nullptr);

// For each target, in order, the first answer that names it, or null.
std::vector<base::NullOr<DownloadResponse>> MatchDownloadResponses(
    const std::vector<DownloadRequestTarget>& targets,
    const std::vector<DownloadResponse>& responses);

// Where one exchange goes and how it gets there. The texts of connection need to live only
// for the call; its server credentials are never sent, as the relay asks for none.
struct UpstreamDownloadExchange {
  files::FileLocation requestFile{};
  files::FileLocation responseFile{};
  files::URL requestUrl{};
  base::TimeInterval timeout{};
  http::AuthenticationSettings connection{};  // the proxy, TLS and address settings
  credentials::ClientAuthenticationCredentials credentials{};
};

std::vector<DownloadResponse> UpstreamDownloadRequest(
    const std::vector<DownloadRequestTarget>& targets, const UpstreamDownloadExchange& exchange,
    const base::Interruptor& interruptor);

namespace DownloadMirrorUtils {
// The key from one byte after from (past the separating comma) up to the first "=" at or
// after from. Throws NextKeyOrValueException.
base::UStringRef<base::UTF8> NextKey(const unsigned char* from, const unsigned char* end);
// The text after the first "=" at or after from, up to the next "," or the end. Throws
// NextKeyOrValueException. The value's end is where the next search starts.
base::UStringRef<base::UTF8> NextValue(const unsigned char* from, const unsigned char* end);
}  // namespace DownloadMirrorUtils

// The exchange's stop test: true when the interruptor's ThrowOnStopRequest throws.
class InterruptorStopFunctor : public http::GetStopFunctor {
 public:
  explicit InterruptorStopFunctor(const base::Interruptor& interruptor)
      : interruptor_(interruptor) {}
  bool GetStop() override;
  bool operator()() override { return GetStop(); }
  // A stop may come from any thread: the waits keep taking messages while they sleep.
  bool GetProcessMessages() override { return true; }

 private:
  const base::Interruptor& interruptor_;
};

}  // namespace orv::downloads
