#pragma once

// Reading a site's stored file-list document into its file list (STDFileList).
//
// Each form reads the document at the location through the document reader
// (multipart_reader.h: compressed or not, one list or a collection merged into one) into an
// STDFileListMaker bound to the list and to the held version, the site version the agent
// holds, from which the list's difference archive URL is formed (0 where the caller does
// not use that URL):
//
//   with a policy     every list in the document must be signed, verify, and have a signer
//                     the policy authorises; one form takes a CPU budget for the reading
//                     (the gatherer and ValidFileList), one gives a copy of the header
//   without a policy  nothing is checked; signatures are dropped unread (archives, actions)
//
// The list is filled only once the whole document has been read and checked: a document
// that fails anywhere raises its failure (the reader's, the signature check's, the file's)
// and leaves the list as it was; the list's mode decides which entries it keeps.
//
// The policy, the transcode context and the budget are borrowed for the call. The main
// thread in the agent.
//
// Example:
//   STDFileList list(ClientFilesOnly, &budget);
//   ReadSTDFileList(siteData.Child(U8("FileList")), site.Version(), list, policy,
//                   &transcoding, &budget);

#include <cstdint>

#include "foundation/files/cpu_budget.h"
#include "foundation/files/file_location.h"
#include "exchange/filelist/header_set.h"
#include "exchange/filelist/site_file_list.h"
#include "trust/signatures/signature_policy.h"

namespace orv::transcoding {
class InspectorTranscodeContext;
}  // namespace orv::transcoding

namespace orv::filelist {

void ReadSTDFileList(const files::FileLocation& location, std::uint32_t heldVersion,
                     STDFileList& list, const signatures::SignatureAcceptancePolicy& policy,
                     FileListHeaderSet& headerCopy,
                     const transcoding::InspectorTranscodeContext* context);
void ReadSTDFileList(const files::FileLocation& location, std::uint32_t heldVersion,
                     STDFileList& list, const signatures::SignatureAcceptancePolicy& policy,
                     const transcoding::InspectorTranscodeContext* context,
                     files::CpuBudget* budget);
void ReadSTDFileList(const files::FileLocation& location, std::uint32_t heldVersion,
                     STDFileList& list, const transcoding::InspectorTranscodeContext* context);
void ReadSTDFileList(const files::FileLocation& location, std::uint32_t heldVersion,
                     STDFileList& list, FileListHeaderSet& headerCopy,
                     const transcoding::InspectorTranscodeContext* context);

}  // namespace orv::filelist
