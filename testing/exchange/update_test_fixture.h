#pragma once

// The fixture of the site update's tests: a site of the registry over a temporary storage
// root with the message index's services, a test relay that serves a site made by the site
// maker, and the steps of an update as the synchronisation runs them (read the served list,
// clean the staging area, price, unpack, fetch and move).

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/control/evaluation_pacing.h"
#include "testing/content/advice_list_test_fixture.h"
#include "foundation/files/file_loop.h"
#include "net/http/authentication_handler.h"
#include "exchange/filelist/site_file_list_reading.h"
#include "exchange/gather/gather.h"
#include "testing/agent/fake_evaluation_services.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/test_site.h"

// The evaluation side of the agent as far as an update reaches it: the CPU budget's port
// never sleeps, action processing is a flag and the server's date is the epoch. Installed
// once per process, before the first use of the CPU budget.
inline FakeEvaluationServices& InstallQuietEvaluation() {
  static FakeEvaluationServices services;
  static const bool installed = [] {
    services.serverDate = orv::base::Instant();
    orv::control::InstallEvaluationServices(&services);
    return true;
  }();
  (void)installed;
  return services;
}

class GatherUpdateFixture : public AdviceListFixture {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3", "openssl");
    AdviceListFixture::SetUp();
    StartCryptoForTests();
    InstallQuietEvaluation();
    hashes.push_back(orv::base::U8("sha256"));
    hashes.push_back(orv::base::U8("sha1"));
    gather = std::make_unique<orv::gather::Gather>(orv::evaluation::AdviceList::TheAdviceList(),
                                                   *site, hashes);
  }
  void TearDown() override {
    gather.reset();
    AdviceListFixture::TearDown();
  }

  // The list the relay serves for a version (0: the current one), read unchecked.
  std::unique_ptr<orv::filelist::STDFileList> ServedList(const TestSite& served, int version = 0) {
    const std::string path = lists_.File("list-" + std::to_string(++lists));
    WriteFile(path, served.Directory(version));
    auto list =
        std::make_unique<orv::filelist::STDFileList>(orv::filelist::ClientFilesOnly, nullptr);
    orv::filelist::ReadSTDFileList(LocationAt(path), site->CurrentVersion(), *list, nullptr);
    return list;
  }

  // The file-by-file stage over what is staged already; the old list when there is one.
  orv::http::TransportStatus ByFile(const orv::filelist::STDFileList& list,
                                    const orv::filelist::STDFileList* old = nullptr) {
    gather->CleanupSite(list, auth);
    orv::gather::ListedItems fresh, changedFiles;
    gather->SyncSiteByFileCost(list, old != nullptr ? *old : list, old != nullptr, fresh,
                               changedFiles, auth);
    bool changed = false;
    return gather->SyncSiteByFile(
        list, changed, orv::gather::Gather::Checker(), orv::base::U8("Velkor ORVClient"),
        orv::gather::Gather::DeletionNotifier(), auth, false, fresh, changedFiles);
  }

  // The regular files of a folder by name (reserved names left out), with their bytes.
  static std::map<std::string, std::string> FilesIn(const orv::files::FileLocation& folder) {
    std::map<std::string, std::string> files;
    for (orv::files::FileLoop loop(folder, orv::base::U8(""), false); loop.Unfinished(); ++loop) {
      if (!loop->IsFile() || orv::files::StoragePath::IsReservedFileLocation(loop->Location()))
        continue;
      files[StringOf(loop->Name().NameURef())] = ReadFile(StringOf(loop->Location().PathRef()));
    }
    return files;
  }
  // The site's files without the local notation files of its message files.
  std::map<std::string, std::string> SiteFiles() const {
    std::map<std::string, std::string> files = FilesIn(site->SiteFolder());
    for (orv::registry::MessageFile* f = site->FirstMessageFile(); f != nullptr; f = f->Next())
      files.erase(StringOf(f->GetNotationFileLocation().Name().NameURef()));
    return files;
  }
  std::map<std::string, std::string> Staged() const { return FilesIn(gather->gatherFolder); }

  // COUNT message files of one message each (m100.zqf on, the message's id the number), and
  // the next version of each, whose message is longer: {before, after}.
  static std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>>
  OneMessageFiles(int count) {
    const auto message = [](int id, const std::string& subject) {
      return "content-type: text/plain\r\nx-pragle-id: " + std::to_string(id) +
             "\r\nsubject: " + subject + "\r\n\r\n" + std::string(200, 'b') + "\r\n";
    };
    std::map<std::string, std::string> before, after;
    for (int i = 0; i < count; ++i) {
      const std::string name = "m" + std::to_string(100 + i) + ".zqf";
      before[name] = message(100 + i, "first");
      after[name] = message(100 + i, "second, and longer");
    }
    return {before, after};
  }

  // The site's record of a message file gone as after a kill before the site was saved: a
  // process started again has neither the record nor its messages in the index, so the
  // index lets go of its messages before the record goes, as the agent's own removals do
  // (a message of a freed record would be met again by a new record made at its address).
  void ForgetMessageFile(const char* name) {
    orv::registry::MessageFile* record =
        site->FindMessageFile(site->SiteFolder().Child(TextRef(name)));
    ASSERT_NE(record, nullptr) << name;
    orv::evaluation::AdviceList::TheAdviceList().Problematic(*record, false);
    site->DeleteMessageFile(record);
  }

  orv::crypto::HashAlgorithms hashes;
  std::unique_ptr<orv::gather::Gather> gather;
  orv::http::AuthenticationHandler auth;
  TempFolder lists_;
  int lists = 0;
};
