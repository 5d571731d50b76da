#pragma once
// Test support of the settings tests (test code only; never linked into a program): a
// temporary system root with the folders of the product roles, and the role files in it.
//
//   TemporarySettingsRoot root;                 // the settings modules now work below it
//   root.Write(kRelayConfig, "[S]\nvalue = 1\n");
//   std::string agent = root.Read(kAgentConfig);
//
// Making one sets SettingsSystemRoot to a fresh temporary folder and resets every cached
// settings module; destroying it resets them again and puts the root back to "/". The
// process's temporary folder moves to var/tmp below the root, as a program's does under
// ORVClientSystemRoot, and back. One at a time per process.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/settings/protected_settings.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/secret_protection.h"
#include "foundation/settings/system_root.h"
#include "testing/foundation/process_temporary_folder.h"
#include "testing/foundation/test_support.h"

// A protection that marks what it protects (the mark in front: "{protected}" unless told
// otherwise), so a test can tell the side file's protected form. Stored texts come back
// unchanged, or without the mark in front when the protection is told to take it off.
// Install it with SecretTextProtection::Install for as long as the test writes protected
// settings.
class MarkingProtection : public orv::settings::SecretTextProtection {
 public:
  MarkingProtection() = default;
  MarkingProtection(const char* mark, bool takesMarkOff)
      : mark_(mark), takesMarkOff_(takesMarkOff) {}

  orv::base::AutoUString<orv::base::UTF8> Obfuscate(
      const orv::base::UStringRef<orv::base::UTF8>& plain) override {
    orv::base::AutoUString<orv::base::UTF8> text;
    text += TextRef(mark_);
    text += plain;
    return text;
  }
  orv::base::AutoUString<orv::base::UTF8> Unobfuscate(
      const orv::base::UStringRef<orv::base::UTF8>& stored) override {
    std::string text = StringOf(stored);
    if (takesMarkOff_ && text.rfind(mark_, 0) == 0)
      text.erase(0, mark_.size());
    return MakeUString(TextRef(text));
  }
  void PurgeIVHistory() override {}
  void FixPermissionOfSaltFiles() override {}
  void FixPermissionOfIVHistoryFiles() override {}

 private:
  std::string mark_ = "{protected}";
  bool takesMarkOff_ = false;
};

inline constexpr char kAgentConfig[] = "var/opt/ORVClient/orvclient.config";
inline constexpr char kRelayConfig[] = "var/opt/ORVRelay/orvrelay.config";
inline constexpr char kHexportConfig[] = "var/opt/ORVHexport/orvhexport.config";
inline constexpr char kServerConfig[] = "var/opt/ORVServer/orvserver.config";
inline constexpr char kQuorbelConfig[] = "var/opt/ORVQuorbelServer/orvquorbel.config";
inline constexpr char kStelvaneConfig[] = "var/opt/ORVStelvane/orvstelvaneservice.config";
inline constexpr char kAgentSideFile[] = "var/opt/ORVClient/orvclient.obf";
inline constexpr char kServerSideFile[] = "var/opt/ORVServer/orvserver.obf";
inline constexpr char kRelaySideFile[] = "var/opt/ORVRelay/orvrelay.obf";
inline constexpr char kQuorbelSideFile[] = "var/opt/ORVQuorbelServer/orvquorbel.obf";
inline constexpr char kHexportSideFile[] = "var/opt/ORVHexport/orvrelay.obf";

class TemporarySettingsRoot {
 public:
  // With an empty agent settings file unless told otherwise.
  explicit TemporarySettingsRoot(bool withAgentFile = true) {
    for (const char* folder :
         {"var", "var/opt", "var/opt/ORVClient", "var/opt/ORVRelay", "var/opt/ORVHexport",
          "var/opt/ORVServer", "var/opt/ORVQuorbelServer", "var/opt/ORVStelvane"})
      ::mkdir(Path(folder).c_str(), 0755);
    if (withAgentFile)
      Write(kAgentConfig, "");
    const auto* p = reinterpret_cast<const uint8_t*>(dir_.Path().data());
    orv::settings::SettingsSystemRoot::Set(orv::files::FileLocation(
        orv::base::UStringRef<orv::base::UTF8>(p, p + dir_.Path().size())));
    orv::settings::ResetRegistrySimulator();
    orv::settings::configobfuscator::ForgetCachedFiles();
  }
  ~TemporarySettingsRoot() {
    orv::settings::ResetRegistrySimulator();
    orv::settings::configobfuscator::ForgetCachedFiles();
    orv::settings::SettingsSystemRoot::Reset();
  }
  TemporarySettingsRoot(const TemporarySettingsRoot&) = delete;
  TemporarySettingsRoot& operator=(const TemporarySettingsRoot&) = delete;

  std::string Path(const std::string& relative) const { return dir_.File(relative); }
  void Write(const std::string& relative, const std::string& text) const {
    WriteFile(Path(relative), text);
  }
  std::string Read(const std::string& relative) const { return ReadFile(Path(relative)); }
  bool Exists(const std::string& relative) const {
    struct stat status;
    return ::lstat(Path(relative).c_str(), &status) == 0;
  }
  unsigned Mode(const std::string& relative) const {
    struct stat status;
    return ::stat(Path(relative).c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
  }
  // Every rewrite of the file fails until AllowRewrites: a folder takes the place of its
  // rewrite lock file, which can then be neither opened nor locked.
  bool BlockRewrites(const std::string& relative) const {
    std::string lock = Path(relative) + ".lock";
    return (::unlink(lock.c_str()) == 0 || errno == ENOENT) && ::mkdir(lock.c_str(), 0700) == 0;
  }
  bool AllowRewrites(const std::string& relative) const {
    return ::rmdir((Path(relative) + ".lock").c_str()) == 0;
  }

 private:
  TempFolder dir_;
  ProcessTemporaryFolder temporary_{dir_.File("var/tmp")};
};
