/*
 * Reads signed messages through the trust layer's own receivers, and cuts openssl's S/MIME text
 * into pieces that a test can change and join again. A usual path is SplitSignedMessage, then
 * ChangeSignaturePart on one of the parts, then Join, then ReadSignedMessage or VerifyAndAuthorize
 * on the result. The cutting functions work on text with bare line feeds.
 */
#include "testing/trust/signed_documents.h"

#include <cstdlib>
#include <stdexcept>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/text/text_receivers.h"
#include "trust/crypto/bio.h"
#include "trust/crypto/pkcs7.h"
#include "trust/signatures/signed_message.h"

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;

// Bytes pass from the line maker to the message parser, then to the signed-message maker, which
// hands the content through the flattener to the string. Each object refers to ones declared
// before it, so the order of declaration must stay.
std::string ReadSignedMessage(const std::string& message, SignatureSet& set, bool byteByByte) {
  std::string content;
  StringReceiver collect(content);
  LineFlattener flattener;
  SignedMessageMaker maker;
  MessageMaker parser(maker(flattener(ConstData("\r\n"), collect), set));
  LineMaker lines(parser);
  if (!byteByByte) {
    StartReceiveAndEnd(lines, ConstData(message.data(), message.size()));
    return content;
  }
  // Feeding single bytes puts a break between chunks at every place in the message, inside line
  // ends and delimiters too. Start and ReceiveEnd must then be called by hand.
  lines.Start();
  for (char c : message)
    lines.Receive(ConstData(&c, 1));
  lines.ReceiveEnd();
  return content;
}

void VerifyAndAuthorize(const std::string& message, SignatureSet& set,
                        const SignatureAcceptancePolicy& policy) {
  ReadSignedMessage(message, set);
  // The set must already hold the verified signers, and a refusal surfaces only in the next call.
  set.AuthorizeSigners(policy);
  set.ThrowAuthorizationError();
}

namespace {

// The start of the line after position (or the end).
std::size_t NextLine(const std::string& text, std::size_t position) {
  std::size_t feed = text.find('\n', position);
  return feed == std::string::npos ? text.size() : feed + 1;
}

}  // namespace

// Text with CR LF line ends throws here, since it has no two line feeds in a row.
SignedMessageParts SplitSignedMessage(const std::string& message) {
  SignedMessageParts parts;
  std::size_t headerEnd = message.find("\n\n");
  if (headerEnd == std::string::npos)
    throw std::runtime_error("SplitSignedMessage: no empty line after the header");
  parts.header = message.substr(0, headerEnd + 2);
  std::size_t b = parts.header.find("boundary=\"");
  if (b == std::string::npos)
    throw std::runtime_error("SplitSignedMessage: no quoted boundary");
  // Skips the 10 characters of boundary=" to reach the value.
  b += 10;
  parts.boundary = parts.header.substr(b, parts.header.find('"', b) - b);

  const std::string delimiter = "--" + parts.boundary;
  // Delimiter lines: at the start of the body or after a line feed.
  std::vector<std::size_t> lines;
  std::size_t body = parts.header.size();
  for (std::size_t at = body; (at = message.find(delimiter, at)) != std::string::npos;
       at += delimiter.size()) {
    if (at == body || message[at - 1] == '\n')
      lines.push_back(at);
  }
  if (lines.empty())
    throw std::runtime_error("SplitSignedMessage: no delimiter line");
  // Takes the text up to the line feed before the first delimiter, then puts that line feed back.
  // With the body at 100 and the delimiter at 120, that is 19 characters plus one.
  parts.preamble = message.substr(body, lines[0] == body ? 0 : lines[0] - 1 - body);
  if (lines[0] != body)
    parts.preamble += "\n";
  parts.closed = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t start = NextLine(message, lines[i]);
    if (message.compare(lines[i] + delimiter.size(), 2, "--") == 0) {
      parts.closed = true;
      parts.epilogue = message.substr(start);
      break;
    }
    // The line feed before a delimiter belongs to the delimiter, not to the part. The last part of
    // an unclosed message runs to the end of the text.
    std::size_t end = i + 1 < lines.size() ? lines[i + 1] - 1 : message.size();
    parts.parts.push_back(message.substr(start, end - start));
  }
  return parts;
}

std::string SignedMessageParts::Join() const {
  std::string message = header + preamble;
  const std::string delimiter = "--" + boundary;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    message += delimiter + "\n" + parts[i];
    // Puts back the line feed that the split left out; the last part of an unclosed message never
    // had one.
    if (i + 1 < parts.size() || closed)
      message += "\n";
  }
  if (closed)
    message += delimiter + "--\n" + epilogue;
  return message;
}

SignaturePartText SplitSignaturePart(const std::string& part) {
  std::size_t end = part.find("\n\n");
  if (end == std::string::npos)
    throw std::runtime_error("SplitSignaturePart: no empty line after the header");
  // The header keeps its last line feed and the empty line is dropped: "A: 1\n\nQUJD\n" gives "A:
  // 1\n" and "QUJD\n".
  return SignaturePartText{part.substr(0, end + 1), part.substr(end + 2)};
}

std::string SignaturePartDER(const std::string& part) {
  std::string body = SplitSignaturePart(part).body;
  std::vector<unsigned char> der = Base64Decode(ConstData(body.data(), body.size()));
  return std::string(der.begin(), der.end());
}

// The header must end with a line feed, so that the one added here makes the empty line. Base64
// text of 136 characters becomes lines of 64, 64 and 8.
std::string MakeSignaturePart(const std::string& header, const std::string& der) {
  std::string base64 = Base64Encode(ConstData(der.data(), der.size()));
  std::string body;
  for (std::size_t i = 0; i < base64.size(); i += 64)
    body += base64.substr(i, 64) + "\n";
  return header + "\n" + body;
}

// The callback edits the decoded structure in place and must not free it. Nothing is signed again,
// so signature values stay as the callback leaves them.
std::string ChangeSignaturePart(const std::string& part,
                                const std::function<void(PKCS7*)>& change) {
  std::string der = SignaturePartDER(part);
  AutoBIO in = NewBIO(ConstData(der.data(), der.size()));
  AutoPKCS7 signature = ReadPKCS7(in);
  change(signature);
  return MakeSignaturePart(SplitSignaturePart(part).header, WritePKCS7(signature));
}

void RunDeploymentScript(const std::string& folder, bool bench) {
  const char* root = std::getenv("ORV_SOURCE_ROOT");
  // An ORV_SOURCE_ROOT in the environment wins over the path built in; an empty one counts as
  // unset.
  std::string source = root && *root ? root : ORV_SOURCE_ROOT;
  // The log is written beside the folder, as its name plus .log, so the parent folder must exist.
  std::string command = "sh '" + source + "/testing/trust/make_deployment.sh' '" + folder +
                        "' '" ORV_EXAMPLE_DEPLOYMENT_BASE "'" + (bench ? " bench" : "") + " >'" +
                        folder + ".log' 2>&1";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("the deployment script failed: " + command);
}
