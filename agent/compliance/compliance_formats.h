#pragma once

// The compliance API's records and their three XML documents: the request a local program
// drops ("request.xml"), the agent's response ("response.xml") and a site's compliance
// document (the items to evaluate). Written with XMLWriterPL, read with XMLTreeParserPL
// (foundation/xml).
//
//   ClientComplianceType      Open, Close, Progress (their texts are the element values)
//   ClientComplianceRequest   type, site URL, document name (or a content id with flag 8), flags
//   ClientComplianceResponse  type, result items, progress error, percent and state
//                             (1 complete, 2 failed, 3 in progress)
//
// Written documents: CR LF line breaks, no break after the last line, a declaration without
// encoding, one TAB per open element before each start tag, text escaped with whole-character
// references. The request root "ORVClientComplianceRequest" (Version="1.0") holds RequestType
// and, for Open only, RequestURL, RequestDOC, RequestFlags. The response root
// "ORVClientComplianceResponse" (Version="1.0" Encoding="UTF-8") holds ResponseType, for
// Progress only ResponseProgressState, ResponseProgressError, ResponseProgressPercent, then
// one ResponseItem per item with Designator, Result, ResultType, EvaluationTime,
// Description, Comment.
//
// Reading: names and type texts compared byte for byte; unknown children skipped, a repeated
// child overrides; an element left open, no root, or another root name rejects the document.
// Files are read without following a symbolic link at the last path component.
//
// Failures: ReadRequestFile returns false for an unreadable request, but raises
// ClientComplianceRequestFlagsError when its RequestFlags is not a numeral (the caller
// answers that with an error). ReadResponseFile raises ClientComplianceResponseReadFailure,
// ClientComplianceResponseBadDocumentType or ClientComplianceResponseTypeFailure. Writing
// raises ClientComplianceFileError when the file cannot be created or written; what another
// program left at the name (a link, a hard link to its own file) is replaced, never written
// through.
//
// Threads: plain values; any thread.
//
// Example:
//   WriteRequestFile(CreateComplianceRequestOpen(U8("http://a/s"), U8("doc.xml"), 2), file);
//   ClientComplianceRequest request;
//   ReadRequestFile(request, file);               // true, Open, flags 2

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

#include "foundation/xml/xml_tree_parser_pl.h"

namespace orv::compliance {

enum class ClientComplianceType : std::int32_t { Open = 0, Close = 1, Progress = 2 };
base::UStringRef<base::UTF8> ComplianceTypeText(ClientComplianceType type);

class ClientComplianceResponseReadFailure : public base::DebuggableException {};
class ClientComplianceResponseBadDocumentType : public base::DebuggableException {};
class ClientComplianceResponseTypeFailure : public base::DebuggableException {};
class ClientComplianceRequestFlagsError : public base::DebuggableException {};
class ClientComplianceFileError : public base::DebuggableException {};

struct ClientComplianceRequest {
  ClientComplianceType type = ClientComplianceType::Progress;
  base::CopiedUString<base::UTF8> url;
  base::CopiedUString<base::UTF8> document;
  std::uint32_t flags = 0;
};

ClientComplianceRequest CreateComplianceRequestOpen(base::UStringRef<base::UTF8> url,
                                                    base::UStringRef<base::UTF8> document,
                                                    std::uint32_t flags);
ClientComplianceRequest CreateComplianceRequestClose();
ClientComplianceRequest CreateComplianceRequestProgress();

struct ClientComplianceResponseItem {
  ClientComplianceResponseItem(base::UStringRef<base::UTF8> designator,
                               base::UStringRef<base::UTF8> result,
                               base::UStringRef<base::UTF8> resultType,
                               base::UStringRef<base::UTF8> evaluationTime,
                               base::UStringRef<base::UTF8> description,
                               base::UStringRef<base::UTF8> comment);
  base::CopiedUString<base::UTF8> designator;
  base::CopiedUString<base::UTF8> result;
  base::CopiedUString<base::UTF8> resultType;
  base::CopiedUString<base::UTF8> evaluationTime;
  base::CopiedUString<base::UTF8> description;
  base::CopiedUString<base::UTF8> comment;
};

class ClientComplianceResponse {
 public:
  explicit ClientComplianceResponse(ClientComplianceType type = ClientComplianceType::Progress)
      : type(type) {}
  void Reset() { *this = ClientComplianceResponse(); }
  void Add(const ClientComplianceResponseItem& item) { items.push_back(item); }
  void Add(base::UStringRef<base::UTF8> designator, base::UStringRef<base::UTF8> result,
           base::UStringRef<base::UTF8> resultType, base::UStringRef<base::UTF8> evaluationTime,
           base::UStringRef<base::UTF8> description, base::UStringRef<base::UTF8> comment) {
    items.emplace_back(designator, result, resultType, evaluationTime, description, comment);
  }
  std::uint32_t GetComplianceCount() const { return static_cast<std::uint32_t>(items.size()); }
  const ClientComplianceResponseItem& operator[](std::size_t i) const { return items[i]; }

  ClientComplianceType type;
  std::vector<ClientComplianceResponseItem> items;
  std::int32_t progressError = 0;
  std::uint32_t progressPercent = 0;
  std::uint32_t progressState = 2;
};

// The document texts, as written to a file.
std::string RequestDocumentText(const ClientComplianceRequest& request);
std::string ResponseDocumentText(const ClientComplianceResponse& response);
// The request read from a document's text; false when it is no readable request.
bool ParseRequestDocument(ClientComplianceRequest& request, const std::string& text);
ClientComplianceResponse ParseResponseDocument(const std::string& text);

void WriteRequestFile(const ClientComplianceRequest& request, const files::FileLocation& file);
bool ReadRequestFile(ClientComplianceRequest& request, const files::FileLocation& file);
void WriteResponseFile(const ClientComplianceResponse& response, const files::FileLocation& file);
ClientComplianceResponse ReadResponseFile(const files::FileLocation& file);

// The tree parser of the compliance files. The documents break their lines with CR LF, and
// a line break written inside a text is one of those: a CR LF in a run of character data is
// read as the LF it stands for (a CR of the text itself is written as a reference and kept).
//
// An empty-element tag ("<QuickEval/>", which other programs and site authors write) reaches
// the parser as an end tag alone; one whose name is not the innermost open element's is read
// as the empty element it is, instead of closing that element.
class ComplianceXMLParser : public xml::XMLTreeParserPL {
 public:
  void Characters(const base::UStringRef<base::UTF8>& text) override;
  void EndElement(const base::UStringRef<base::UTF8>& name) override;
};

// Feeds a file to the parser in chunks of at most 65568 bytes, without following a link at
// its name; the file error of the failure (foundation/files/file_errors.h) when it cannot be opened
// or read (a link at the name reads as a failure to open).
void ParseXMLFile(ComplianceXMLParser& parser, const files::FileLocation& file);

// One item of a compliance document.
struct ComplianceItemTexts {
  std::string designator;
  std::string expression;
  std::string description;
  std::string comment;
};

}  // namespace orv::compliance
