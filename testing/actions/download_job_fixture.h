#pragma once
// A temporary agent for the download job tests: storage root, data folder, settings root,
// and the job storage folder "__Download" below the global folder, all in one temporary
// folder, which also holds the process's temporary folder for the root's life (the
// transfers' scratch files go there, not to /var/tmp); plus the small file helpers the job
// tests share.
//
//   DownloadJobRoot root;
//   FileLocation folder = root.JobFolder("SiteA", 12);   // .../__Download/SiteA/12
//   root.Write("SiteA/12/failed", "HttpRestartableBadContent");
//   root.EnableDebugLog();                               // JobThread::DebugOut lines
//   root.TemporaryPath();                                // .../tmp, made on first use
//   EXPECT_NE(root.DebugLog().find("Retrying"), std::string::npos);
//
// The job settings (retry limit, interval) are process-wide: the root resets them to the
// values a fresh agent uses in its constructor and destructor.
//
// Content(size, seed): printable bytes that differ from block to block, so that a
// misplaced block shows.
// OnePeer: the peer cache's view of one peer that offers every file (at a fixed URL) until
// it is told that a transfer from it failed.

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdint>
#include <string>
#include <utility>

#include "actions/downloads/download_configuration.h"
#include "actions/downloads/job_thread.h"
#include "foundation/files/file_location.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/unique_names.h"
#include "foundation/settings/setting_value.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"

class DownloadJobRoot {
 public:
  DownloadJobRoot() {
    for (const char* folder : {"storage", "storage/__ORVData", "storage/__ORVData/__Global",
                               "storage/__ORVData/__Global/__Download"})
      ::mkdir(folder_.File(folder).c_str(), 0755);
    orv::files::StoragePath::SetStorageLocation(LocationAt(folder_.File("storage")));
    orv::files::UnixPlatform::SetTemporaryFileDirLocation(LocationAt(TemporaryPath()));
    ResetJobSettings();
  }
  ~DownloadJobRoot() {
    ResetJobSettings();
    orv::files::UnixPlatform::SetTemporaryFileDirLocation(previousTemporary_);
    orv::files::StoragePath::StoragePathMemManager::Release();
  }
  DownloadJobRoot(const DownloadJobRoot&) = delete;
  DownloadJobRoot& operator=(const DownloadJobRoot&) = delete;

  static void ResetJobSettings() {
    orv::downloads::JobThread::SetMaxRetries(6);
    orv::downloads::JobThread::SetRetryIntervalMinutes(1);
    orv::downloads::JobThread::SetDownloadLimitBytesPerSecond(0);
    orv::downloads::JobThread::SetThrottleGroup(orv::base::U8(""));
    orv::downloads::JobThread::SetDynamicThrottleSettings(false, 0, 0, 0);
    orv::downloads::JobThread::SetDownloadInactivityTimeout(300);
    orv::downloads::JobThread::SetDownloadDirectRecovery(false);
  }

  std::string DataPath() const { return folder_.File("storage/__ORVData"); }
  std::string StoragePathText() const { return DataPath() + "/__Global/__Download"; }
  orv::files::FileLocation Storage() const { return LocationAt(StoragePathText()); }
  std::string Path(const std::string& relative) const { return StoragePathText() + "/" + relative; }
  orv::files::FileLocation JobFolder(const std::string& site, std::uint64_t id) const {
    const std::string path =
        site.empty() ? Path(std::to_string(id)) : Path(site + "/" + std::to_string(id));
    return LocationAt(path);
  }
  // Makes the folders of a relative path below the storage folder.
  void MakeFolders(const std::string& relative) const {
    std::string at = StoragePathText();
    std::size_t start = 0;
    while (start <= relative.size()) {
      const std::size_t slash = relative.find('/', start);
      at += "/" + relative.substr(start, slash - start);
      ::mkdir(at.c_str(), 0755);
      if (slash == std::string::npos)
        break;
      start = slash + 1;
    }
  }
  void Write(const std::string& relative, const std::string& bytes) const {
    const std::size_t slash = relative.rfind('/');
    if (slash != std::string::npos)
      MakeFolders(relative.substr(0, slash));
    WriteFile(Path(relative), bytes);
  }
  bool Has(const std::string& relative) const {
    struct stat status;
    return ::lstat(Path(relative).c_str(), &status) == 0;
  }
  std::string Read(const std::string& relative) const { return ReadFile(Path(relative)); }
  // Sets the modification time of a file, seconds since 1970.
  void SetTime(const std::string& relative, std::int64_t seconds) const {
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimes(Path(relative).c_str(), times);
  }

  void EnableDebugLog() {
    orv::settings::SetSettingValueFileLocation(orv::base::U8("_ORVClient_JobThread_DebugOutPath"),
                                               LocationAt(folder_.File("debug.log")));
  }
  std::string DebugLog() const {
    struct stat status;
    return ::stat(folder_.File("debug.log").c_str(), &status) == 0
               ? ReadFile(folder_.File("debug.log"))
               : std::string();
  }
  const TempFolder& Folder() const { return folder_; }
  // The process's temporary folder while the root lives; a job process the test starts
  // points its own there too.
  std::string TemporaryPath() const { return folder_.File("tmp"); }

 private:
  TemporarySettingsRoot settings_;
  TempFolder folder_;
  orv::files::FileLocation previousTemporary_ =
      orv::files::UnixPlatform::TemporaryFileDirLocation();
};

inline std::string Content(std::size_t size, char seed) {
  std::string out(size, ' ');
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<char>('a' + (i / 7 + static_cast<std::size_t>(seed)) % 26);
  return out;
}

class OnePeer : public orv::downloads::KestrinDownloadConfiguration {
 public:
  explicit OnePeer(std::string url) : url_(std::move(url)) {}
  bool GetDownloadURL(const orv::base::UStringRef<orv::base::UTF8>&,
                      orv::files::URL& url) const override {
    if (removed_)
      return false;
    url = orv::files::URL(TextRef(url_));
    return true;
  }
  void RemovePeerFromList(const orv::files::URL&,
                          const orv::base::UStringRef<orv::base::UTF8>&) override {
    removed_ = true;
  }
  bool removed_ = false;

 private:
  std::string url_;
};
