#pragma once

// ReportFile: writes one report, the text in which the agent tells its parent relay the
// state of its content items, the results of properties and analyses and the answers of
// real-time queries, through the envelope chosen by the crypto material it is given.
// The report manager builds the regular report with it (exchange/reports/report_manager.h), the
// content selection and the property manager add their sections to that report, and the
// real-time query reporter builds its query report with it. Posting is not done here.
//
// Text. Bytes in the report character set; every line ends with CR LF. Named values are
// "Name: value" lines; numbers are unsigned decimal without leading zeros; sections begin
// with a "===" line and the report ends with one (ReportEnd).
//
//   ResultsMessageVersion: 1.4            (1.3 without the extended format)
//   ComputerID: 12
//   ComputerName: host
//   ActionSiteEpoch: 12345                (first line of the epoch file; left out without one)
//   Date: Mon, 28 Dec 2026 02:00:00 +0000 (local time zone)
//   ReportSequenceRangeStart: 0
//   ReportSequenceRangeEnd: 5
//   ReportEncoding: UTF-8
//                                         (empty line)
//   ===
//   SiteName: actionsite
//   SiteVersion: 7
//   ManySiteVersion: 7,1                  (left out when all parts are zero)
//   SiteURL: http://relay:52311/cgi-bin/actionsite
//   SiteType: Pragle                      ("Questions" and "SiteSubType: ActionResults" or
//                                          "RetrievedProperties" for a results section,
//                                          "PragleContext: id" for an activated analysis)
//
//   +17                                   item 17 became relevant since the last report
//   -18                                   ... became not relevant
//   =19                                   absolute state: relevant (file flagged absolute)
//   !20                                   absolute state: not relevant
//   ===
//
// Writer chain. Every Add writes into a 512-byte buffer; the buffer feeds a tee whose first
// output is the envelope chain below and whose second is the carbon-copy receiver, so the
// carbon copy always gets the plain text. The chain from the tee to the file:
//
//   signing certificate and key   encryption certificate   chain
//   both                          present                  signer, compressor, encryptor, file
//   both                          null                     signer, file
//   either null                   present                  compressor, encryptor, file
//   either null                   null                     file
//
// The signer writes S/MIME multipart/signed with the detached signature (no extra
// certificates; "micalg=" the digest name); the compressor the compressed-file form
// ("##SC001", NUL, four zero bytes, zlib); the encryptor the encrypted-file form ("##SE001",
// NUL, PKCS#7 enveloped data with AES-256-CBC) (trust/signatures/signed_data_writer.h,
// exchange/filelist/compressed_file.h, trust/signatures/streamed_encryption.h).
//
// Lifecycle. Construction touches no disk (except the plain form, constructor 3); the
// first Add creates the file "__report" (or "__fasteval_report" for a query report) in the
// agent's data folder, as new, and starts the chain. ReportEnd (or ReportClose, without the
// final "===") ends the chain, which flushes every stage and the file to disk. The caller
// posts the file between the end and destruction; destruction always deletes the file and
// swallows errors while it does.
//
// Failures: file, signer, compressor and encryptor errors propagate from the Add call or
// the end; the file is then incomplete and deleted with the writer. AddFile refuses a
// component whose first byte is NUL with BadReportComponent before writing anything.
//
// Threads: a writer is used by one thread (the main thread for the regular report, the
// query thread for a query report; the two use different files).
//
// Example:
//   ReportFile report(epochFile, rangeStart, sequence, serverDate, true,
//                     {.encryptionCertificate = encryptionCert, .signingCertificate = clientCert,
//                      .signingKey = clientKey, .digestName = U8("sha256")},
//                     DataReceiver::Ignore());
//   report.AddSiteHeader(site);
//   report.AddPragleStateDiff(17, true);          // "+17"
//   report.ReportEnd();
//   Post(report.Location());

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/data_tee.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/base_services/file_writer.h"
#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"
#include "exchange/filelist/compressed_file.h"
#include "trust/signatures/signed_data_writer.h"
#include "trust/signatures/streamed_encryption.h"

namespace orv::evaluation {
class AnalysisPropertyList;
}  // namespace orv::evaluation
namespace orv::evaluation {
class MessageLocation;
}  // namespace orv::evaluation
namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::reports {

// A prepared component file whose first byte is NUL (a zero-filled file).
class BadReportComponent : public base::DebuggableException {};

// The texts of the report lines, shared with the writers of results lines. They live in a
// namespace of their own: the relay control vocabulary has a "ComputerID" of its own.
namespace report_text {
inline constexpr char cEOL[] = "\r\n";
inline constexpr char cTAG_SEPARATOR[] = ": ";
inline constexpr char cBOUNDARY_STRING[] = "===";
inline constexpr char cERRORPOSTFIX[] = "e";
inline constexpr char cMULTIPLERESULTSPOSTFIX[] = "m";
inline constexpr char cUNCHANGEDPOSTFIX[] = "u";
inline constexpr char cFIRSTSAMPLEPOSTFIX[] = "f";
inline constexpr char cINSPECTORTYPEPOSTFIX[] = "i";
inline constexpr char cTOOBIGIndicator[] = "...";
inline constexpr char cNoneIndicator[] = "None.";
inline constexpr char cISRELEVANT_CHAR[] = "=";
inline constexpr char cISIRRELEVANT_CHAR[] = "!";
inline constexpr char cBECAMERELEVANT_CHAR[] = "+";
inline constexpr char cBECAMEIRRELEVANT_CHAR[] = "-";
inline constexpr char cCOMPUTERID_STRING[] = "ComputerID";
inline constexpr char cCOMPUTERNAME_STRING[] = "ComputerName";
inline constexpr char cACTIONSITEEPOCH_STRING[] = "ActionSiteEpoch";
inline constexpr char cDATE_STRING[] = "Date";
inline constexpr char cREPORT_SEQUENCERANGESTART_STRING[] = "ReportSequenceRangeStart";
inline constexpr char cREPORT_SEQUENCERANGEEND_STRING[] = "ReportSequenceRangeEnd";
inline constexpr char cREPORT_ENCODING_STRING[] = "ReportEncoding";
inline constexpr char cSITENAME_STRING[] = "SiteName";
inline constexpr char cSITEVERSION_STRING[] = "SiteVersion";
inline constexpr char cMANYSITEVERSION_STRING[] = "ManySiteVersion";
inline constexpr char cSITEURL_STRING[] = "SiteURL";
inline constexpr char cSITETYPE_STRING[] = "SiteType";
inline constexpr char cSITESUBTYPE_STRING[] = "SiteSubType";
inline constexpr char cPRAGLECONTEXT_STRING[] = "PragleContext";
inline constexpr char cPRAGLETYPE_STRING[] = "Pragle";
inline constexpr char cQUESTIONTYPE_STRING[] = "Questions";
inline constexpr char cQUERY_STRING[] = "Query";
inline constexpr char cRETRIEVEDPROPERTIES_STRING[] = "RetrievedProperties";
inline constexpr char cACTIONRESULTS_STRING[] = "ActionResults";
inline constexpr char cRESULTS_MESSAGE_VERSION_STRING[] = "ResultsMessageVersion";
inline constexpr char cRESULTS_MESSAGE_VERSION[] = "1.4";
inline constexpr char cRESULTS_MESSAGE_PREVIOUS_VERSION[] = "1.3";
}  // namespace report_text

// What a site section header shows of a site. The Site form of the Add operations reads it
// from the site (name, version, multi-part version, decoded URL); tests and the query
// reporter may give it directly.
struct ReportSiteHeading {
  base::CopiedUString<base::UTF8> name;
  uint32_t version = 0;
  base::CopiedUString<base::UTF8> manyVersion;  // written without trailing zero parts; "" for none
  base::CopiedUString<base::UTF8> url;          // decoded
};
ReportSiteHeading HeadingOf(const registry::Site& site);

// How a report is wrapped: any of the three may be null (see the chain table); the digest
// name is copied.
struct ReportEnvelope {
  X509* encryptionCertificate = nullptr;
  X509* signingCertificate = nullptr;
  EVP_PKEY* signingKey = nullptr;
  base::UStringRef<base::UTF8> digestName = base::U8("");
};

class ReportFile {
 public:
  // The regular report, written to "__report". The carbon-copy receiver and the epoch
  // location are borrowed and must outlive the writer.
  ReportFile(const files::FileLocation& epochLocation, uint32_t rangeStart, uint32_t rangeEnd,
             const base::Instant& date, bool extendedFormat, const ReportEnvelope& envelope,
             base::DataReceiver& carbonCopy);
  // The query report: range 0 to 0, written to "__fasteval_report" when queryReport is set,
  // else to "__report".
  ReportFile(bool queryReport, const files::FileLocation& epochLocation, const base::Instant& date,
             bool extendedFormat, const ReportEnvelope& envelope, base::DataReceiver& carbonCopy);
  // The plain report of an unsubscribed site: no envelope, extended format, "__report"
  // created at once. The site is not used.
  ReportFile(const registry::Site* site, const files::FileLocation& epochLocation,
             uint32_t rangeStart, uint32_t rangeEnd, const base::Instant& date);
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  // Closes the file when open and deletes it; never throws.
  ~ReportFile();

  // The file is created (the first Add happened).
  bool Created() const { return created_; }
  const files::FileLocation& Location() const { return reportLocation_; }
  uint32_t RangeStart() const { return rangeStart_; }
  uint32_t RangeEnd() const { return rangeEnd_; }
  bool ExtendedFormat() const { return extendedFormat_; }
  // Whether the envelope encrypts (an encryption certificate was given).
  bool Encrypted() const { return encrypted_; }

  void CreateReportFile();
  void AddFileHeader();
  void AddSiteHeader(const registry::Site& site);
  void AddSiteHeader(const ReportSiteHeading& site);
  void AddPragleStateDiff(const evaluation::MessageLocation& message);
  void AddPragleStateAbsolute(const evaluation::MessageLocation& message);
  void AddPragleStateDiff(uint64_t contentId, bool relevant);
  void AddPragleStateAbsolute(uint64_t contentId, bool relevant);
  void AddQuestionResultsHeader(const registry::Site& site, bool actionResults);
  void AddQuestionResultsHeader(const ReportSiteHeading& site, bool actionResults);
  // Analysis id 0: the site's retrieved properties.
  void AddActivatedAnalysisResultsHeader(const registry::Site& site, uint64_t analysisId);
  void AddActivatedAnalysisResultsHeader(const ReportSiteHeading& site, uint64_t analysisId);
  void AddFastQuestionFileHeader(uint64_t computerId);
  void AddFastQuestionsHeader(uint64_t queryId, uint64_t computerId);
  // The decimal id, the tag right behind it, ": ", the value, CR LF; writes no header.
  void AddFastQuestionAnswer(uint64_t queryId, const char* tag, base::ConstData value);
  // The file header when needed, then the file's bytes unchanged.
  void AddFile(const files::FileLocation& file);

  // The lines of a results listing (id, postfix letters, ": ", text; ascending ids) whose
  // property's report sequence lies in the range; a sequence above the range end is lowered
  // to it. In the extended format a statistical untimed property outside the range gets one
  // "idu: " line. A read error ends the listing quietly.
  void AddQuestionResultsDifferences(const files::FileLocation& listing,
                                     evaluation::AnalysisPropertyList& list);
  // Walks the new and old listings together and gives every property whose lines differ (or
  // that only the new one holds) the report sequence RangeEnd().
  void UpdatePropertyReportSequenceNumbers(evaluation::AnalysisPropertyList& list,
                                           const files::FileLocation& newListing,
                                           const files::FileLocation& oldListing);
  // Removes from the results listing the lines of questions whose definition line changed
  // between the old and new definitions (through the scratch file); untouched when none.
  static void PurgeRevisedQuestionResults(const files::FileLocation& newDefinitions,
                                          const files::FileLocation& oldDefinitions,
                                          const files::FileLocation& results,
                                          const files::FileLocation& scratch);

  // When open: "===" CR LF, the chain's end (every stage flushed, the file forced to disk),
  // the file closed.
  void ReportEnd();
  // The same without the "===" line.
  void ReportClose();

 private:
  void KeepEnvelope(const ReportEnvelope& envelope, base::DataReceiver& carbonCopy);
  void BuildChain(X509* encryptionCertificate, X509* signingCertificate, EVP_PKEY* signingKey,
                  base::DataReceiver& carbonCopy);
  void EnsureFileHeader();
  void EnsureFastFileHeader(uint64_t computerId);
  void WriteNamed(const char* name, base::ConstData value);
  void WriteNamed(const char* name, uint64_t value);
  void WriteLine(base::ConstData text);
  void WriteSiteLines(const ReportSiteHeading& site, const char* type);
  void WriteComputerName();
  void WriteEpoch();
  void WriteCommonHeaderTail();
  void EndChain(bool boundary);

  files::FileLocation reportLocation_;
  const files::FileLocation& epochLocation_;
  files::FileWritingPath output_;
  bool created_ = false;
  bool open_ = false;
  uint32_t rangeStart_ = 0;
  uint32_t rangeEnd_ = 0;
  base::Instant date_;
  bool extendedFormat_ = false;
  bool encrypted_ = false;
  // The envelope until the chain is built; the certificates and the key are the caller's.
  struct Pending {
    X509* encryptionCertificate = nullptr;
    X509* signingCertificate = nullptr;
    EVP_PKEY* signingKey = nullptr;
    base::DataReceiver* carbonCopy = nullptr;
  } pending_;
  std::optional<filelist::CompressedFileWriter> compressor_;
  signatures::EncryptedFileWriter encryptor_;
  signatures::SignedDataWriter signer_;
  base_services::FileDataSink sink_;
  base::DataTee2 tee_;
  base::DataBufferer<512> buffer_;
  base::DataReceiver* head_ = nullptr;
  // The digest name is kept for the signer, which borrows it for the stream.
  base::CopiedUString<base::UTF8> digestName_;
};

}  // namespace orv::reports
