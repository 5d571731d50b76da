// The listings of a folder's files and folders (folder_item_iterator.h): one line per
// registration, in registration order. What a folder holds is the machine's: no
// fingerprint function.
#include "inspectors/files/filesystem_object.h"
#include "inspectors/files/folder_item_iterator.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/types/reflection_support.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using Files = folder_item_iterator<file_visitor>;
using Folders = folder_item_iterator<folder_visitor>;
using S = inspector_string;
constexpr FingerprintFunction machine = UnknownDependency;

IteratedPropertyOf<Files, folder, file> files("file", "files", &Files::Start, &Files::Next,
                                              machine);
IteratedPropertyOf<Files, folder, file> stringNamedFiles("string named file", "string named files",
                                                         &Files::StringStart, &Files::Next,
                                                         machine);
IteratedPropertyOf<Files, folder, file> binaryNamedFiles("binary named file", "binary named files",
                                                         &Files::BinaryStart, &Files::Next,
                                                         machine);
IteratedPropertyByIndexOf<Files, folder, file, S> findFiles("find file", "find files",
                                                            &Files::FilteredStart,
                                                            &Files::FilteredNext, machine);
IteratedPropertyOf<Folders, folder, folder> folders("folder", "folders", &Folders::Start,
                                                    &Folders::Next, machine);
IteratedPropertyOf<Folders, folder, folder> stringNamedFolders("string named folder",
                                                               "string named folders",
                                                               &Folders::StringStart,
                                                               &Folders::Next, machine);
IteratedPropertyOf<Folders, folder, folder> binaryNamedFolders("binary named folder",
                                                               "binary named folders",
                                                               &Folders::BinaryStart,
                                                               &Folders::Next, machine);
IteratedPropertyByIndexOf<Folders, folder, folder, S> findFolders("find folder", "find folders",
                                                                  &Folders::FilteredStart,
                                                                  &Folders::FilteredNext, machine);

}  // namespace

}  // namespace orv::file_inspectors
