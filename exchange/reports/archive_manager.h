#pragma once

// ArchiveManager: collects the files the deployment's settings name (file sets), packs the
// ones that changed since the last upload into one archive with a directory document that
// lists every file of the sets, and hands the archive to the upload manager by moving it into
// the upload buffer.
//
// Folders, in the agent's global folder:
//   Archive/Last   copies of the archived files as last uploaded, and their Index.txt
//   Archive/Next   the archive being built or waiting: Index.tmp while the document is
//                  written, Index.txt once done, Archive.dat until it is submitted
//   Upload/<alg>   the upload buffer (exchange/reports/upload_manager.h)
// The state (Building, Built, Submitting, Submitted, Uploaded, Idle) is read back from these
// files at start: an archive that had not reached the buffer is thrown away.
//
// Settings ("Client"): _ORVClient_ArchiveManager_OperatingMode (0 off, 1 automatic, 2 manual),
// _IntervalSeconds (86400; 0 never), __ORVClient_ArchiveManager_LastIntervalNumber (written),
// _SendAll, _MaxArchiveSize (1000000), _LastArchive (written), and one
// "_ORVClient_ArchiveManager_FileSet-<name>" per set whose value is a file, a folder, or a
// folder with a "*"/"?" pattern as its last component (sub-folders are not entered).
//
// Handing over: the archive is filed under the weakest signature algorithm of the list and
// looked for under that same algorithm (filed and found in one folder, whatever the list
// holds). It is moved into the buffer as "_" + digest (held back from the upload manager)
// and then renamed to its digest, so the uploader never sees a partial archive. At a new
// interval a queued archive is replaced, unless the upload manager is sending that very
// file (UploadManager::GetCurrentUpload): then the interval passes without an archive.
//
// The previous list is read from Last/Index.txt with the site file-list reader (every file
// counts as changed when it cannot be read). A file is unchanged when its time and size match
// the previous entry and Last holds a copy of that size; only changed files are copied,
// hashed (SHA-1 and SHA-256 where allowed) and sent, unless SendAll asks for every copy.
// Above MaxArchiveSize the archive holds the document alone.
//
// Encryption follows the report encryption setting: required (never sent in the clear: a
// relay without encryption, a certificate that cannot be loaded or an encryption failure
// fails the build, with a client-log line), optional (encrypted when the relay supports it
// and the certificate loads; otherwise, or when encrypting fails, written in the clear and
// the client log says so every time) or off. An encrypted archive is the enveloped-data
// file (trust/signatures/streamed_encryption.h) around the compressed archive.
//
// The document is signed (S/MIME, the strongest signature algorithm as digest) with the
// client certificate and key when the services give both (the relay supports client
// authentication and the agent holds a certificate); otherwise it goes unsigned.
//
// The settings and relay facts, the main loop's CPU budget and busy marker and the state of the
// user interface come in through ArchiveManagerServices. While the interface is accelerated an
// automatic build waits through the "archive" skipper (at least 5 skips and 5 minutes).
//
// Threads: the main thread only; the upload manager's thread only reads and removes files in
// the buffer.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "trust/crypto/certificate.h"
#include "foundation/files/file_location.h"
#include "exchange/reports/upload_manager.h"
#include "exchange/filelist/site_file_list.h"
#include "runtime/control/skip_for_child_ui.h"
#include "trust/credentials/client_authentication.h"

namespace orv::reports {

class ArchiveManagerBuildArchiveError : public base::DebuggableException {};
class ArchiveManagerAbort : public base::DebuggableException {};

// What the archive manager asks of the rest of the agent: every answer comes from the program
// that composes it (tests: FakeArchiveServices, testing/exchange/fake_archive_services.h).
class ArchiveManagerServices {
 public:
  virtual ~ArchiveManagerServices() = default;
  virtual void DebugMessage(const base::UStringRef<base::UTF8>& text) = 0;
  virtual void ClientLog(const base::UStringRef<base::UTF8>& text) = 0;
  virtual bool StopRequested() = 0;
  // The user interface is being accelerated: a build waits for it a while (the "archive"
  // skipper).
  virtual bool AccelerateForUI() = 0;
  // The main loop's CPU budget, balanced between the pieces of a build.
  virtual void BalanceCpu() = 0;
  // The main loop's busy marker, set for the length of a build started by DoWork; returns
  // the value it had, which the build puts back.
  virtual bool SetBusy(bool busy) = 0;
  // The relay accepts sizes beyond 32 bits.
  virtual bool Archive64Compatible() = 0;
  // Names beyond US-ASCII may be written as UTF-8.
  virtual bool ArchiveAllowUTF8() = 0;
  enum Encryption { EncryptionOff, EncryptionOptional, EncryptionRequired };
  // The report encryption setting, which archives follow.
  virtual Encryption ArchiveEncryption() = 0;
  // The relay accepts encrypted archives.
  virtual bool EncryptionCompatible() = 0;
  // The masthead's encryption certificate; null when it cannot be loaded.
  virtual crypto::AutoX509 EncryptionCertificate() = 0;
  // The client certificate and key to sign the document with (the relay takes client
  // authentication and the agent holds a certificate); empty: unsigned.
  virtual credentials::ClientAuthenticationCredentials SigningCredentials() = 0;
};

enum class ArchiveState : std::int32_t {
  Building = 0,
  Built = 1,
  Submitting = 2,
  Submitted = 3,
  Uploaded = 4,
  Idle = 5,
};

inline constexpr char gArchIndexFileName[] = "Index.txt";
inline constexpr char gArchFileName[] = "Archive.dat";
inline constexpr char gArchTempFileName[] = "Index.tmp";

class ArchiveManager {
 public:
  // Makes the folders and reads the state from them; never throws (any failure: Idle).
  explicit ArchiveManager(ArchiveManagerServices& services);
  // The process's one archive manager, made on first use with the services given then
  // (borrowed for the life of the process). Main thread only.
  static ArchiveManager& The(ArchiveManagerServices& services);
  ArchiveManager(const ArchiveManager&) = delete;
  ArchiveManager& operator=(const ArchiveManager&) = delete;

  // One main-loop step; never throws for an archive failure.
  void DoWork(std::uint64_t computerId, UploadManager& uploads, bool uploadsPaused);
  // Builds and submits at once; empty on success, else the reason.
  base::AutoUString<base::UTF8> ArchiveNow(std::uint64_t computerId);

  ArchiveState State() const { return state_; }
  const files::FileLocation& LastFolder() const { return last_; }
  const files::FileLocation& NextFolder() const { return next_; }
  files::FileLocation BufferFolder() const { return global_.Child(base::U8("Upload")); }
  // The algorithm archives are filed and found under; empty when none is allowed.
  static base::AutoUString<base::UTF8> ArchiveAlgorithm();
  // The queued archive's name, or empty (also for a name with "..", "/" or "\").
  base::AutoUString<base::UTF8> GetLastPost() const;

  // The archive names and their rules.
  static bool ArchivedReservedName(const base::UStringRef<base::UTF8>& name);
  static base::AutoUString<base::UTF8> ConditionFileSetName(
      const base::UStringRef<base::UTF8>& name);
  static bool IsNamePartOfFileset(const base::UStringRef<base::UTF8>& name,
                                  const base::UStringRef<base::UTF8>& set);
  static base::AutoUString<base::UTF8> PrettyGoodName(const base::UStringRef<base::UTF8>& set,
                                                      const base::UStringRef<base::UTF8>& fileName,
                                                      const filelist::STDFileList& previous,
                                                      const filelist::STDFileList& next);
  // The interval number now for the computer, interval (seconds) and stored number: true and
  // the new number when a new interval began.
  static bool ArchiveTimeHasArrivedImplementation(std::uint64_t computerId, std::uint32_t interval,
                                                  std::uint32_t last, base::Instant now,
                                                  std::uint32_t& number);

 private:
  ArchiveState GetCurrentStateFromFileSystem();
  bool UploadManagerHasLastArch(const base::UStringRef<base::UTF8>& algorithm) const;
  void SetLastPost(const base::UStringRef<base::UTF8>& name);
  void EmptyFolder(const files::FileLocation& folder);
  void CleanNextArchive() { EmptyFolder(next_); }
  void CleanArchive();
  bool ArchiveTimeHasArrived(std::uint64_t computerId);
  void BuildArchive(std::uint64_t computerId);
  void ArchiveSelectedFile(const filelist::STDFileList& previous, filelist::STDFileList& next,
                           const base::UStringRef<base::UTF8>& set,
                           const files::FileLocation& file);
  void BuildArchiveFile(class ArchiveWriter& writer, bool sendAll,
                        const filelist::STDFileList& list);
  // The certificate to encrypt to, or null for a clear archive; throws when the archive may
  // not be sent.
  crypto::AutoX509 ChooseEncryption();
  void WriteArchiveFile(X509* certificate, bool sendAll, const filelist::STDFileList& list);
  void SubmitArchive();
  void Resolve();
  void ArchiveCleanupFolder(const files::FileLocation& folder);
  void CheckStop();

  ArchiveManagerServices& services_;
  ArchiveState state_ = ArchiveState::Idle;
  files::FileLocation global_;
  files::FileLocation root_;
  files::FileLocation last_;
  files::FileLocation next_;
  base::Instant lastArchiveCheck_;
  bool lastPostRead_ = false;
  control::SkipForChildUI skipForChildUI_{"archive", 5, 5};
  bool encryptedLogged_ = false;
  bool clearLogged_ = false;
  mutable base::CopiedUString<base::UTF8> lastPost_;
};

}  // namespace orv::reports
