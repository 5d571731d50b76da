#pragma once

// Readers of one site file-list document: push parsers behind the message parser
// (foundation/base/bytes/message_maker.h) that turn the text of a list into events of a
// FileListReceiver: Start with the header set once, one STDFileItem per entry, ReceiveEnd.
//
// The document, from the outside in:
//
//   Content-Type: multipart/signed; boundary="s"      a signed list: the first part is the
//                                                     signed content, the second the PKCS#7
//   --s                                               signature (dropped here; the document
//   Content-Type: multipart/x-directory2; boundary=e  reader of multipart_reader.h checks it)
//   Version: 12                                       list header fields (FileListHeaderSet);
//   Source-Versions: 3,0,17                           only those of the signed content count
//
//   --e
//                                                     a part: its own header (only its
//   URL: http://site/a.txt                            content type is read; text/plain when
//   Name: a.txt                                       absent, any other type is skipped), then
//   Type: FILE                                        the entry block: entry fields up to an
//   Modified: Sun, 06 Nov 1994 08:49:37 GMT           empty line
//   Size: 1234
//   HashInfo: sha256,9f86d0...
//   --e--
//   --s
//   (signature)
//   --s--
//
// The stages:
//   FileListMaker          one list, unsigned (multipart/x-directory2) or signed (multipart/
//                          signed, nested to any depth); any other type raises NotAFileList
//   FileListPartMaker      one part of the list body: its content type, then the entry block
//   FileListEntryMaker     one entry block: collects the entry fields into fixed buffers and
//                          builds the item at its end (file_list_entry.h says how)
//   FileListHeaderSetMaker the list header fields into a FileListHeaderSet
//
// Values. Names are matched in lower case. Decimal numbers skip blanks and tabs; a value
// with another byte, without a digit or too large keeps the field's previous value. Text
// values are raw bytes cut at their buffer (256 bytes, 32 for "type"). Version vectors are
// ManyVersionMaker's grammar. Digests are hex, "agent-transform" and "encrypted-data"
// Base64. "hashinfo" is an algorithm name, one comma and the hex digest (BadHashInfo
// otherwise); the first digest of each algorithm counts. "actionsiteepoch",
// "x-relevant-when" and "sitedisplayname" are header text with encoded words
// (HeaderTextTranscoder, default ISO-8859-1).
//
// Contracts:
// - Every failure is an exception that leaves the reading; a receiver sees no ReceiveEnd for
//   an interrupted list (the document reader delivers nothing of a failed document).
// - The makers are reusable: FileListMaker::operator() resets everything for the next list.
// - Streaming: only the entry being built is held; finished items go to the receiver at once.
// - Receivers and the transcode context are borrowed. One thread at a time; the two field
//   tables are constant data.
//
// Example:
//   class Collect : public FileListReceiver { ... };
//   Collect collect;
//   FileListMaker list;
//   MessageMaker message(list(collect));
//   LineMaker lines(message);
//   StartReceiveAndEnd(lines, documentBytes);      // collect: Start, entries, ReceiveEnd

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/bytes/buffer_filler.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/encoders.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/bytes/message_receiver.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/numbers/version.h"
#include "foundation/base/text/text_receivers.h"
#include "trust/crypto/hash_value.h"
#include "net/http/transport_status.h"
#include "exchange/filelist/header_set.h"
#include "trust/mime/header_text.h"
#include "trust/mime/multipart.h"
#include "trust/mime/structured_field.h"

namespace orv::transcoding {
class InspectorTranscodeContext;
}  // namespace orv::transcoding

namespace orv::filelist {

class STDFileItem;

// A message is neither a list nor a signed list.
class NotAFileList : public base::DebuggableException {};
// A "hashinfo" or "agent-hashinfo" value that does not split into exactly two pieces.
class BadHashInfo : public base::DebuggableException {};

class FileListEntryReceiver {
 public:
  virtual ~FileListEntryReceiver();
  virtual void ReceiveFileListEntry(const STDFileItem& item) = 0;
  // The same, from a sender that gives the entry up; received as a copy unless the receiver
  // keeps entries itself.
  virtual void TakeFileListEntry(STDFileItem&& item) { ReceiveFileListEntry(item); }
  // At most this many entries follow: room to reserve, or nothing.
  virtual void ExpectFileListEntries(std::size_t) {}
  // Every entry at once, in order, from a sender that gives its whole store up; by default
  // ExpectFileListEntries with their count, then each taken as TakeFileListEntry takes it. A
  // receiver that keeps entries in a vector of its own may take the store itself, so that
  // the entries are never held twice. The store is left empty.
  virtual void TakeFileListEntries(std::vector<STDFileItem>&& items);
};

// Start once, then the entries, then ReceiveEnd.
class FileListReceiver : public FileListEntryReceiver {
 public:
  ~FileListReceiver() override;
  virtual void Start(const FileListHeaderSet& header) = 0;
  virtual void ReceiveEnd() = 0;
};

class FileListHeaderReceiver {
 public:
  virtual ~FileListHeaderReceiver();
  virtual void Reset() = 0;
  virtual base::DataReceiver& StartField(std::uint64_t position, base::ConstData name) = 0;
};

// The list header fields into a header set (borrowed).
class FileListHeaderSetMaker : public FileListHeaderReceiver {
 public:
  explicit FileListHeaderSetMaker(FileListHeaderSet& set) : set_(&set) {}
  FileListHeaderSetMaker(const FileListHeaderSetMaker&) = delete;
  FileListHeaderSetMaker& operator=(const FileListHeaderSetMaker&) = delete;

  // Clears the header set.
  void Reset() override;
  base::DataReceiver& StartField(std::uint64_t position, base::ConstData name) override;

 private:
  FileListHeaderSet* set_;
  mime::IntegerMaker number32_;
  base::Uint64Maker number64_;
  base::BufferFiller filler_;
  base::ManyVersionMaker versions_;
  mime::HeaderTextTranscoder text_;
};

// The raw values of one entry block, as collected; file_list_entry.h builds the item.
struct FileListEntryFields {
  static constexpr std::size_t room = 256;
  static constexpr std::size_t typeRoom = 32;

  void Clear();

  base::BufferOfSize<room> utf8URL, utf8Name, url, name;
  base::BufferOfSize<room> modified, digest;
  base::BufferOfSize<typeRoom> type;
  unsigned long long size = 0;
  base::ManyVersionOfSize<128> creationVersions, modificationVersions;
  base::BufferOfSize<room> haURLName;
  unsigned long long agentSize = 0;
  base::BufferOfSize<room> agentDigest, agentTransform, encryptedData;
  std::vector<crypto::OpenSSLHashValue> digests, agentDigests;
};

// "name,hexdigest" as a digest; BadHashInfo unless exactly two pieces, the failure of
// OpenSSLHashValue for an unknown name, InvalidHexDigit for bad hex.
crypto::OpenSSLHashValue MakeHashValue(base::ConstData text);
// Adds the digest unless the list holds one of the same algorithm.
void AddHashValue(base::ConstData text, std::vector<crypto::OpenSSLHashValue>& list);
// Whether the list holds a SHA-1 digest.
bool FindSha1InHashes(const std::vector<crypto::OpenSSLHashValue>& list);

class FileListEntryMaker : public base::MessageReceiver {
 public:
  FileListEntryMaker();
  FileListEntryMaker(const FileListEntryMaker&) = delete;
  FileListEntryMaker& operator=(const FileListEntryMaker&) = delete;
  ~FileListEntryMaker() override;

  // Binds the receiver; returns the maker's own message parser for the entry block's lines.
  base::LineReceiver& operator()(FileListEntryReceiver& receiver);
  void SetTranscodeContext(const transcoding::InspectorTranscodeContext* context) {
    context_ = context;
  }

  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t offset) override;
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  // Builds the item and delivers it; an incomplete entry is dropped silently.
  void ReceiveEnd(std::uint64_t offset) override;

 private:
  FileListEntryReceiver* receiver_ = nullptr;
  const transcoding::InspectorTranscodeContext* context_ = nullptr;
  FileListEntryFields fields_;
  std::string digestInfo_, agentDigestInfo_;
  base::HexDecoder hex_;
  base::Base64Decoder base64_;
  base::BufferFiller filler_;
  base::Uint64Maker number64_;
  base::ManyVersionMaker versions_;
  base::StringReceiver text_;
  base::MessageMaker parser_;
};

class FileListPartMaker : public base::MessageReceiver {
 public:
  FileListPartMaker();
  FileListPartMaker(const FileListPartMaker&) = delete;
  FileListPartMaker& operator=(const FileListPartMaker&) = delete;

  // Binds the receiver of the entry block's lines; the part's type back to text/plain.
  base::MessageReceiver& operator()(base::LineReceiver& entryLines);

  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t) override {}  // each value went to its reader
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t) override {}  // the entries went out line by line

 private:
  base::LineReceiver* entryLines_ = nullptr;
  mime::ContentTypeReceiver contentType_;
  mime::StructuredFieldMaker field_;
};

class FileListMaker : public base::MessageReceiver {
 public:
  FileListMaker();
  FileListMaker(const FileListMaker&) = delete;
  FileListMaker& operator=(const FileListMaker&) = delete;
  ~FileListMaker() override;

  // Binds the receiver and resets every state (nested parsers released, header cleared).
  base::MessageReceiver& operator()(FileListReceiver& receiver);
  // Copies header values read outside the list (the document reader's collection level).
  void SetHeaders(const FileListHeaderSet& headers) { headerSet_ = headers; }
  void SetTranscodeContext(const transcoding::InspectorTranscodeContext* context) {
    context_ = context;
  }

  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t) override {}  // each value went to its reader
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t offset) override;

 private:
  // One level of signed message: splitter -> signature remover -> parser -> this maker.
  struct SignedLevel {
    explicit SignedLevel(FileListMaker& maker) : parser(maker), remover(parser) {}
    base::MessageMaker parser;
    mime::SignatureRemover remover;
    mime::MultipartSplitter splitter;
  };

  FileListReceiver* receiver_ = nullptr;
  FileListHeaderReceiver* headerReceiver_;
  mime::ContentTypeReceiver contentType_;
  mime::StructuredFieldMaker contentTypeField_;
  FileListEntryMaker entryMaker_;
  FileListPartMaker partMaker_;
  base::MessageMaker partParser_;
  FileListHeaderSet headerSet_;
  FileListHeaderSetMaker headerSetMaker_;
  const transcoding::InspectorTranscodeContext* context_ = nullptr;
  std::vector<std::unique_ptr<SignedLevel>> signedLevels_;
  std::vector<std::unique_ptr<mime::MultipartSplitter>> listSplitters_;
  mime::MIMEType state_ = mime::MIMEType::MessageRFC822;
};

namespace DispatchErrors {
// The transfer status of the exception being handled (call only inside a catch block):
// file errors and stored data of the wrong form give code 15, a deferred control action is
// thrown on, anything else gives code 3.
http::TransportStatus Gather();
}  // namespace DispatchErrors

}  // namespace orv::filelist
