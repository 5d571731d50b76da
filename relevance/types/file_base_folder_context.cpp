#include "relevance/types/file_base_folder_context.h"

FileBaseFolderContext::~FileBaseFolderContext() = default;
