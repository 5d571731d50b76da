#pragma once
// The query report: the answers of one real-time query, in the report file's query form
// (exchange/reports/report_file.h: signed with the agent's client certificate when it has one,
// compressed and encrypted to the deployment's certificate when the mode asks for it), posted
// to the report URL as "application/x-velkor-devuvazi-query". The relay took the report
// when it answers "x-velkor-devuvazi-status: 1".
//
// Answer lines, per expression n (1-based), values as stored (already encoded):
//   no value               "{n}i: string", "{n}: "
//   one value              "{n}i: string", "{n}: {value}"
//   one error              "{n}e: {message}"
//   two or more values     "{n}m: ", "{n}i: string", then "{n}m: {value}" or
//                          "{n}me: {message}" for each
//
// Carbon copies, when a folder is configured: "{id:08x}_fe.txt", the report text in clear as
// it was written (replaced by each report of that id), and, for an encrypted report the
// relay took, "{id:08x}_fe.enc", the posted file (kept when one is there). A failed copy never
// fails the report.
//
// Encryption modes: required (0: no certificate, nothing is sent), optional (1: encrypted
// when the certificate is there, else in clear), never (2).
//
// Date: each report carries the apparent server date at the time it is made, read from the
// configuration's serverDate source as the report is built. A configuration without a source
// is a programming fault: nothing is sent, and the log says so.
//
// Failures are logged (through the given log) and give false; nothing is retried.
//
// Threads: the query thread.
//
// Example:
//   QueryReporter reporter(log);
//   bool sent = reporter.Send(query, configuration);

#include <cstdint>
#include <functional>
#include <string>

#include "actions/queries/query_records.h"
#include "foundation/base/time/instant.h"
#include "trust/crypto/certificate.h"
#include "foundation/files/file_location.h"
#include "foundation/files/retry.h"
#include "exchange/reports/report_file.h"
#include "trust/credentials/client_authentication.h"

namespace orv::queries {

struct QueryReportConfiguration {
  std::uint64_t computerId = 0;
  std::string reportUrl;
  credentials::ClientAuthenticationCredentials credentials;  // empty: the report is not signed
  int encryptionMode = 1;
  std::shared_ptr<X509> encryptionCertificate;  // may be null
  // The apparent server date now; read once per report. Must be set (see Date above).
  using ServerDateSource = base::Instant (*)();
  ServerDateSource serverDate = nullptr;
  files::FileLocation epochFile;
  files::FileLocation carbonCopyFolder;  // empty: no copies
  // The server's report compatibility: it accepts encrypted reports, reports are signed
  // with the client certificate, the strongest allowed digest signs them (else the weakest).
  bool serverAcceptsEncrypted = true;
  bool signWithClientCertificate = true;
  bool strongestDigest = true;
};

// The answer lines above.
void WriteQueryAnswers(reports::ReportFile& report, const std::vector<QuestionAnswer>& answers);

// The retries of the report's file operations as debug lines of the query log:
// "QueryReportManager: Retry warning, attempt {n} succeeded for {op} ({path}[ ,{path}])" and
// "... Retry error, attempt {n} failed for ...".
class QueryReportRetryLog : public files::FileRetryLog {
 public:
  using LogLine = std::function<void(const std::string& text, bool debug)>;
  explicit QueryReportRetryLog(const LogLine& log) : log_(log) {}
  void LogRetrySuccess(const base::UStringRef<base::UTF8>& operation,
                       const files::FileLocation* first, const files::FileLocation* second,
                       uint32_t attempt) const override;
  void LogRetryFailure(const base::UStringRef<base::UTF8>& operation,
                       const files::FileLocation* first, const files::FileLocation* second,
                       uint32_t attempt) const override;

 private:
  void Line(const char* outcome, const base::UStringRef<base::UTF8>& operation,
            const files::FileLocation* first, const files::FileLocation* second,
            uint32_t attempt) const;
  const LogLine& log_;
};

class QueryReporter {
 public:
  using LogLine = std::function<void(const std::string& text, bool debug)>;
  using StopTest = bool (*)();

  QueryReporter(LogLine log, StopTest stop) : log_(std::move(log)), stop_(stop) {}

  bool Send(const FastQuery& query, const QueryReportConfiguration& configuration);

 private:
  bool Post(const files::FileLocation& file, const QueryReportConfiguration& configuration);

  LogLine log_;
  StopTest stop_;
  bool encryptedLogged_ = false;
  bool clearLogged_ = false;
  // After a crypto failure under optional encryption the next report goes in clear; the
  // latch allows that retry at once when an earlier report of this reporter ran to its end.
  bool sendInTheClearOneTime_ = false;
  bool resendInClear_ = false;
};

}  // namespace orv::queries
