#pragma once

// Reading a stored site file-list document: the top of every file-list reading.
//
//   ReadFileList(file, receiver, policy, context, budget)
//       reads the document (inflating it first when it is stored compressed) and delivers
//       one merged list to the receiver, after every signed list in it has verified and
//       its signers have been authorised by the policy; every list must be signed
//       (NotASignedMessage otherwise). The document is read twice: once by VerifyFileList,
//       so that a document no signer made is refused before any entry is kept, whatever its
//       size, then for its entries, that read checking the signatures again
//   VerifyFileList(file, policy, budget)
//       the signature checks alone: every list's content is digested and dropped, nothing
//       is kept but the signatures; raises what ReadFileList raises for the signatures
//   ReadFileList(file, receiver, context)
//       the same without any signature check: unsigned and signed lists are both read, and
//       signatures are dropped unread
//   MultipartFileListMaker
//       the MessageReceiver behind both: a single list, or a multipart/mixed collection of
//       lists nested up to 10 levels (StackFull beyond), each list read by a FileListMaker
//       (file_list_reader.h) and merged by a FileListMerger (file_list_merger.h)
//
// Delivery. The receiver hears nothing until the whole document has been read: then Start
// with the merged header, every merged entry in name order, ReceiveEnd. A document that
// fails anywhere (a bad list, a signature that does not verify, an unauthorised signer, a
// file error) delivers nothing at all, also not the lists before the failure.
//
// Header fields. Without a policy, header fields of a collection part (outside its list)
// reach that part's list: a part whose header holds "version" above an unsigned list gives
// the list that version. With a policy only the signed content's own fields count.
//
// Bounds. A compressed document is inflated up to kFileListInflatedLimit bytes; more raises
// the inflater's limit error. A list's signature parts are refused past kSignatureBytesLimit
// (SignatureTooLong, a NoVerifiedSignature: trust/signatures/signed_message.h), whatever the
// document's size. The CPU budget, when given, is balanced between blocks.
//
// The policy, receiver and context are borrowed for the reading. One thread at a time.
//
// Example:
//   FileListSignaturePolicy policy(false, 0, false, false, U8(""));
//   policy.SetKeys(masthead.Signatures());
//   ReadFileList(FileLocation("FileList"), siteListMaker, policy, &transcoding, &budget);

#include <array>
#include <cstdint>
#include <optional>

#include "foundation/base/bytes/buffer_filler.h"
#include "foundation/base/bytes/data_tee.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/bytes/message_receiver.h"
#include "foundation/files/cpu_budget.h"
#include "foundation/files/file_location.h"
#include "exchange/filelist/file_list_merger.h"
#include "exchange/filelist/file_list_reader.h"
#include "exchange/filelist/header_set.h"
#include "trust/mime/multipart.h"
#include "trust/mime/structured_field.h"
#include "trust/signatures/signature_policy.h"
#include "trust/signatures/signed_message.h"

namespace orv::filelist {

inline constexpr std::uint64_t kFileListInflatedLimit = std::uint64_t(1) << 30;

class MultipartFileListMaker : public base::MessageReceiver {
 public:
  static constexpr unsigned maxCollectionDepth = 10;

  explicit MultipartFileListMaker(const transcoding::InspectorTranscodeContext* context = nullptr);
  MultipartFileListMaker(const MultipartFileListMaker&) = delete;
  MultipartFileListMaker& operator=(const MultipartFileListMaker&) = delete;
  ~MultipartFileListMaker() override;

  // Every list must be signed and authorised by the policy.
  base::MessageReceiver& operator()(const signatures::SignatureAcceptancePolicy& policy,
                                    FileListReceiver& receiver);
  // No signature check; collection-level header fields reach the lists.
  base::MessageReceiver& operator()(FileListReceiver& receiver);
  // Every list must be signed and authorised by the policy; the lists' contents are
  // dropped unread and nothing is delivered.
  base::MessageReceiver& operator()(const signatures::SignatureAcceptancePolicy& policy);

  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t) override {}  // each value went to its reader
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t offset) override;

 private:
  // One open multipart/mixed level: its parts are parsed back into this object.
  struct Collection {
    explicit Collection(MultipartFileListMaker& maker) : parser(maker) {}
    base::MessageMaker parser;
    mime::MultipartSplitter splitter;
  };

  void Bind(const signatures::SignatureAcceptancePolicy* policy, FileListReceiver* receiver);
  void ReleaseCollections();

  FileListReceiver* receiver_ = nullptr;  // null: the signatures alone are checked
  const signatures::SignatureAcceptancePolicy* policy_ = nullptr;
  base::BufferOfSize<512> contentTypeText_;
  base::BufferFiller contentTypeFiller_;
  mime::ContentTypeReceiver contentType_;
  mime::StructuredFieldMaker contentTypeField_;
  base::DataTee<2> contentTypeTee_;
  FileListHeaderSet outerHeaderSet_;
  FileListHeaderSetMaker outerHeaderSetMaker_;
  FileListHeaderReceiver* outerHeaderReceiver_ = nullptr;
  FileListMaker listMaker_;
  base::MessageMaker signedContentParser_;
  signatures::SignedMessageMaker signedMessageMaker_;
  signatures::SignatureSet signatureSet_;
  base::MessageReceiver* currentLeaf_ = nullptr;
  const transcoding::InspectorTranscodeContext* context_;
  std::int32_t depth_ = 0;
  std::array<std::optional<Collection>, maxCollectionDepth> collections_;
  unsigned openCollections_ = 0;
  FileListMerger merger_;
};

void ReadFileList(const files::FileLocation& file, FileListReceiver& receiver,
                  const signatures::SignatureAcceptancePolicy& policy,
                  const transcoding::InspectorTranscodeContext* context, files::CpuBudget* budget);
void ReadFileList(const files::FileLocation& file, FileListReceiver& receiver,
                  const transcoding::InspectorTranscodeContext* context);
void VerifyFileList(const files::FileLocation& file,
                    const signatures::SignatureAcceptancePolicy& policy, files::CpuBudget* budget);

}  // namespace orv::filelist
