/*
 * Turns compliance requests and responses into XML text and back, and reads and writes them as
 * files. On the way out, Writer feeds an XML writer whose lines TextLines gathers into one string,
 * which WriteFile stores. On the way in, ComplianceXMLParser builds a tree from text or from file
 * chunks, and RequestFromTree or ResponseFromTree picks the known elements out of it. Requests are
 * read leniently, with false for a document that is not whole; responses raise a distinct
 * exception for each kind of failure.
 */
#include "agent/compliance/compliance_formats.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/files/file_errors.h"
#include "foundation/xml/xml_tree_parser_pl.h"
#include "foundation/xml/xml_writer_pl.h"
#include "agent/telemetry/byte_text.h"

using namespace orv::telemetry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::xml;

namespace orv::compliance {

namespace {

bool Is(UStringRef<UTF8> name, const char* literal) {
  return BytesOf(name) == literal;
}

// Collects the writer's output with CR LF line breaks; the stream's ends add nothing to
// the text.
class TextLines : public LineReceiver {
 public:
  void Start(std::uint64_t) override {}  // the ends add nothing (see above)
  void Receive(ConstData text) override {
    text_.append(reinterpret_cast<const char*>(text.begin()), text.Length());
  }
  // The range is ignored: each break becomes CR LF here, whatever it was in the source.
  void ReceiveLineBreak(Range<unsigned long long>) override { text_ += "\r\n"; }
  void ReceiveEnd(std::uint64_t) override {}  // the ends add nothing

  std::string& Text() { return text_; }

 private:
  std::string text_;
};

// Puts one document together. BeginDocument is called through the arrow operator, then come the
// elements, then Finish.
class Writer {
 public:
  Writer() : writer_(lines_, XMLWriterPL::TabIndented) { writer_.checkNames = false; }
  XMLWriterPL& operator*() { return writer_; }
  XMLWriterPL* operator->() { return &writer_; }
  void Element(const char* name, const std::string& text) {
    writer_.BeginElement(RefOf(name));
    writer_.WriteString(RefOf(text));
    writer_.EndElement();
  }
  // The document is ended first, so that closing output is in the text. The text is moved out, so
  // Finish is called once per Writer.
  std::string Finish() {
    writer_.EndDocument();
    return std::move(lines_.Text());
  }

 private:
  // Must stand before writer_, which is constructed with it.
  TextLines lines_;
  XMLWriterPL writer_;
};

void Attributes(XMLAttributeListPL& list,
                std::initializer_list<std::pair<const char*, const char*>> pairs) {
  for (const auto& [name, value] : pairs)
    list.Append({CopiedUString<UTF8>(RefOf(name)), CopiedUString<UTF8>(RefOf(value))});
}

// Matches the exact spelling, so "open" is unknown. On false, type keeps the value it had, which
// the callers rely on.
bool TypeFromText(UStringRef<UTF8> text, ClientComplianceType& type) {
  const std::string t = BytesOf(text);
  if (t == "Open")
    type = ClientComplianceType::Open;
  else if (t == "Close")
    type = ClientComplianceType::Close;
  else if (t == "Progress")
    type = ClientComplianceType::Progress;
  else
    return false;
  return true;
}

// The parsed root, or null when an element is still open or there is none.
const XMLElementPL* WholeRoot(ComplianceXMLParser& parser) {
  if (!parser.OpenElements().empty())
    return nullptr;
  return parser.Root();
}

// A new file every time: whatever another program left at the name (a link, or a hard link
// to a file of its own) is removed, never written through.
void WriteFile(const std::string& text, const FileLocation& file) {
  const std::string path = PathOf(file);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw ClientComplianceFileError();
  // O_EXCL makes the open fail if another program puts something at the name after the unlink. The
  // mode lets other users read the file, as far as the folder lets them reach it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0)
    throw ClientComplianceFileError();
  std::size_t done = 0;
  // A write may take less than asked: of 300 bytes it may take 200, and the next turn sends the
  // other 100. A result of 0 counts as a failure, so the loop cannot spin.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(fd);
      throw ClientComplianceFileError();
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0)
    throw ClientComplianceFileError();
}

}  // namespace

// The inverse of TypeFromText; any value other than Open and Close is written as Progress.
UStringRef<UTF8> ComplianceTypeText(ClientComplianceType type) {
  switch (type) {
    case ClientComplianceType::Open:
      return U8("Open");
    case ClientComplianceType::Close:
      return U8("Close");
    default:
      return U8("Progress");
  }
}

ClientComplianceRequest CreateComplianceRequestOpen(UStringRef<UTF8> url, UStringRef<UTF8> document,
                                                    std::uint32_t flags) {
  ClientComplianceRequest r;
  r.type = ClientComplianceType::Open;
  r.url = CopiedUString<UTF8>(url);
  r.document = CopiedUString<UTF8>(document);
  r.flags = flags;
  return r;
}

ClientComplianceRequest CreateComplianceRequestClose() {
  ClientComplianceRequest r;
  r.type = ClientComplianceType::Close;
  return r;
}

// A default request is a Progress request, so the type needs no setting.
ClientComplianceRequest CreateComplianceRequestProgress() {
  return ClientComplianceRequest();
}

ClientComplianceResponseItem::ClientComplianceResponseItem(
    UStringRef<UTF8> designator, UStringRef<UTF8> result, UStringRef<UTF8> resultType,
    UStringRef<UTF8> evaluationTime, UStringRef<UTF8> description, UStringRef<UTF8> comment)
    : designator(designator),
      result(result),
      resultType(resultType),
      evaluationTime(evaluationTime),
      description(description),
      comment(comment) {}

std::string RequestDocumentText(const ClientComplianceRequest& request) {
  Writer w;
  XMLAttributeListPL attributes;
  Attributes(attributes, {{"Version", "1.0"}});
  w->BeginDocument(U8("ORVClientComplianceRequest"), attributes, NullOr<UStringRef<UTF8>>());
  w.Element("RequestType", BytesOf(ComplianceTypeText(request.type)));
  // The address, document and flags have a meaning for Open alone; Close and Progress consist of
  // the type element.
  if (request.type == ClientComplianceType::Open) {
    w.Element("RequestURL", BytesOf(request.url.Ref()));
    w.Element("RequestDOC", BytesOf(request.document.Ref()));
    w.Element("RequestFlags", std::to_string(request.flags));
  }
  return w.Finish();
}

std::string ResponseDocumentText(const ClientComplianceResponse& response) {
  Writer w;
  XMLAttributeListPL attributes;
  Attributes(attributes, {{"Version", "1.0"}, {"Encoding", "UTF-8"}});
  w->BeginDocument(U8("ORVClientComplianceResponse"), attributes, NullOr<UStringRef<UTF8>>());
  w.Element("ResponseType", BytesOf(ComplianceTypeText(response.type)));
  // The answers to Open and Close carry no progress elements. Items are written for any type, in
  // their stored order.
  if (response.type == ClientComplianceType::Progress) {
    w.Element("ResponseProgressState", std::to_string(response.progressState));
    w.Element("ResponseProgressError", std::to_string(response.progressError));
    w.Element("ResponseProgressPercent", std::to_string(response.progressPercent));
  }
  for (const ClientComplianceResponseItem& item : response.items) {
    w->BeginElement(U8("ResponseItem"));
    w.Element("Designator", BytesOf(item.designator.Ref()));
    w.Element("Result", BytesOf(item.result.Ref()));
    w.Element("ResultType", BytesOf(item.resultType.Ref()));
    w.Element("EvaluationTime", BytesOf(item.evaluationTime.Ref()));
    w.Element("Description", BytesOf(item.description.Ref()));
    w.Element("Comment", BytesOf(item.comment.Ref()));
    w->EndElement();
  }
  return w.Finish();
}

namespace {

// Fills request at the very end, so it is untouched after false or an exception. Unknown elements
// are skipped, and of a repeated one the last counts.
bool RequestFromTree(ClientComplianceRequest& request, ComplianceXMLParser& parser) {
  const XMLElementPL* root = WholeRoot(parser);
  if (root == nullptr || !Is(root->Name(), "ORVClientComplianceRequest"))
    return false;
  ClientComplianceRequest read;
  for (const XMLElementPL& child : root->GetElementList()) {
    const UStringRef<UTF8> name = child.Name();
    if (Is(name, "RequestType")) {
      // The result is ignored on purpose of the default: an unknown type leaves the request as
      // Progress.
      TypeFromText(child.GetText(), read.type);
    } else if (Is(name, "RequestURL")) {
      read.url = CopiedUString<UTF8>(child.GetText());
    } else if (Is(name, "RequestDOC")) {
      read.document = CopiedUString<UTF8>(child.GetText());
    } else if (Is(name, "RequestFlags")) {
      unsigned flags = 0;
      const std::string text = BytesOf(child.GetText());
      // Checked whatever the type is, so a Close with the flags "two" is refused as well. The
      // exception tells a request that can never be read from one that is not whole yet.
      if (TryReadAsciiDecimalNumeral(ConstData(text.data(), text.data() + text.size()), flags) !=
          ReadNumeralResult::Success)
        throw ClientComplianceRequestFlagsError();
      read.flags = flags;
    }
  }
  // Rebuilt through the Create functions, which drops fields that do not belong to the type, such
  // as an address sent with Close.
  request = read.type == ClientComplianceType::Open
                ? CreateComplianceRequestOpen(read.url.Ref(), read.document.Ref(), read.flags)
            : read.type == ClientComplianceType::Close ? CreateComplianceRequestClose()
                                                       : CreateComplianceRequestProgress();
  return true;
}

// A missing or unclosed root, a wrong root name and a missing or unknown type each raise their own
// exception.
ClientComplianceResponse ResponseFromTree(ComplianceXMLParser& parser) {
  const XMLElementPL* root = WholeRoot(parser);
  if (root == nullptr)
    throw ClientComplianceResponseReadFailure();
  if (!Is(root->Name(), "ORVClientComplianceResponse"))
    throw ClientComplianceResponseBadDocumentType();
  ClientComplianceResponse response;
  bool typeFound = false;
  // A signed decimal numeral, or the read failure.
  auto number = [](const XMLElementPL& e) {
    const std::string text = BytesOf(e.GetText());
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    unsigned long long value = 0;
    // The limit depends on the sign because the negative range is one larger: "-2147483648" is
    // taken, "2147483648" is refused.
    if (TryReadAsciiDecimalNumeral(ConstData(digits.data(), digits.data() + digits.size()),
                                   value) != ReadNumeralResult::Success ||
        value > (negative ? 2147483648ull : 2147483647ull))
      throw ClientComplianceResponseReadFailure();
    // Negated as long long, since 2147483648 does not fit the 32-bit type before the sign is
    // applied.
    return negative ? static_cast<std::int32_t>(-static_cast<long long>(value))
                    : static_cast<std::int32_t>(value);
  };
  for (const XMLElementPL& child : root->GetElementList()) {
    const UStringRef<UTF8> name = child.Name();
    if (Is(name, "ResponseType")) {
      // One known type is enough: an unknown one after it changes neither the type nor typeFound.
      typeFound = TypeFromText(child.GetText(), response.type) || typeFound;
    } else if (Is(name, "ResponseProgressState")) {
      response.progressState = static_cast<std::uint32_t>(number(child));
    } else if (Is(name, "ResponseProgressError")) {
      response.progressError = number(child);
    } else if (Is(name, "ResponseProgressPercent")) {
      response.progressPercent = static_cast<std::uint32_t>(number(child));
    } else if (Is(name, "ResponseItem")) {
      std::string f[6];
      // The order of the names is the order of the arguments to Add below, so the two must change
      // together. A field that is absent stays empty, and the order in the document does not
      // matter.
      static const char* const names[6] = {"Designator",     "Result",      "ResultType",
                                           "EvaluationTime", "Description", "Comment"};
      for (const XMLElementPL& field : child.GetElementList())
        for (int i = 0; i < 6; ++i)
          if (Is(field.Name(), names[i]))
            f[i] = BytesOf(field.GetText());
      response.Add(RefOf(f[0]), RefOf(f[1]), RefOf(f[2]), RefOf(f[3]), RefOf(f[4]), RefOf(f[5]));
    }
  }
  // Checked after the loop, as the type element may stand anywhere among the children.
  if (!typeFound)
    throw ClientComplianceResponseTypeFailure();
  return response;
}

}  // namespace

// Turns CR LF into LF before the tree sees the text; a CR without LF stays. Text without any CR
// takes the short way and is not copied.
void ComplianceXMLParser::Characters(const UStringRef<UTF8>& text) {
  const auto* begin = text.begin();
  const std::size_t size = text.SizeInUnits();
  if (std::find(begin, begin + size, '\r') == begin + size) {
    XMLTreeParserPL::Characters(text);
    return;
  }
  std::string run(reinterpret_cast<const char*>(begin), size);
  // Erasing the CR moves the LF to its place, so the search can go on from the same index:
  // "a\r\nb" is found at 1 and becomes "a\nb".
  for (std::size_t at = run.find("\r\n"); at != std::string::npos; at = run.find("\r\n", at))
    run.erase(at, 1);
  XMLTreeParserPL::Characters(RefOf(run));
}

// An end tag that does not match the innermost open element is taken as an empty element of its
// own. In "<a><b></c></b></a>" c becomes an empty child of b, and b and a still close as usual.
void ComplianceXMLParser::EndElement(const UStringRef<UTF8>& name) {
  const std::vector<XMLElementPL*>& open = OpenElements();
  if (open.empty() || BytesOf(open.back()->Name()) != BytesOf(name)) {
    static const XMLAttributeList none;
    XMLTreeParserPL::StartElement(name, none);
  }
  XMLTreeParserPL::EndElement(name);
}

// Unlike ReadRequestFile, this lets the parser's own exceptions through to the caller.
bool ParseRequestDocument(ClientComplianceRequest& request, const std::string& text) {
  ComplianceXMLParser parser;
  parser.Parse(RefOf(text));
  return RequestFromTree(request, parser);
}

ClientComplianceResponse ParseResponseDocument(const std::string& text) {
  ComplianceXMLParser parser;
  parser.Parse(RefOf(text));
  return ResponseFromTree(parser);
}

// Feeds the file to the parser piece by piece, so an element may be split between two chunks.
// Reaching the end does not mean the document is whole; that is for WholeRoot to tell.
void ParseXMLFile(ComplianceXMLParser& parser, const FileLocation& file) {
  // O_NONBLOCK keeps the open from waiting for a writer when a FIFO lies at the name, and
  // O_NOFOLLOW makes a link at the name an error.
  const int fd = ::open(PathOf(file).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    ThrowFileError(file, errno);
  static constexpr std::size_t kChunk = 65568;
  std::string chunk(kChunk, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), kChunk);
    if (n < 0) {
      // Saved first, because close may change errno.
      const int error = errno;
      ::close(fd);
      ThrowFileError(file, error);
    }
    if (n == 0)
      break;
    const auto* begin = reinterpret_cast<const std::uint8_t*>(chunk.data());
    parser.Parse(UStringRef<UTF8>(begin, begin + n));
  }
  ::close(fd);
}

// Writes straight to the name it is given; the exchange passes the temporary name here.
void WriteRequestFile(const ClientComplianceRequest& request, const FileLocation& file) {
  WriteFile(RequestDocumentText(request), file);
}

void WriteResponseFile(const ClientComplianceResponse& response, const FileLocation& file) {
  WriteFile(ResponseDocumentText(response), file);
}

bool ReadRequestFile(ClientComplianceRequest& request, const FileLocation& file) {
  ComplianceXMLParser parser;
  try {
    ParseXMLFile(parser, file);
  } catch (...) {
    // A missing file, a link and a text that does not parse all look the same to the caller: no
    // request for now.
    return false;
  }
  // Outside the try on purpose: the flags exception has to reach the caller, which answers it with
  // an error instead of waiting for a later poll.
  return RequestFromTree(request, parser);
}

// Here a missing or malformed file is an exception, so a caller first waits until the response
// exists.
ClientComplianceResponse ReadResponseFile(const FileLocation& file) {
  ComplianceXMLParser parser;
  ParseXMLFile(parser, file);
  return ResponseFromTree(parser);
}

}  // namespace orv::compliance
