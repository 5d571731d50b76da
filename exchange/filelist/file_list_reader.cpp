/*
 * Parses a site file list as a chain of push parsers, where each callback returns the object that
 * takes the next bytes, so values flow straight into header or entry storage. FileListMaker sees
 * each message level in turn, collects the list header, and at a list body hands the header to the
 * receiver before wiring up the part and entry makers. The entry maker gathers one block's fields
 * and turns them into an item when the block ends. Value readers are shared between fields and
 * rebound at each field start, so one maker can serve only one open field at a time. Binding
 * through operator() must come before any parsing.
 */
#include "exchange/filelist/file_list_reader.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/obj_mac.h>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/files/file_errors.h"
#include "relevance/engine/control_action.h"
#include "exchange/filelist/file_list_entry.h"

using namespace orv::http;

namespace orv::filelist {

using namespace orv::crypto;
using namespace orv::mime;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

// Identifiers of the list header fields. ORDER: kHeaderFields.
enum class HeaderField {
  Version = 1,
  FullSiteURL,
  FullSiteURLSize,
  SiteDiffBaseURL,
  SiteDiffList,
  UniqueId,
  SourceVersions,
  ActionSiteEpoch,
  RelevantWhen,
  SiteDisplayName,
};

// Identifiers of the entry fields; 8 is unused, "hash" and "sha1" share 9.
enum class EntryField {
  URL = 1,
  UTF8URL,
  Name,
  UTF8Name,
  Type,
  Modified,
  Size,
  Sha1 = 9,
  CreationVersions,
  ModificationVersions,
  HAURLName,
  AgentSize,
  AgentSha1,
  AgentTransform,
  EncryptedData,
  HashInfo,
  AgentHashInfo,
};

// One row of a field table. The name is a view of a string literal, so the tables own no memory
// and can be checked while compiling.
template <class Id>
struct Token {
  std::string_view name;
  Id id;
};

// Sorted by name for the binary search below.
constexpr Token<HeaderField> kHeaderFields[] = {
    {"actionsiteepoch", HeaderField::ActionSiteEpoch},
    {"fullsiteurl", HeaderField::FullSiteURL},
    {"fullsiteurlsize", HeaderField::FullSiteURLSize},
    {"sitediffbaseurl", HeaderField::SiteDiffBaseURL},
    {"sitedifflist", HeaderField::SiteDiffList},
    {"sitedisplayname", HeaderField::SiteDisplayName},
    {"source-versions", HeaderField::SourceVersions},
    {"unique-id", HeaderField::UniqueId},
    {"version", HeaderField::Version},
    {"x-relevant-when", HeaderField::RelevantWhen},
};
// Catches a field added to or dropped from the table without this count being revisited; the
// switch in StartField needs the same care.
static_assert(std::size(kHeaderFields) == 10);

constexpr Token<EntryField> kEntryFields[] = {
    {"agent-hashinfo", EntryField::AgentHashInfo},
    {"agent-sha1", EntryField::AgentSha1},
    {"agent-size", EntryField::AgentSize},
    {"agent-transform", EntryField::AgentTransform},
    {"creation-versions", EntryField::CreationVersions},
    {"encrypted-data", EntryField::EncryptedData},
    {"hash", EntryField::Sha1},
    {"hashinfo", EntryField::HashInfo},
    {"haurlname", EntryField::HAURLName},
    {"modification-versions", EntryField::ModificationVersions},
    {"modified", EntryField::Modified},
    {"name", EntryField::Name},
    {"sha1", EntryField::Sha1},
    {"size", EntryField::Size},
    {"type", EntryField::Type},
    {"url", EntryField::URL},
    {"utf8name", EntryField::UTF8Name},
    {"utf8url", EntryField::UTF8URL},
};
static_assert(std::size(kEntryFields) == 18);

// The comparison is strict, so a name listed twice fails just as a misplaced one does.
template <class Id, std::size_t N>
constexpr bool Sorted(const Token<Id> (&table)[N]) {
  for (std::size_t i = 1; i < N; ++i) {
    if (!(table[i - 1].name < table[i].name))
      return false;
  }
  return true;
}
// Binary search over an unsorted table would miss some names silently, and their fields would be
// ignored as unknown; this makes it a build error instead.
static_assert(Sorted(kHeaderFields) && Sorted(kEntryFields));

// Exact, case-sensitive lookup, so the name must already be in lower case. The search yields the
// first name not below the wanted one, which still has to be compared: "hashes" lands on
// "hashinfo" and gives null, while "zip" runs past the end of either table, which is why the end
// is tested before reading the row.
template <class Id, std::size_t N>
const Token<Id>* Find(const Token<Id> (&table)[N], ConstData name) {
  const std::string_view n(reinterpret_cast<const char*>(name.Start()), name.Length());
  const Token<Id>* t = std::lower_bound(
      table, table + N, n, [](const Token<Id>& a, std::string_view b) { return a.name < b; });
  return t != table + N && t->name == n ? t : nullptr;
}

bool IsContentType(ConstData name) {
  return name == ConstData("content-type");
}

}  // namespace

FileListEntryReceiver::~FileListEntryReceiver() = default;

void FileListEntryReceiver::TakeFileListEntries(std::vector<STDFileItem>&& items) {
  std::vector<STDFileItem> store;
  // Emptying the caller's vector before the first delivery keeps the promise that it is left
  // empty, even when a receiver throws halfway; the undelivered entries are then destroyed with
  // the local store.
  store.swap(items);
  ExpectFileListEntries(store.size());
  for (STDFileItem& item : store)
    TakeFileListEntry(std::move(item));
}
FileListReceiver::~FileListReceiver() = default;
FileListHeaderReceiver::~FileListHeaderReceiver() = default;

// ---- Header set maker -----------------------------------------------------------------

void FileListHeaderSetMaker::Reset() {
  set_->Clear();
}

// Returns a reader already bound to the member of the header set that the field fills. Version and
// unique-id share one number reader, so a returned reference is good only until the next field
// starts.
DataReceiver& FileListHeaderSetMaker::StartField(std::uint64_t, ConstData name) {
  const Token<HeaderField>* t = Find(kHeaderFields, name);
  // Unknown header fields are skipped, not treated as errors, so a list may carry fields this
  // reader does not know.
  if (t == nullptr)
    return DataReceiver::Ignore();
  switch (t->id) {
    case HeaderField::Version:
      return number32_(set_->version);
    case HeaderField::UniqueId:
      return number32_(set_->uniqueId);
    case HeaderField::FullSiteURLSize:
      return number64_(set_->fullSiteSize);
    case HeaderField::FullSiteURL:
      return filler_(set_->fullSiteURL);
    case HeaderField::SiteDiffBaseURL:
      return filler_(set_->differenceBaseURL);
    case HeaderField::SiteDiffList:
      return filler_(set_->differenceList);
    case HeaderField::SourceVersions:
      return versions_(set_->sourceVersions);
    case HeaderField::ActionSiteEpoch:
      return text_(set_->epochText);
    case HeaderField::RelevantWhen:
      return text_(set_->relevance);
    case HeaderField::SiteDisplayName:
      return text_(set_->displayName);
  }
  return DataReceiver::Ignore();
}

// ---- Digest info ----------------------------------------------------------------------

OpenSSLHashValue MakeHashValue(ConstData text) {
  const unsigned char* comma = nullptr;
  // The scan runs to the end of the text even after a comma is found, because a second one must be
  // refused. For "sha1,ab" the name is the four bytes before the comma and the hex is "ab"; empty
  // text has no comma and throws below.
  for (const unsigned char* p = text.Start(); p != text.Start() + text.Length(); ++p) {
    if (*p != ',')
      continue;
    if (comma != nullptr)
      throw BadHashInfo();
    comma = p;
  }
  if (comma == nullptr)
    throw BadHashInfo();
  const ConstData name(text.Start(), comma);
  const ConstData hex(comma + 1, text.Start() + text.Length());
  const std::string digest = HexDecode(hex);
  const auto* d = reinterpret_cast<const unsigned char*>(digest.data());
  return OpenSSLHashValue(ConstData(d, digest.size()),
                          UStringRef<UTF8>(name.Start(), name.Start() + name.Length()));
}

void AddHashValue(ConstData text, std::vector<OpenSSLHashValue>& list) {
  // The value is parsed before the duplicate check, so a malformed digest throws even if its
  // algorithm is already in the list.
  OpenSSLHashValue value = MakeHashValue(text);
  for (const OpenSSLHashValue& v : list) {
    // With two sha256 values in one entry, the first stays and the second is dropped.
    if (v.GetAlgorithm() == value.GetAlgorithm())
      return;
  }
  list.push_back(value);
}

bool FindSha1InHashes(const std::vector<OpenSSLHashValue>& list) {
  return std::any_of(list.begin(), list.end(),
                     [](const OpenSSLHashValue& v) { return v.Algorithm() == NID_sha1; });
}

// ---- Entry maker ----------------------------------------------------------------------

void FileListEntryFields::Clear() {
  utf8URL.Clear();
  utf8Name.Clear();
  url.Clear();
  name.Clear();
  modified.Clear();
  digest.Clear();
  type.Clear();
  size = 0;
  creationVersions = ManyVersionOfSize<128>();
  modificationVersions = ManyVersionOfSize<128>();
  haURLName.Clear();
  agentSize = 0;
  agentDigest.Clear();
  agentTransform.Clear();
  encryptedData.Clear();
  digests.clear();
  agentDigests.clear();
}

// The parser holds a reference back to this maker, which is one reason copying is deleted: a
// copied parser would still call the original.
FileListEntryMaker::FileListEntryMaker() : parser_(*this) {}
FileListEntryMaker::~FileListEntryMaker() = default;

LineReceiver& FileListEntryMaker::operator()(FileListEntryReceiver& receiver) {
  // Only the address is kept, so the receiver must outlive the parsing of every entry block that
  // follows.
  receiver_ = &receiver;
  return parser_;
}

void FileListEntryMaker::Start(std::uint64_t) {
  fields_.Clear();
  // Text can be left here when a digest failed to parse and the exception cut EndField short; it
  // must not be taken for a value of the new entry.
  digestInfo_.clear();
  agentDigestInfo_.clear();
}

DataReceiver& FileListEntryMaker::StartField(std::uint64_t, ConstData name) {
  const Token<EntryField>* t = Find(kEntryFields, name);
  if (t == nullptr)
    return DataReceiver::Ignore();
  FileListEntryFields& f = fields_;
  switch (t->id) {
    case EntryField::URL:
      return filler_(f.url);
    case EntryField::UTF8URL:
      return filler_(f.utf8URL);
    case EntryField::Name:
      return filler_(f.name);
    case EntryField::UTF8Name:
      return filler_(f.utf8Name);
    case EntryField::Type:
      return filler_(f.type);
    case EntryField::Modified:
      return filler_(f.modified);
    case EntryField::HAURLName:
      return filler_(f.haURLName);
    case EntryField::Sha1:
      return filler_(f.digest, hex_());
    case EntryField::AgentSha1:
      return filler_(f.agentDigest, hex_());
    case EntryField::AgentTransform:
      // The decoder is shared by both Base64 fields, so it starts afresh for each value; otherwise
      // an incomplete group from one value could run into the next.
      base64_ = Base64Decoder();
      return filler_(f.agentTransform, base64_);
    case EntryField::EncryptedData:
      base64_ = Base64Decoder();
      return filler_(f.encryptedData, base64_);
    case EntryField::Size:
      return number64_(f.size);
    case EntryField::AgentSize:
      return number64_(f.agentSize);
    case EntryField::CreationVersions:
      return versions_(f.creationVersions);
    case EntryField::ModificationVersions:
      return versions_(f.modificationVersions);
    // Digest values are gathered as text because they can be split at the comma only once
    // complete; EndField does that.
    case EntryField::HashInfo:
      digestInfo_.clear();
      return text_.Bind(digestInfo_);
    case EntryField::AgentHashInfo:
      agentDigestInfo_.clear();
      return text_.Bind(agentDigestInfo_);
  }
  return DataReceiver::Ignore();
}

// Runs after every field, and a non-empty text tells it that a digest field has just ended.
// Clearing the text afterwards is essential, or the next field's end would add it again. An empty
// hashinfo value looks like no value at all: it adds nothing and throws nothing.
void FileListEntryMaker::EndField(std::uint64_t) {
  if (!digestInfo_.empty()) {
    AddHashValue(ConstData(digestInfo_.data(), digestInfo_.size()), fields_.digests);
    digestInfo_.clear();
  } else if (!agentDigestInfo_.empty()) {
    AddHashValue(ConstData(agentDigestInfo_.data(), agentDigestInfo_.size()), fields_.agentDigests);
    agentDigestInfo_.clear();
  }
}

// The entry is finished by the empty line, so whatever follows it within the part is discarded.
LineReceiver& FileListEntryMaker::StartBody(std::uint64_t) {
  return LineReceiver::Ignore();
}

void FileListEntryMaker::ReceiveEnd(std::uint64_t) {
  std::optional<STDFileItem> item = MakeFileListItem(fields_, context_);
  // The item is a local passed by const reference; a receiver that wants to keep it must copy it
  // during the call.
  if (item && receiver_ != nullptr)
    receiver_->ReceiveFileListEntry(*item);
}

// ---- Part maker -----------------------------------------------------------------------

FileListPartMaker::FileListPartMaker() : field_(contentType_) {}

MessageReceiver& FileListPartMaker::operator()(LineReceiver& entryLines) {
  entryLines_ = &entryLines;
  contentType_.Reset(MIMEType::TextPlain);
  return *this;
}

void FileListPartMaker::Start(std::uint64_t) {
  // Repeated for every part, so that a part without a content type counts as plain text and does
  // not inherit the type of the part before it.
  contentType_.Reset(MIMEType::TextPlain);
}

DataReceiver& FileListPartMaker::StartField(std::uint64_t, ConstData name) {
  return IsContentType(name) ? static_cast<DataReceiver&>(field_) : DataReceiver::Ignore();
}

// The part's body lines go to the entry maker's parser, which reads them as a message of their own
// with the entry fields as its header.
LineReceiver& FileListPartMaker::StartBody(std::uint64_t) {
  if (contentType_.Type() == MIMEType::TextPlain && entryLines_ != nullptr)
    return *entryLines_;
  return LineReceiver::Ignore();
}

// ---- List maker -----------------------------------------------------------------------

FileListMaker::FileListMaker()
    : headerReceiver_(&headerSetMaker_),
      contentTypeField_(contentType_),
      headerSetMaker_(headerSet_) {}

FileListMaker::~FileListMaker() = default;

MessageReceiver& FileListMaker::operator()(FileListReceiver& receiver) {
  receiver_ = &receiver;
  state_ = MIMEType::MessageRFC822;
  // An earlier list cut off by an exception never reached ReceiveEnd, so its nested parsers may
  // still be here.
  listSplitters_.clear();
  signedLevels_.clear();
  headerReceiver_ = &headerSetMaker_;
  headerReceiver_->Reset();
  return *this;
}

// Called once for each message level, the signed wrapper and then its content, so header fields of
// an outer level are wiped before the inner ones are read.
void FileListMaker::Start(std::uint64_t) {
  // A message that ends before its body starts keeps this state, and ReceiveEnd then neither
  // notifies the receiver nor releases a level.
  state_ = MIMEType::TextPlain;
  contentType_.Reset(MIMEType::TextPlain);
  headerReceiver_->Reset();
}

DataReceiver& FileListMaker::StartField(std::uint64_t position, ConstData name) {
  if (IsContentType(name))
    return contentTypeField_;
  return headerReceiver_->StartField(position, name);
}

LineReceiver& FileListMaker::StartBody(std::uint64_t) {
  state_ = contentType_.Type();
  if (state_ == MIMEType::MultipartSigned) {
    // The level's parser reports back to this same maker, so signed content re-enters Start,
    // StartField and StartBody, which is how nesting works. Levels are held by pointer because the
    // remover refers to the parser beside it, and growth of the vector must not move them.
    signedLevels_.push_back(std::make_unique<SignedLevel>(*this));
    SignedLevel& level = *signedLevels_.back();
    return level.splitter(level.remover, contentType_.Boundary());
  }
  if (state_ == MIMEType::MultipartXDirectory) {
    // The header fields all precede the body, so the header set is complete at this point.
    receiver_->Start(headerSet_);
    entryMaker_.SetTranscodeContext(context_);
    // Read from the inside out: the receiver is bound to the entry maker, its line parser to the
    // part maker, and that to the parser the splitter feeds.
    partParser_(partMaker_(entryMaker_(*receiver_)));
    listSplitters_.push_back(std::make_unique<MultipartSplitter>());
    return (*listSplitters_.back())(partParser_, contentType_.Boundary());
  }
  throw NotAFileList();
}

void FileListMaker::ReceiveEnd(std::uint64_t) {
  if (state_ == MIMEType::MultipartSigned) {
    if (!signedLevels_.empty())
      signedLevels_.pop_back();
  } else if (state_ == MIMEType::MultipartXDirectory) {
    receiver_->ReceiveEnd();
    if (!listSplitters_.empty())
      listSplitters_.pop_back();
  }
  // The next end, if one comes, belongs to an enclosing signed level. For a list signed once, the
  // inner end notifies the receiver and sets this state, then the outer end releases the signed
  // level. After an unsigned list there is no such level, hence the test for emptiness above.
  state_ = MIMEType::MultipartSigned;
}

// ---- Errors of a synchronisation --------------------------------------------------------

TransportStatus DispatchErrors::Gather() {
  try {
    // Rethrows the exception being handled so that the clauses below can sort it by type; with
    // none in flight this would terminate the program.
    throw;
  } catch (const FileIOError&) {
    return TransportStatus(TransportStatusCode::SiteSyncFileOperationFailed);
  } catch (const FormatError&) {
    return TransportStatus(TransportStatusCode::SiteSyncFileOperationFailed);
  } catch (const DeferredAction&) {
    // This clause has to stand before the catch-all, which would otherwise turn the deferred
    // action into an ordinary error status.
    throw;
  } catch (...) {
    return TransportStatus(TransportStatusCode::UndefinedError);
  }
}

}  // namespace orv::filelist
