/*
 * Gives the context area's virtual destructor its single out-of-line definition.
 */
#include "relevance/types/file_base_folder_context.h"

namespace orv::types {

FileBaseFolderContext::~FileBaseFolderContext() = default;

}  // namespace orv::types
