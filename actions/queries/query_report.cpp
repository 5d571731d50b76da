#include "actions/queries/query_report.h"

#include <openssl/err.h>

#include <cstdio>

#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/current_exception_text.h"
#include "trust/crypto/openssl_error.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/file_operations.h"
#include "net/http/authentication_handler.h"
#include "net/http/url_transfer.h"
#include "exchange/relay/relay_header_handler.h"
#include "trust/signatures/allowable_hash_algorithms.h"
#include "trust/signatures/file_appending_sink.h"

using namespace orv::reports;
using namespace orv::relay;
using namespace orv::http;

namespace orv::queries {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr char kStatusHeader[] = "x-velkor-devuvazi-status:";
constexpr char kAnswerFile[] = "__fasteval_answer";

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string StringOf(const UStringRef<UTF8>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
}

ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}

// "0000002a" and the extension.
FileLocation CarbonCopy(const FileLocation& folder, std::uint32_t id, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "%08x%s", id, extension);
  return folder.Child(View(name));
}

class QueryPostHeaders : public DEVuvaziHeaderHandler {
 public:
  QueryPostHeaders() { watched[0] = CopiedUString<UTF8>(U8(kStatusHeader)); }
  void ProcessRequestHeader(CopiedUString<UTF8>& request) override {
    HeaderHandler::ProcessRequestHeader(request);
    request +=
        U8("x-velkor-devuvazi: 1\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
           "content-type:application/x-velkor-devuvazi-query\r\n");
  }
};

}  // namespace

void QueryReportRetryLog::Line(const char* outcome, const UStringRef<UTF8>& operation,
                               const FileLocation* first, const FileLocation* second,
                               uint32_t attempt) const {
  std::string line = std::string("QueryReportManager: Retry ") + outcome + ", attempt " +
                     std::to_string(attempt) + (outcome[0] == 'w' ? " succeeded" : " failed") +
                     " for " + StringOf(operation) + " (";
  if (first)
    line += StringOf(first->GetDisplayPath().Ref());
  if (second)
    line += " ," + StringOf(second->GetDisplayPath().Ref());
  log_(line + ")", true);
}

void QueryReportRetryLog::LogRetrySuccess(const UStringRef<UTF8>& operation,
                                          const FileLocation* first, const FileLocation* second,
                                          uint32_t attempt) const {
  Line("warning", operation, first, second, attempt);
}

void QueryReportRetryLog::LogRetryFailure(const UStringRef<UTF8>& operation,
                                          const FileLocation* first, const FileLocation* second,
                                          uint32_t attempt) const {
  Line("error", operation, first, second, attempt);
}

void WriteQueryAnswers(ReportFile& report, const std::vector<QuestionAnswer>& answers) {
  std::uint64_t n = 0;
  for (const QuestionAnswer& answer : answers) {
    ++n;
    const auto& values = answer.values;
    if (values.empty()) {
      report.AddFastQuestionAnswer(n, "i", ConstData("string"));
      report.AddFastQuestionAnswer(n, "", ConstData(""));
    } else if (values.size() == 1 && values[0].first) {
      report.AddFastQuestionAnswer(n, "e", Bytes(values[0].second));
    } else if (values.size() == 1) {
      report.AddFastQuestionAnswer(n, "i", ConstData("string"));
      report.AddFastQuestionAnswer(n, "", Bytes(values[0].second));
    } else {
      report.AddFastQuestionAnswer(n, "m", ConstData(""));
      report.AddFastQuestionAnswer(n, "i", ConstData("string"));
      for (const auto& [error, text] : values)
        report.AddFastQuestionAnswer(n, error ? "me" : "m", Bytes(text));
    }
  }
}

bool QueryReporter::Send(const FastQuery& query, const QueryReportConfiguration& configuration) {
  log_("QueryReportManager: Entering Reporting Logic.", true);
  if (query.answers.empty()) {
    log_("QueryReportManager: Not sending report because there is no answer.", true);
    return false;
  }
  const int mode = configuration.encryptionMode;
  if (mode == 0 && !configuration.serverAcceptsEncrypted) {
    log_(
        "QueryReportManager: Not sending report; encryption required and server is not "
        "compatible.",
        true);
    return false;
  }
  if (mode == 2)
    sendInTheClearOneTime_ = false;
  const bool desired = mode == 0                ? true
                       : sendInTheClearOneTime_ ? false
                       : mode == 1              ? configuration.serverAcceptsEncrypted
                                                : false;
  X509* encryption = nullptr;
  if (desired) {
    if (configuration.encryptionCertificate) {
      encryption = configuration.encryptionCertificate.get();
      ERR_clear_error();
      if (!encryptedLogged_) {
        encryptedLogged_ = true;
        log_("QueryReportManager Encryption: reports encrypted", false);
      }
    } else if (mode == 0) {
      log_(
          "QueryReportManager Encryption: encryption required and no certificate; report not "
          "sent",
          false);
      return false;
    } else if (!clearLogged_) {
      clearLogged_ = true;
      log_(
          "QueryReportManager Encryption: optional encryption with no certificate; reports in "
          "cleartext",
          false);
    }
  }
  sendInTheClearOneTime_ = false;
  const HashAlgorithms algorithms = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
  if (algorithms.empty()) {
    log_("QueryReportManager: Not sending report; No valid signing algorithm.", true);
    return false;
  }
  const AutoUString<UTF8> digest =
      configuration.strongestDigest
          ? AllowableHashAlgorithms::StrongestHashAlgorithmFromList(algorithms)
          : AllowableHashAlgorithms::WeakestHashAlgorithmFromList(algorithms);
  const ClientAuthenticationCredentials& c = configuration.credentials;
  const bool sign = configuration.signWithClientCertificate && c.certificate.Get() != nullptr &&
                    c.privateKey.Get() != nullptr;
  FileAppendingDataSink copySink;
  DataReceiver* copy = &DataReceiver::Ignore();
  const FileLocation& folder = configuration.carbonCopyFolder;
  if (!folder.IsEmpty()) {
    try {
      ForceDirectoryExistenceWithRetry(folder);
      const FileLocation text = CarbonCopy(folder, query.id, "_fe.txt");
      ForceNonexistenceWithRetry(text, QueryReportRetryLog(log_));
      copy = &copySink(text);
    } catch (...) {
      log_("Could not keep a copy of the query report: " + StringOf(CurrentExceptionText()), true);
      copy = &DataReceiver::Ignore();
    }
  }
  if (configuration.serverDate == nullptr) {
    log_("QueryReportManager: Not sending report; no source of the server date is configured.",
         false);
    return false;
  }
  try {
    ReportFile report(true, configuration.epochFile, configuration.serverDate(), true,
                      {.encryptionCertificate = encryption,
                       .signingCertificate = sign ? c.certificate.Get() : nullptr,
                       .signingKey = sign ? c.privateKey.Get() : nullptr,
                       .digestName = digest.Ref()},
                      *copy);
    if (stop_ && stop_())
      return false;
    report.AddFastQuestionsHeader(query.id, configuration.computerId);
    WriteQueryAnswers(report, query.answers);
    report.ReportEnd();
    if (stop_ && stop_())
      return false;
    log_("QueryReportManager - Attempting to post report", true);
    if (!Post(report.Location(), configuration)) {
      log_("QueryReportManager - Post Report Failure.", true);
      resendInClear_ = true;
      return false;
    }
    log_(std::string(encryption ? "Encrypted " : "") + "Velkor Query Report of query with id " +
             std::to_string(query.id) + " posted successfully",
         false);
    if (encryption && !folder.IsEmpty()) {
      try {
        const FileLocation posted = CarbonCopy(folder, query.id, "_fe.enc");
        if (!Exists(posted))
          ForceCopyFileWithRetry(report.Location(), posted, QueryReportRetryLog(log_));
      } catch (...) {
        log_(
            "Could not keep a copy of the posted query report: " + StringOf(CurrentExceptionText()),
            true);
      }
    }
    resendInClear_ = true;
    return true;
  } catch (const OpenSSLError& e) {
    log_("QueryReportManager: Openssl error while building report: " + StringOf(e.uwhat()), false);
    if (encryption && mode == 1) {
      sendInTheClearOneTime_ = true;
      if (resendInClear_) {
        resendInClear_ = false;
        return Send(query, configuration);
      }
    }
  } catch (const DebuggableException& e) {
    log_("QueryReportManager: Error building or posting report: " + StringOf(e.uwhat()), false);
  } catch (...) {
    log_("QueryReportManager: Error building or posting report.", false);
  }
  resendInClear_ = true;
  return false;
}

bool QueryReporter::Post(const FileLocation& file, const QueryReportConfiguration& configuration) {
  if (configuration.reportUrl.empty())
    return false;
  if (stop_ && stop_()) {
    log_("QueryReportManager: Aborting report prior to post (shutdown in progress).", false);
    return false;
  }
  QueryPostHeaders headers;
  AuthenticationHandler authentication;
  authentication.credentials = configuration.credentials;
  Download transfer(URLPath(View(configuration.reportUrl)), file);
  const FileLocation answer = StoragePath::GetDataLocation().Child(U8(kAnswerFile));
  std::uint64_t bytes = 0;
  const TransportStatus status = transfer.DoDownload(answer, bytes, false, headers, authentication,
                                                     HttpProgressCallback(), stop_);
  try {
    ForceNonexistence(answer);
  } catch (...) {
    // Best-effort removal of the answer file; the next post replaces it.
  }
  const std::string relayStatus = StringOf(headers.values[0].Ref());
  if (status.GetSuccess() && relayStatus == "1")
    return true;
  log_("QueryReportManager: Error posting report to: '" + configuration.reportUrl + "' (" +
           StringOf(status.GetText().Ref()) + ")",
       false);
  if (!relayStatus.empty())
    log_(relayStatus, true);
  return false;
}

}  // namespace orv::queries
