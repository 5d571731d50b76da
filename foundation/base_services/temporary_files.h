#pragma once

// File locations the agent did not choose itself.
//
//   TemporaryFileLocation              a new empty file with a unique name beginning with
//                                      "velkor" (mkstemp: created exclusively, mode 0600) in
//                                      the temporary folder or a given folder. Copies share
//                                      the file; the last holder deletes it.
//   TemporaryClientDataFileLocation    a numbered scratch name ("__<base><n>") in the agent's
//                                      data folder, cleared before it is handed out; main
//                                      thread only
//   FileRemover                        deletes a location when it goes out of scope; main
//                                      thread only
//   MakeSafeSubLocation                a relative path that came from outside (a path asked
//                                      of the HTTPS file server, a name inside an archive)
//                                      as a location inside a base folder, or refused
//
// MakeSafeSubLocation(base, path):
// 1. The path is cut at a NUL and split at every "/" and "\". Empty components and "." are
//    dropped; ".." drops itself and the component before it (alone when it is first). So
//    the text can never climb above base: "a/b/../c" is base/a/c, "../../etc/passwd"
//    base/etc/passwd, "/x//y/./" base/x/y, "a\b" base/a/b, ".." base itself.
// 2. The text is not enough, because a symbolic link inside base can point anywhere. Every
//    component of the result that exists and is a symbolic link must resolve (realpath) to
//    base's own resolved path or below it; a link that points outside, or whose target does
//    not exist (a write through it would create a file elsewhere), raises
//    SubLocationEscapesBase. Components below the first one that does not exist are not
//    examined: nothing is there.
// The check is made at the moment of the call; a caller that lets the same peer create
// links below base calls it again for every path.
//
// Failures:
// - TemporaryFileLocation: the file layer's error when the file cannot be made (no object
//   then exists). Deleting (by the last holder, by Delete, by FileRemover) never raises.
// - TemporaryClientDataFileLocation: the error of removing what was at the name.
// - Off the main thread, TemporaryClientDataFileLocation and ~FileRemover stop the process
//   (RequireMainThread, foundation/base/threads/main_thread.h).
//
// Threads: copies of a TemporaryFileLocation share an unlocked count and stay on one
// thread. MakeSafeSubLocation may run on any thread.
//
// Example:
//   TemporaryFileLocation scratch;                     // /var/tmp/velkorAb12Cd
//   FileWritingPath out(scratch, OpenExistingFile);
//   FileLocation reply = TemporaryClientDataFileLocation(U8("itc"));   // .../__ORVData/__itc0
//   FileRemover remover(reply);
//   FileLocation served = MakeSafeSubLocation(root, U8("sites/../x.zqf"));   // root/x.zqf

#include <cstdint>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/mutex.h"
#include "foundation/files/file_location.h"

namespace orv::base_services {

class TemporaryFileLocation : public base::ReferenceCounterPL {
 public:
  // In the temporary folder (made when missing).
  TemporaryFileLocation();
  explicit TemporaryFileLocation(const files::FileLocation& folder);
  TemporaryFileLocation(const TemporaryFileLocation& other) = default;
  // Lets go of this object's file first (deleting it when this was its only holder).
  TemporaryFileLocation& operator=(const TemporaryFileLocation& other);
  ~TemporaryFileLocation() override;

  // Removes the file now, whoever else holds it.
  void Delete();

  const files::FileLocation& Location() const { return location_; }
  operator const files::FileLocation&() const { return location_; }  // NOLINT: used as a location

 private:
  files::FileLocation location_;
};

files::FileLocation TemporaryClientDataFileLocation(const base::UStringRef<base::UTF8>& baseName);

class FileRemover {
 public:
  explicit FileRemover(const files::FileLocation& location) : location_(location) {}
  FileRemover(const FileRemover&) = delete;
  FileRemover& operator=(const FileRemover&) = delete;
  ~FileRemover();

 private:
  files::FileLocation location_;
};

// A component of the asked path is a symbolic link that leads outside the base folder (or
// nowhere). Its text is its class name.
class SubLocationEscapesBase : public base::DebuggableException {};

files::FileLocation MakeSafeSubLocation(const files::FileLocation& base,
                                        const base::UStringRef<base::UTF8>& relativePath);

}  // namespace orv::base_services
