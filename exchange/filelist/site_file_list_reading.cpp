/*
 * Reads a stored file-list document into a list by binding a short-lived STDFileListMaker to it
 * and handing that to ReadFileList. The forms differ in whether a policy is passed on and whether
 * the header is also copied out. Nothing is caught here, so a failed reading reaches the caller as
 * an exception.
 */
#include "exchange/filelist/site_file_list_reading.h"

#include "exchange/filelist/multipart_reader.h"

namespace orv::filelist {

using namespace orv::signatures;
using namespace orv::transcoding;
using namespace orv::files;

void ReadSTDFileList(const FileLocation& location, std::uint32_t heldVersion, STDFileList& list,
                     const SignatureAcceptancePolicy& policy, FileListHeaderSet& headerCopy,
                     const InspectorTranscodeContext* context) {
  STDFileListMaker maker;
  // The null budget concerns the reading alone; a budget held by the list still paces each item
  // added.
  ReadFileList(location, maker(heldVersion, list, headerCopy), policy, context, nullptr);
}

void ReadSTDFileList(const FileLocation& location, std::uint32_t heldVersion, STDFileList& list,
                     const SignatureAcceptancePolicy& policy,
                     const InspectorTranscodeContext* context, CpuBudget* budget) {
  STDFileListMaker maker;
  ReadFileList(location, maker(heldVersion, list), policy, context, budget);
}

void ReadSTDFileList(const FileLocation& location, std::uint32_t heldVersion, STDFileList& list,
                     const InspectorTranscodeContext* context) {
  STDFileListMaker maker;
  ReadFileList(location, maker(heldVersion, list), context);
}

void ReadSTDFileList(const FileLocation& location, std::uint32_t heldVersion, STDFileList& list,
                     FileListHeaderSet& headerCopy, const InspectorTranscodeContext* context) {
  STDFileListMaker maker;
  // headerCopy is filled from the same header as the list's own values, so the two agree.
  ReadFileList(location, maker(heldVersion, list, headerCopy), context);
}

}  // namespace orv::filelist
