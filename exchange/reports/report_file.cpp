#include "exchange/reports/report_file.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/numbers/small_utils.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/numbers/version.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "content/evaluation/analysis_property_list.h"
#include "content/evaluation/message_location.h"
#include "content/evaluation/notation.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "exchange/reports/internal/writer_lines.h"
#include "trust/registry/site.h"
#include "trust/transcoding/client_transcode.h"

using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::reports {

using namespace orv::registry;
using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

using namespace report_text;

namespace {

constexpr std::size_t kComponentPiece = 1024;
constexpr std::size_t kResultsPiece = 3103;
constexpr std::size_t kDefinitionPiece = 287;
constexpr std::size_t kEpochRead = 64;
constexpr std::size_t kRevisedKeyLength = 30;

ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}
ConstData Bytes(const char* s) {
  return ConstData(s, s + std::char_traits<char>::length(s));
}
ConstData Bytes(const UStringRef<UTF8>& s) {
  return ConstData(s.begin(), static_cast<std::uint64_t>(s.SizeInUnits()));
}

const ByteSet& LettersAndDigits() {
  static const ByteSet set = [] {
    ByteSet s;
    for (unsigned c = '0'; c <= '9'; ++c)
      s.Add(static_cast<unsigned char>(c));
    for (unsigned c = 'a'; c <= 'z'; ++c) {
      s.Add(static_cast<unsigned char>(c));
      s.Add(static_cast<unsigned char>(c - 'a' + 'A'));
    }
    return s;
  }();
  return set;
}

UStringRef<UTF8> TextOf(ConstData bytes) {
  return UStringRef<UTF8>(bytes.begin(), bytes.end());
}

FileLocation InDataFolder(const char* name) {
  return StoragePath::GetDataLocation().Child(TextOf(Bytes(name)));
}

}  // namespace

ReportSiteHeading HeadingOf(const Site& site) {
  ReportSiteHeading heading;
  heading.name = CopiedUString<UTF8>(site.Name());
  heading.version = site.CurrentVersion();
  USAsciiStringOfCapacity<1407> many = ManyVersionToText(site.CurrentManyVersion());
  heading.manyVersion = CopiedUString<UTF8>(TextOf(many));
  AutoUString<UTF8> decoded = PercentDecodeUTF8(site.SiteLocator().Text());
  heading.url = CopiedUString<UTF8>(decoded.Ref());
  return heading;
}

ReportFile::ReportFile(const FileLocation& epochLocation, uint32_t rangeStart, uint32_t rangeEnd,
                       const Instant& date, bool extendedFormat, const ReportEnvelope& envelope,
                       DataReceiver& carbonCopy)
    : reportLocation_(InDataFolder(cRESERVED_FILENAME_REPORT)),
      epochLocation_(epochLocation),
      rangeStart_(rangeStart),
      rangeEnd_(rangeEnd),
      date_(date),
      extendedFormat_(extendedFormat) {
  KeepEnvelope(envelope, carbonCopy);
}

ReportFile::ReportFile(bool queryReport, const FileLocation& epochLocation, const Instant& date,
                       bool extendedFormat, const ReportEnvelope& envelope,
                       DataReceiver& carbonCopy)
    : reportLocation_(InDataFolder(queryReport ? cRESERVED_FAST_EVAL_FILENAME_REPORT
                                               : cRESERVED_FILENAME_REPORT)),
      epochLocation_(epochLocation),
      date_(date),
      extendedFormat_(extendedFormat) {
  KeepEnvelope(envelope, carbonCopy);
}

ReportFile::ReportFile(const Site* /*site*/, const FileLocation& epochLocation, uint32_t rangeStart,
                       uint32_t rangeEnd, const Instant& date)
    : reportLocation_(InDataFolder(cRESERVED_FILENAME_REPORT)),
      epochLocation_(epochLocation),
      rangeStart_(rangeStart),
      rangeEnd_(rangeEnd),
      date_(date),
      extendedFormat_(true) {
  head_ = &buffer_(sink_(output_, 0));
  CreateReportFile();
}

ReportFile::~ReportFile() {
  try {
    if (output_.IsOpen())
      output_.Close();
  } catch (...) {
    // Destructors must not throw; a report that is not closed is not sent.
  }
  try {
    // Most reports find nothing to send; one left behind by a process that was killed is
    // removed all the same.
    if (created_ || Exists(reportLocation_))
      DeleteFileWithRetry(reportLocation_, ClientFileRetryLog::The());
  } catch (...) {
    // A report that cannot be deleted is truncated by the next one.
  }
}

void ReportFile::KeepEnvelope(const ReportEnvelope& envelope, DataReceiver& carbonCopy) {
  // The chain (and the compressor's zlib state) is built with the file, when the first
  // line comes: most reports find nothing to send.
  pending_ = Pending{envelope.encryptionCertificate, envelope.signingCertificate,
                     envelope.signingKey, &carbonCopy};
  digestName_ = CopiedUString<UTF8>(envelope.digestName);
  encrypted_ = envelope.encryptionCertificate != nullptr;
}

void ReportFile::BuildChain(X509* encryptionCertificate, X509* signingCertificate,
                            EVP_PKEY* signingKey, DataReceiver& carbonCopy) {
  DataReceiver& file = sink_(output_, 0);
  const bool sign = signingCertificate != nullptr && signingKey != nullptr;
  encrypted_ = encryptionCertificate != nullptr;
  DataReceiver* chain = &file;
  // Compression only goes with encryption: compressed ciphertext gains nothing, and a
  // compressed clear report would only hide the text from the relay's log.
  if (encrypted_)
    chain = &compressor_.emplace()(encryptor_(file, encryptionCertificate, EVP_aes_256_cbc()));
  if (sign)
    chain = &signer_(*chain, signingCertificate, signingKey, digestName_.Ref(), nullptr);
  head_ = &buffer_(tee_(*chain, carbonCopy));
}

void ReportFile::CreateReportFile() {
  if (head_ == nullptr)
    BuildChain(pending_.encryptionCertificate, pending_.signingCertificate, pending_.signingKey,
               *pending_.carbonCopy);
  output_.OpenNewOrAsNew(reportLocation_);
  open_ = true;
  created_ = true;
  head_->Start();
}

void ReportFile::WriteLine(ConstData text) {
  head_->Receive(text);
  head_->Receive(ConstData(cEOL));
}

void ReportFile::WriteNamed(const char* name, ConstData value) {
  head_->Receive(Bytes(name));
  head_->Receive(ConstData(cTAG_SEPARATOR));
  head_->Receive(value);
  head_->Receive(ConstData(cEOL));
}

void ReportFile::WriteNamed(const char* name, uint64_t value) {
  WriteNamed(name, Bytes(std::to_string(value)));
}

void ReportFile::WriteComputerName() {
  ComputerName computer;
  std::string value;
  try {
    ClientTranscode transcode;
    if (!transcode.RequiredForReportAndUTF8()) {
      value.assign(reinterpret_cast<const char*>(computer.Name().begin()),
                   computer.Name().SizeInUnits());
    } else {
      AutoUString<IANANamedTextEncoding> report;
      CharacterSetResult result = transcode.UTF8ToReport(computer.Name(), report);
      if (result.IsSuccess()) {
        value.assign(reinterpret_cast<const char*>(report.Ref().begin()),
                     report.Ref().SizeInUnits());
      } else {
        AutoUString<UTF8> line =
            MakeUString(U8("transcoding UTF8ToReport in ReportFile::AddFileHeader: "));
        line += result.uwhat();
        EMsg::DebugMessage(line.Ref());
        value = PercentEncode(Bytes(computer.Name()), LettersAndDigits());
      }
    }
  } catch (...) {
    value = "<transcode error>";
  }
  WriteNamed(cCOMPUTERNAME_STRING, Bytes(value));
}

void ReportFile::WriteEpoch() {
  std::string epoch;
  try {
    FileReadingPath path(epochLocation_, false);
    FileReader reader(path, 0);
    unsigned char area[kEpochRead];
    Buffer room(area, area + sizeof area);
    reader >> room;
    epoch.assign(reinterpret_cast<const char*>(area),
                 static_cast<std::size_t>(room.Position() - area));
  } catch (...) {
    return;  // no epoch file: no epoch line
  }
  std::size_t end = epoch.find_first_of("\r\n");
  if (end != std::string::npos)
    epoch.resize(end);
  WriteNamed(cACTIONSITEEPOCH_STRING, Bytes(epoch));
}

void ReportFile::WriteCommonHeaderTail() {
  USAsciiStringOfCapacity<31> date = TimeToText(date_, TimeZone::Local());
  WriteNamed(cDATE_STRING, date);
  WriteNamed(cREPORT_SEQUENCERANGESTART_STRING, rangeStart_);
  WriteNamed(cREPORT_SEQUENCERANGEEND_STRING, rangeEnd_);
  WriteNamed(cREPORT_ENCODING_STRING, Bytes(ClientTranscode().GetReportSetName()));
  head_->Receive(ConstData(cEOL));
}

void ReportFile::AddFileHeader() {
  if (!open_)
    CreateReportFile();
  WriteNamed(cRESULTS_MESSAGE_VERSION_STRING,
             Bytes(extendedFormat_ ? cRESULTS_MESSAGE_VERSION : cRESULTS_MESSAGE_PREVIOUS_VERSION));
  WriteNamed(cCOMPUTERID_STRING, OptionsManager::The().ComputerId());
  WriteComputerName();
  WriteEpoch();
  WriteCommonHeaderTail();
}

void ReportFile::EnsureFileHeader() {
  if (!open_)
    AddFileHeader();
}

void ReportFile::AddFastQuestionFileHeader(uint64_t computerId) {
  if (!open_)
    CreateReportFile();
  WriteNamed(cRESULTS_MESSAGE_VERSION_STRING, Bytes(cRESULTS_MESSAGE_VERSION));
  WriteNamed(cCOMPUTERID_STRING, computerId);
  WriteComputerName();
  WriteCommonHeaderTail();
}

void ReportFile::EnsureFastFileHeader(uint64_t computerId) {
  if (!open_)
    AddFastQuestionFileHeader(computerId);
}

void ReportFile::WriteSiteLines(const ReportSiteHeading& site, const char* type) {
  WriteLine(ConstData(cBOUNDARY_STRING));
  WriteNamed(cSITENAME_STRING, Bytes(site.name.Ref()));
  WriteNamed(cSITEVERSION_STRING, site.version);
  // A text such as "7,0" still names no more than "7": trailing zeros never show.
  USAsciiStringOfCapacity<1407> many =
      ManyVersionToText(TextToManyVersion(Bytes(site.manyVersion.Ref())));
  if (many.Length() != 0)
    WriteNamed(cMANYSITEVERSION_STRING, many);
  WriteNamed(cSITEURL_STRING, Bytes(site.url.Ref()));
  WriteNamed(cSITETYPE_STRING, Bytes(type));
}

void ReportFile::AddSiteHeader(const Site& site) {
  AddSiteHeader(HeadingOf(site));
}

void ReportFile::AddSiteHeader(const ReportSiteHeading& site) {
  EnsureFileHeader();
  WriteSiteLines(site, cPRAGLETYPE_STRING);
  head_->Receive(ConstData(cEOL));
}

void ReportFile::AddQuestionResultsHeader(const Site& site, bool actionResults) {
  AddQuestionResultsHeader(HeadingOf(site), actionResults);
}

void ReportFile::AddQuestionResultsHeader(const ReportSiteHeading& site, bool actionResults) {
  EnsureFileHeader();
  WriteSiteLines(site, cQUESTIONTYPE_STRING);
  WriteNamed(cSITESUBTYPE_STRING,
             Bytes(actionResults ? cACTIONRESULTS_STRING : cRETRIEVEDPROPERTIES_STRING));
  head_->Receive(ConstData(cEOL));
}

void ReportFile::AddActivatedAnalysisResultsHeader(const Site& site, uint64_t analysisId) {
  AddActivatedAnalysisResultsHeader(HeadingOf(site), analysisId);
}

void ReportFile::AddActivatedAnalysisResultsHeader(const ReportSiteHeading& site,
                                                   uint64_t analysisId) {
  EnsureFileHeader();
  WriteSiteLines(site, cQUESTIONTYPE_STRING);
  if (analysisId == 0)
    WriteNamed(cSITESUBTYPE_STRING, Bytes(cRETRIEVEDPROPERTIES_STRING));
  else
    WriteNamed(cPRAGLECONTEXT_STRING, analysisId);
  head_->Receive(ConstData(cEOL));
}

void ReportFile::AddFastQuestionsHeader(uint64_t queryId, uint64_t computerId) {
  EnsureFastFileHeader(computerId);
  WriteLine(ConstData(cBOUNDARY_STRING));
  WriteNamed(cSITENAME_STRING, Bytes(cQUERY_STRING));
  WriteNamed(cSITEVERSION_STRING, 1);
  WriteNamed(cSITETYPE_STRING, Bytes(cQUESTIONTYPE_STRING));
  WriteNamed(cPRAGLECONTEXT_STRING, queryId);
  head_->Receive(ConstData(cEOL));
}

void ReportFile::AddFastQuestionAnswer(uint64_t queryId, const char* tag, ConstData value) {
  head_->Receive(Bytes(std::to_string(queryId)));
  head_->Receive(Bytes(tag));
  head_->Receive(ConstData(cTAG_SEPARATOR));
  head_->Receive(value);
  head_->Receive(ConstData(cEOL));
}

void ReportFile::AddPragleStateDiff(uint64_t contentId, bool relevant) {
  EnsureFileHeader();
  head_->Receive(ConstData(relevant ? cBECAMERELEVANT_CHAR : cBECAMEIRRELEVANT_CHAR));
  WriteLine(Bytes(std::to_string(contentId)));
}

void ReportFile::AddPragleStateAbsolute(uint64_t contentId, bool relevant) {
  EnsureFileHeader();
  head_->Receive(ConstData(relevant ? cISRELEVANT_CHAR : cISIRRELEVANT_CHAR));
  WriteLine(Bytes(std::to_string(contentId)));
}

void ReportFile::AddPragleStateDiff(const MessageLocation& message) {
  AddPragleStateDiff(message.ContentId(), message.Has(MessageFlag::relevant));
}

void ReportFile::AddPragleStateAbsolute(const MessageLocation& message) {
  AddPragleStateAbsolute(message.ContentId(), message.Has(MessageFlag::relevant));
}

void ReportFile::AddFile(const FileLocation& file) {
  FileReadingPath path(file, false);
  FileReader reader(path, 0);
  unsigned char area[kComponentPiece];
  bool first = true;
  while (reader.Unfinished()) {
    Buffer room(area, area + sizeof area);
    reader >> room;
    ConstData piece(area, room.Position());
    if (first && !piece.IsEmpty()) {
      if (piece[0] == 0)
        throw BadReportComponent();
      first = false;
      EnsureFileHeader();
    }
    head_->Receive(piece);
  }
  EnsureFileHeader();
}

namespace {

// The property list's look-ups by key and by id, made once for a listing: the list's own
// walk it from its start, which over a listing of every property is quadratic. As there, the
// first property of a key or id wins. The list is not resized while this is in use.
class PropertyIndex {
 public:
  explicit PropertyIndex(AnalysisPropertyList& list) {
    byKey_.reserve(list.Properties().size());
    byId_.reserve(list.Properties().size());
    for (AnalysisProperty& p : list.Properties()) {
      byKey_.emplace(list.KeyOf(p), &p);
      byId_.emplace(p.resultId, &p);
      if (p.resultId == 0)
        byId_.emplace(p.propertyId, &p);
    }
  }
  AnalysisProperty* ByKey(uint64_t key) const {
    const auto found = byKey_.find(key);
    return found != byKey_.end() ? found->second : nullptr;
  }
  // IsStatisticalProperty and not IsTimedValue of the list.
  bool IsStatisticalUntimed(uint64_t id) const {
    const auto found = byId_.find(id);
    return found != byId_.end() && found->second->keepStatistics && !found->second->sawTimedValue;
  }

 private:
  std::unordered_map<uint64_t, AnalysisProperty*> byKey_;
  std::unordered_map<uint64_t, AnalysisProperty*> byId_;
};

}  // namespace

void ReportFile::AddQuestionResultsDifferences(const FileLocation& listing,
                                               AnalysisPropertyList& list) {
  EnsureFileHeader();
  const PropertyIndex properties(list);
  try {
    writer_lines::PieceReader reader(listing, kResultsPiece);
    std::string piece;
    bool continued = false;
    uint64_t id = 0;
    bool writing = false;
    bool unchangedWritten = false;
    uint64_t lastUnchanged = 0;
    while (reader.Next(piece, continued)) {
      // A continuation belongs to its line's property, whatever digits it begins with.
      if (continued) {
        if (writing)
          head_->Receive(Bytes(piece));
        continue;
      }
      id = writer_lines::LeadingNumber(piece);
      AnalysisProperty* property = properties.ByKey(id);
      const uint32_t sequence = property != nullptr ? property->reportSequence : 0;
      writing = sequence >= rangeStart_;
      if (writing) {
        if (sequence > rangeEnd_)
          property->reportSequence = rangeEnd_;
        head_->Receive(Bytes(piece));
      } else if (extendedFormat_ && (!unchangedWritten || id != lastUnchanged) &&
                 properties.IsStatisticalUntimed(id)) {
        head_->Receive(Bytes(std::to_string(id)));
        head_->Receive(ConstData(cUNCHANGEDPOSTFIX));
        head_->Receive(ConstData(cTAG_SEPARATOR));
        head_->Receive(ConstData(cEOL));
        lastUnchanged = id;
        unchangedWritten = true;
      }
    }
  } catch (const FileIOError&) {
    // An unreadable listing leaves its properties out of this report; the rest goes on.
  }
}

namespace {

// One listing walked line by line, with its pieces.
class ListingWalk {
 public:
  ListingWalk(const FileLocation& file, std::size_t limit) : reader_(file, limit) { Advance(); }

  // The next whole line: skips the continuation pieces of the current one.
  void NextLine() {
    do
      Advance();
    while (line.present && line.continued);
  }
  // The next piece (a continuation of the current line or the start of the next).
  void Advance() {
    line.present = reader_.Next(line.piece, line.continued);
    if (line.present && !line.continued)
      line.id = writer_lines::LeadingNumber(line.piece);
  }

  writer_lines::Line line;

 private:
  writer_lines::PieceReader reader_;
};

bool StartsTimed(const writer_lines::Line& line) {
  std::string marker = std::to_string(line.id) + cINSPECTORTYPEPOSTFIX + cTAG_SEPARATOR + "timed(";
  return line.piece.compare(0, marker.size(), marker) == 0;
}

}  // namespace

void ReportFile::UpdatePropertyReportSequenceNumbers(AnalysisPropertyList& list,
                                                     const FileLocation& newListing,
                                                     const FileLocation& oldListing) {
  ListingWalk fresh(newListing, kResultsPiece);
  ListingWalk old(oldListing, kResultsPiece);
  while (fresh.line.present) {
    if (!old.line.present || fresh.line.id < old.line.id) {
      list.SetReportSequence(fresh.line.id, rangeEnd_);
      fresh.NextLine();
      continue;
    }
    if (fresh.line.id > old.line.id) {
      old.NextLine();
      continue;
    }
    const uint64_t id = fresh.line.id;
    bool changed = false;
    // Both blocks of this id, piece by piece; a block that ends first differs.
    while (fresh.line.present && old.line.present &&
           (fresh.line.continued || fresh.line.id == id) &&
           (old.line.continued || old.line.id == id)) {
      if (!fresh.line.continued && StartsTimed(fresh.line))
        list.SetSawTimedValue(id);
      if (fresh.line.continued != old.line.continued || fresh.line.piece != old.line.piece)
        changed = true;
      fresh.Advance();
      old.Advance();
    }
    const bool freshInBlock = fresh.line.present && (fresh.line.continued || fresh.line.id == id);
    const bool oldInBlock = old.line.present && (old.line.continued || old.line.id == id);
    if (freshInBlock != oldInBlock)
      changed = true;
    while (fresh.line.present && (fresh.line.continued || fresh.line.id == id)) {
      if (!fresh.line.continued && StartsTimed(fresh.line))
        list.SetSawTimedValue(id);
      fresh.Advance();
    }
    while (old.line.present && (old.line.continued || old.line.id == id))
      old.Advance();
    if (changed)
      list.SetReportSequence(id, rangeEnd_);
  }
}

void ReportFile::PurgeRevisedQuestionResults(const FileLocation& newDefinitions,
                                             const FileLocation& oldDefinitions,
                                             const FileLocation& results,
                                             const FileLocation& scratch) {
  if (!Exists(results))
    return;
  std::vector<uint64_t> revised;
  {
    ListingWalk fresh(newDefinitions, kDefinitionPiece);
    ListingWalk old(oldDefinitions, kDefinitionPiece);
    auto nul = [](const writer_lines::Line& l) {
      if (l.present && !l.continued && !l.piece.empty() && l.piece[0] == '\0')
        throw FormatError();
    };
    nul(fresh.line);
    nul(old.line);
    while (fresh.line.present && old.line.present) {
      if (fresh.line.id < old.line.id) {
        fresh.NextLine();
      } else if (fresh.line.id > old.line.id) {
        old.NextLine();
      } else {
        std::string key =
            fresh.line.piece.substr(0, std::min(fresh.line.piece.find(':') == std::string::npos
                                                    ? fresh.line.piece.size()
                                                    : fresh.line.piece.find(':') + 1,
                                                kRevisedKeyLength));
        bool differ = false;
        do {
          if (fresh.line.piece != old.line.piece)
            differ = true;
          fresh.Advance();
          old.Advance();
        } while (fresh.line.present && old.line.present && fresh.line.continued &&
                 old.line.continued);
        if (fresh.line.present && fresh.line.continued) {
          differ = true;
          fresh.NextLine();
        }
        if (old.line.present && old.line.continued) {
          differ = true;
          old.NextLine();
        }
        if (differ)
          revised.push_back(writer_lines::LeadingNumber(key));
      }
      nul(fresh.line);
      nul(old.line);
    }
  }
  if (revised.empty())
    return;
  {
    FileWritingPath out(scratch, OpenNewFileOrAsNewFile);
    FileDataSink sink;
    DataBufferer<512> buffer;
    DataReceiver& to = buffer(sink(out, 0));
    to.Start();
    writer_lines::PieceReader reader(results, kResultsPiece);
    std::string piece;
    bool continued = false;
    bool dropping = false;
    while (reader.Next(piece, continued)) {
      if (!continued) {
        uint64_t id = writer_lines::LeadingNumber(piece);
        if (id == 0)
          throw FormatError();
        dropping = std::find(revised.begin(), revised.end(), id) != revised.end();
      }
      if (!dropping)
        to.Receive(Bytes(piece));
    }
    to.ReceiveEnd();
    out.Close();
  }
  ForceMoveFileWithRetry(scratch, results, ClientFileRetryLog::The());
}

void ReportFile::EndChain(bool boundary) {
  if (!open_)
    return;
  if (boundary)
    WriteLine(ConstData(cBOUNDARY_STRING));
  head_->ReceiveEnd();
  output_.Close();
  open_ = false;
}

void ReportFile::ReportEnd() {
  EndChain(true);
}

void ReportFile::ReportClose() {
  EndChain(false);
}

}  // namespace orv::reports
