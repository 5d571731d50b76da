#pragma once
// The base-folder area of an evaluation context: the folder that relative file and folder
// names are read in. The file inspectors (inspectors/files/filesystem_object.h) ask the
// thread's current context for it; a context without the area, or with an empty folder,
// leaves a relative name to the process's current folder, as before.
//
// The agent's running action sets its site's folder here for as long as it runs, so that
// its relevance, "continue if" and substitutions read "__Download" and the other files of
// its folder by their relative names, while the agent itself never changes its current
// folder. The area is declared here, with the core types, so that the inspector families
// above can read it while the evaluation contexts, which stand higher, carry it.
//
// Threads: an area belongs to the evaluation that owns its context and is used on that
// evaluation's thread.
//
// Example:
//   class QueryContext : public InspectorContext, public FileBaseFolderContext {};
//   QueryContext context;
//   context.SetBaseFolder(FileLocation(U8("/var/site")));
//   // with context current, file "a/b" is /var/site/a/b; file "/etc/passwd" stays itself

#include "foundation/files/file_location.h"

namespace orv::types {

class FileBaseFolderContext {
 public:
  virtual ~FileBaseFolderContext();

  // Empty: relative names are the process's current folder's.
  const files::FileLocation& BaseFolder() const { return baseFolder_; }
  void SetBaseFolder(const files::FileLocation& folder) { baseFolder_ = folder; }

 private:
  files::FileLocation baseFolder_;
};

}  // namespace orv::types
