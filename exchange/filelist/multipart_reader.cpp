/*
 * Reads a file-list document by acting as the message receiver for the document and, again, for
 * each part of a multipart collection in it. StartBody decides from the content type whether a
 * body opens another collection level or is a leaf list, and ReceiveEnd closes whichever it was.
 * Leaf lists go into one merger, which is emptied into the caller's receiver when the outermost
 * message ends. The free functions bind a maker to a policy, a receiver or both and push the file
 * through it.
 */
#include "exchange/filelist/multipart_reader.h"

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/zlib_filters.h"
#include "foundation/base/errors/stacks.h"
#include "foundation/files/read_file.h"
#include "exchange/filelist/compressed_file.h"

namespace orv::filelist {

using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::files;

MultipartFileListMaker::MultipartFileListMaker(const InspectorTranscodeContext* context)
    : contentTypeField_(contentType_), outerHeaderSetMaker_(outerHeaderSet_), context_(context) {}

MultipartFileListMaker::~MultipartFileListMaker() = default;

void MultipartFileListMaker::ReleaseCollections() {
  for (std::optional<Collection>& c : collections_)
    c.reset();
  openCollections_ = 0;
}

// Also clears what a reading that ended in an exception left behind, such as open levels or a
// depth above 0, so the maker can be bound again.
void MultipartFileListMaker::Bind(const SignatureAcceptancePolicy* policy,
                                  FileListReceiver* receiver) {
  policy_ = policy;
  receiver_ = receiver;
  currentLeaf_ = nullptr;
  ReleaseCollections();
  merger_.Reset();
  depth_ = 0;
}

MessageReceiver& MultipartFileListMaker::operator()(const SignatureAcceptancePolicy& policy,
                                                    FileListReceiver& receiver) {
  Bind(&policy, &receiver);
  outerHeaderReceiver_ = nullptr;
  return *this;
}

MessageReceiver& MultipartFileListMaker::operator()(const SignatureAcceptancePolicy& policy) {
  Bind(&policy, nullptr);
  outerHeaderReceiver_ = nullptr;
  return *this;
}

MessageReceiver& MultipartFileListMaker::operator()(FileListReceiver& receiver) {
  Bind(nullptr, &receiver);
  outerHeaderReceiver_ = &outerHeaderSetMaker_;
  outerHeaderReceiver_->Reset();
  return *this;
}

// Runs for the document and for every nested part. A part without a content type therefore counts
// as plain text instead of inheriting multipart/mixed, and fields of an enclosing header do not
// carry over.
void MultipartFileListMaker::Start(std::uint64_t) {
  contentTypeText_.Clear();
  contentType_.Reset(MIMEType::TextPlain);
  if (outerHeaderReceiver_ != nullptr)
    outerHeaderReceiver_->Reset();
  // A collection of two lists takes the depth through 1, 2, 1, 2, 1, 0.
  ++depth_;
}

DataReceiver& MultipartFileListMaker::StartField(std::uint64_t offset, ConstData name) {
  if (name == ConstData("content-type")) {
    // The value is needed twice: parsed, to choose the kind of body, and as raw text, to be
    // repeated to the leaf reader.
    return contentTypeTee_(contentTypeFiller_(contentTypeText_), contentTypeField_);
  }
  if (outerHeaderReceiver_ != nullptr)
    return outerHeaderReceiver_->StartField(offset, name);
  return DataReceiver::Ignore();
}

LineReceiver& MultipartFileListMaker::StartBody(std::uint64_t offset) {
  if (contentType_.Type() == MIMEType::MultipartMixed) {
    // Levels 0 to 9 can be open; the eleventh nested collection is refused before anything is
    // built for it.
    if (openCollections_ == maxCollectionDepth)
      throw StackFull();
    std::optional<Collection>& level = collections_[openCollections_];
    // The level's parser reports its parts to this same object, so Start and StartBody are
    // re-entered for them. The array never moves its elements, which keeps the returned splitter
    // valid.
    level.emplace(*this);
    ++openCollections_;
    return level->splitter(level->parser, contentType_.Boundary());
  }

  signatureSet_.Clear();
  if (receiver_ == nullptr) {
    // Digested and dropped: no entry is made before the signatures have verified.
    currentLeaf_ = &signedMessageMaker_(LineReceiver::Ignore(), signatureSet_);
    // The leaf reader has not seen this header, which was consumed here to tell what the body is.
    // Its start and content type are replayed before its body begins.
    currentLeaf_->Start(offset);
    PutEntireField(*currentLeaf_, "content-type", contentTypeText_.Used());
    return currentLeaf_->StartBody(offset);
  }
  FileListReceiver& leafReceiver = merger_.StartLeafList();
  MessageReceiver& lists = listMaker_(leafReceiver);
  if (policy_ == nullptr) {
    currentLeaf_ = &lists;
  } else {
    // The signed content is parsed as a message of its own, so the list's header fields are taken
    // from inside the signature.
    currentLeaf_ = &signedMessageMaker_(signedContentParser_(lists), signatureSet_);
  }
  listMaker_.SetTranscodeContext(context_);
  currentLeaf_->Start(offset);
  if (policy_ == nullptr)
    listMaker_.SetHeaders(outerHeaderSet_);
  PutEntireField(*currentLeaf_, "content-type", contentTypeText_.Used());
  return currentLeaf_->StartBody(offset);
}

void MultipartFileListMaker::ReceiveEnd(std::uint64_t offset) {
  // No current leaf means that the ending message is a collection, and the innermost open level is
  // its own.
  if (currentLeaf_ == nullptr) {
    if (openCollections_ > 0)
      collections_[--openCollections_].reset();
  } else {
    // The leaf must end first, since its signatures are complete only then. A refusal throws
    // before the depth is lowered, so the merged list is never delivered.
    currentLeaf_->ReceiveEnd(offset);
    if (policy_ != nullptr) {
      signatureSet_.AuthorizeSigners(*policy_);
      signatureSet_.ThrowAuthorizationError();
    }
    signatureSet_.Clear();
    currentLeaf_ = nullptr;
  }
  // Ends of inner parts leave the depth above 0; only the outermost one delivers. A signature
  // check alone has no receiver and delivers nothing.
  if (--depth_ == 0 && receiver_ != nullptr)
    merger_.TakeMergedFileList(*receiver_);
}

namespace {

// File blocks pass through the inflater, the line splitter and the message parser to the bound
// maker. The filters are local and live just for this one reading.
void ReadDocument(const FileLocation& file, MessageReceiver& bound, CpuBudget* budget) {
  MessageMaker message(bound);
  LineMaker lines(message);
  CompressionRemover compression(kFileListInflatedLimit, CompressionRemover::signatureAndChecksum);
  ReadFile(file, compression(lines), 0, budget);
}

}  // namespace

void ReadFileList(const FileLocation& file, FileListReceiver& receiver,
                  const SignatureAcceptancePolicy& policy, const InspectorTranscodeContext* context,
                  CpuBudget* budget) {
  // The entries of a document as large as the bound cost far more than the document:
  // they are made only once its signatures are known to verify.
  VerifyFileList(file, policy, budget);
  MultipartFileListMaker maker(context);
  ReadDocument(file, maker(policy, receiver), budget);
}

void VerifyFileList(const FileLocation& file, const SignatureAcceptancePolicy& policy,
                    CpuBudget* budget) {
  // No entries are made in this pass, so it needs no transcoding context.
  MultipartFileListMaker maker(nullptr);
  ReadDocument(file, maker(policy), budget);
}

void ReadFileList(const FileLocation& file, FileListReceiver& receiver,
                  const InspectorTranscodeContext* context) {
  MultipartFileListMaker maker(context);
  ReadDocument(file, maker(receiver), nullptr);
}

}  // namespace orv::filelist
