// The vocabulary of the current action's download folder (download_folder.h), in
// registration order. The folder follows the current action and the file system, so nothing
// here is reused by fingerprint.
#include "content/agent_state/download_folder.h"
#include "content/agent_state/result_form.h"
#include "relevance/engine/registration_templates.h"

using namespace orv::file_inspectors;
using namespace orv::relevance_engine;

namespace orv::agent_state {

namespace {

using S = inspector_string;
using E = encoding::encoding;
constexpr FingerprintFunction unknown = nullptr;

GlobalProperty<folder> makeDownloadFolder("download folder", "download folders",
                                          &Tested<folder, &DownloadFolder>, unknown);
NamedGlobalProperty<S, S> makeDownloadPath("download path", "download paths", &DownloadPath,
                                           unknown);
NamedGlobalProperty<file, S> makeDownloadFile("download file", "download files",
                                              &TestedNamed<file, S, &DownloadFile>, unknown);
Property<E, folder> makeDownloadFolderOfEncoding("download folder", "download folders",
                                                 &TestedOf<folder, E, &DownloadFolderOfEncoding>,
                                                 unknown);
NamedProperty<E, file, S> makeDownloadFileOfEncoding(
    "download file", "download files", &TestedNamedOf<file, S, E, &DownloadFileOfEncoding>,
    unknown);

}  // namespace

}  // namespace orv::agent_state
