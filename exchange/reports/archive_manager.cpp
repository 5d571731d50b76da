#include "exchange/reports/archive_manager.h"

#include <openssl/obj_mac.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <cctype>
#include <string>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base_services/file_writer.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/hash_file.h"
#include "trust/crypto/hash_receiver.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/local_file_url.h"
#include "foundation/files/open_file.h"
#include "foundation/files/read_file.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/url.h"
#include "exchange/reports/archive_container.h"
#include "exchange/reports/archive_index.h"
#include "exchange/reports/internal/archives_text.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/setting_store.h"
#include "foundation/settings/subsection_store.h"
#include "exchange/filelist/file_list_reader.h"
#include "trust/signatures/allowable_hash_algorithms.h"
#include "trust/signatures/signed_data_writer.h"
#include "trust/signatures/streamed_encryption.h"

using namespace orv::filelist;
using namespace orv::http;

namespace orv::reports {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;
using namespace orv::settings;

namespace {

using archives_internal::Lower;
using archives_internal::Ref;
using archives_internal::Str;

constexpr char kPrefix[] = "_ORVClient_ArchiveManager_";
constexpr char kFileSetPrefix[] = "_ORVClient_ArchiveManager_FileSet-";

std::string Setting(const char* name) {
  return std::string(kPrefix) + name;
}

std::uint32_t GetUInt32(const std::string& name, std::uint32_t otherwise) {
  return ORVClientSettingStore().GetUInt32WithDefault(Ref(name), otherwise);
}

std::uint64_t SizeOf(const FileLocation& file) {
  struct stat st {};
  AutoUString<Local8Bit> path = file.LibPath();
  if (::stat(reinterpret_cast<const char*>(path.begin()), &st) != 0)
    return ~std::uint64_t{0};
  return std::uint64_t(st.st_size);
}

bool IsRegularFile(const FileLocation& file) {
  struct stat st {};
  AutoUString<Local8Bit> path = file.LibPath();
  return ::lstat(reinterpret_cast<const char*>(path.begin()), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const FileLocation& location) {
  return Exists(location) && location.IsDirectory();
}

// A file-set value as a location and a pattern: the last component is the pattern when it
// holds "*" or "?". An empty value has no location.
bool SplitFileSetValue(const std::string& value, FileLocation& location, std::string& pattern) {
  if (value.empty())
    return false;
  const std::size_t slash = value.rfind('/');
  const std::string last = slash == std::string::npos ? value : value.substr(slash + 1);
  if (last.find_first_of("*?") == std::string::npos) {
    location = FileLocation(Ref(value));
    pattern.clear();
    return true;
  }
  if (slash == std::string::npos)
    return false;
  location = FileLocation(Ref(slash == 0 ? std::string("/") : value.substr(0, slash)));
  pattern = last;
  return true;
}

// The file sets of the settings: names after the prefix (any case) and values, in the
// store's order, live settings only.
std::vector<std::pair<std::string, std::string>> FileSets() {
  std::vector<std::pair<std::string, std::string>> sets;
  const std::string prefix = Lower(kFileSetPrefix);
  auto& store = settings::UnixPlatform::ORVSettingStore();
  for (UnixSettingIterator it = store.IteratorForSection(U8("Client")); !it.AtEnd(); ++it) {
    if (!it.Current().Exists() || it.Current().Deleted())
      continue;
    const std::string name = Str(it.Name());
    if (name.size() < prefix.size() || Lower(name.substr(0, prefix.size())) != prefix)
      continue;
    sets.emplace_back(name.substr(prefix.size()), Str(it.Current().Value()));
  }
  return sets;
}

// SHA-1 first, then SHA-256, of those the list allows.
std::vector<OpenSSLHashValue> GetHashes(const FileLocation& file) {
  const HashAlgorithms allowed = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
  bool sha1 = false;
  bool sha256 = false;
  for (const CopiedUString<UTF8>& name : allowed) {
    sha1 = sha1 || EqualIgnoringCase(name.Ref(), U8("sha1"));
    sha256 = sha256 || EqualIgnoringCase(name.Ref(), U8("sha256"));
  }
  std::vector<OpenSSLHashValue> hashes;
  if (!sha1 && !sha256)
    return hashes;
  HashAlgorithmSet set;
  if (sha1)
    set.Insert(NID_sha1);
  if (sha256)
    set.Insert(NID_sha256);
  HashSet result;
  HashFile(file, set, result);
  if (sha1)
    hashes.push_back(result.Get(NID_sha1)->Value());
  if (sha256)
    hashes.push_back(result.Get(NID_sha256)->Value());
  return hashes;
}

// The regular files directly in the folder whose names match the pattern, listed before
// anything is done to them; reserved names left out when asked.
std::vector<FileLocation> RegularFiles(const FileLocation& folder, bool skipReserved,
                                       const UStringRef<UTF8>& pattern = U8("")) {
  std::vector<FileLocation> files;
  for (FileLoop loop(folder, pattern, false); loop.Unfinished(); ++loop) {
    const FileLocation& file = loop->Location();
    if (IsRegularFile(file) &&
        !(skipReserved && ArchiveManager::ArchivedReservedName(file.Name().NameURef())))
      files.push_back(file);
  }
  return files;
}

bool NameTaken(const STDFileList& list, const std::string& name) {
  for (const STDFileItem& item : list.Items()) {
    if (EqualIgnoringCase(item.Name().NameURef(), Ref(name)))
      return true;
  }
  return false;
}

}  // namespace

ArchiveManager::ArchiveManager(ArchiveManagerServices& services) : services_(services) {
  try {
    global_ = StoragePath::GetGlobalLocation();
    root_ = global_.Child(U8("Archive"));
    last_ = root_.Child(U8("Last"));
    next_ = root_.Child(U8("Next"));
    for (const FileLocation& folder : {global_, root_, last_, next_})
      CreateDirectoryTree(folder);
    {
      KeptSettingsWrites kept;
      ORVClientSettingStore().SetFileLocation(U8("_ORVClient_UploadManager_BufferDirectory"),
                                              BufferFolder());
    }
    state_ = GetCurrentStateFromFileSystem();
    if (state_ == ArchiveState::Building || state_ == ArchiveState::Built ||
        state_ == ArchiveState::Submitting) {
      CleanNextArchive();
      state_ = ArchiveState::Idle;
    }
  } catch (const std::exception&) {
    state_ = ArchiveState::Idle;
  }
}

ArchiveManager& ArchiveManager::The(ArchiveManagerServices& services) {
  static ArchiveManager* manager = new ArchiveManager(services);  // lives until exit
  return *manager;
}

AutoUString<UTF8> ArchiveManager::ArchiveAlgorithm() {
  const HashAlgorithms list = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
  if (list.empty())
    return AutoUString<UTF8>();
  return AllowableHashAlgorithms::WeakestHashAlgorithmFromList(list);
}

bool ArchiveManager::ArchivedReservedName(const UStringRef<UTF8>& name) {
  return EqualIgnoringCase(name, U8(gArchIndexFileName)) ||
         EqualIgnoringCase(name, U8(gArchFileName)) ||
         EqualIgnoringCase(name, U8(gArchTempFileName)) ||
         (name.SizeInUnits() > 0 && name.begin()[0] == '_');
}

AutoUString<UTF8> ArchiveManager::ConditionFileSetName(const UStringRef<UTF8>& name) {
  const std::string s = Str(name);
  if (s.empty() || s.size() > 100 || s[0] == '_' ||
      s.find_first_of("/\\:*?\"><") != std::string::npos || s.find("..") != std::string::npos)
    return AutoUString<UTF8>();
  return MakeUString(name);
}

bool ArchiveManager::IsNamePartOfFileset(const UStringRef<UTF8>& name,
                                         const UStringRef<UTF8>& set) {
  const std::string n = Str(name);
  const std::string head = Str(set) + "_";
  if (n.compare(0, head.size(), head) != 0)
    return false;
  std::size_t p = head.size();
  const std::size_t digits = p;
  while (p < n.size() && n[p] >= '0' && n[p] <= '9')
    ++p;
  return p > digits && p < n.size() && n[p] == '_' && p + 1 < n.size();
}

AutoUString<UTF8> ArchiveManager::PrettyGoodName(const UStringRef<UTF8>& set,
                                                 const UStringRef<UTF8>& fileName,
                                                 const STDFileList& previous,
                                                 const STDFileList& next) {
  std::string cleaned;
  for (unsigned char c : Str(fileName)) {
    if (std::isalnum(c) || c == '.' || c == '-')
      cleaned += char(c);
  }
  for (std::uint64_t i = 0;; ++i) {
    const std::string candidate = Str(set) + "_" + std::to_string(i) + "_" + cleaned;
    if (!ArchivedReservedName(Ref(candidate)) && !NameTaken(next, candidate) &&
        !NameTaken(previous, candidate))
      return MakeUString(Ref(candidate));
  }
}

bool ArchiveManager::ArchiveTimeHasArrivedImplementation(std::uint64_t computerId,
                                                         std::uint32_t interval, std::uint32_t last,
                                                         Instant now, std::uint32_t& number) {
  if (computerId == 0 || interval == 0)
    return false;
  const std::int64_t offset = std::int64_t(computerId % interval);
  const std::int64_t period = std::int64_t(interval) * 1000000;
  const std::int64_t shifted = now.Microseconds() + (std::int64_t(interval) - offset) * 1000000;
  number = std::uint32_t(shifted / period);
  return number != last;
}

bool ArchiveManager::ArchiveTimeHasArrived(std::uint64_t computerId) {
  const std::uint32_t interval = GetUInt32(Setting("IntervalSeconds"), 86400);
  const std::string lastName = "_" + Setting("LastIntervalNumber");
  const std::uint32_t last = GetUInt32(lastName, 0);
  std::uint32_t number = 0;
  if (!ArchiveTimeHasArrivedImplementation(computerId, interval, last, Instant::Now(), number))
    return false;
  KeptSettingsWrites kept;
  ORVClientSettingStore().SetUInt32(Ref(lastName), number);
  return true;
}

AutoUString<UTF8> ArchiveManager::GetLastPost() const {
  if (!lastPostRead_) {
    lastPost_ = CopiedUString<UTF8>(
        ORVClientSettingStore().GetStringWithDefault(Ref(Setting("LastArchive")), U8("")));
    const_cast<ArchiveManager*>(this)->lastPostRead_ = true;
  }
  const std::string name = Str(lastPost_.Ref());
  if (name.find("..") != std::string::npos || name.find_first_of("/\\") != std::string::npos)
    return AutoUString<UTF8>();
  return MakeUString(lastPost_.Ref());
}

void ArchiveManager::SetLastPost(const UStringRef<UTF8>& name) {
  lastPost_ = CopiedUString<UTF8>(name);
  lastPostRead_ = true;
  KeptSettingsWrites kept;
  ORVClientSettingStore().SetString(Ref(Setting("LastArchive")), name);
}

bool ArchiveManager::UploadManagerHasLastArch(const UStringRef<UTF8>& algorithm) const {
  AutoUString<UTF8> last = GetLastPost();
  if (algorithm.SizeInUnits() == 0 || last.SizeInUnits() == 0)
    return false;
  return Exists(BufferFolder().Child(algorithm).Child(last.Ref()));
}

ArchiveState ArchiveManager::GetCurrentStateFromFileSystem() {
  const bool temp = Exists(next_.Child(U8(gArchTempFileName)));
  const bool index = Exists(next_.Child(U8(gArchIndexFileName)));
  const bool archive = Exists(next_.Child(U8(gArchFileName)));
  if (temp)
    return archive ? ArchiveState::Built : ArchiveState::Building;
  if (!index)
    return ArchiveState::Idle;
  if (archive)
    return ArchiveState::Submitting;
  return UploadManagerHasLastArch(ArchiveAlgorithm().Ref()) ? ArchiveState::Submitted
                                                            : ArchiveState::Uploaded;
}

void ArchiveManager::EmptyFolder(const FileLocation& folder) {
  if (!IsFolder(folder))
    return;
  for (const FileLocation& file : RegularFiles(folder, false))
    ForceNonexistence(file);
}

void ArchiveManager::CleanArchive() {
  EmptyFolder(last_);
  EmptyFolder(next_);
}

void ArchiveManager::CheckStop() {
  if (services_.StopRequested())
    throw ArchiveManagerAbort();
}

void ArchiveManager::DoWork(std::uint64_t computerId, UploadManager& uploads, bool uploadsPaused) {
  if (computerId == 0)
    return;
  const Instant now = Instant::Now();
  // A check in the same clock tick is not yet due; a clock that went back is.
  if (lastArchiveCheck_ + TimeInterval::Second() * 60 > now && now >= lastArchiveCheck_)
    return;
  lastArchiveCheck_ = now;
  const AutoUString<UTF8> algorithm = ArchiveAlgorithm();
  if (algorithm.SizeInUnits() == 0) {
    services_.DebugMessage(U8("ArchiveManager: DoWork: No valid hash algorithms"));
    return;
  }
  try {
    switch (state_) {
      case ArchiveState::Building:
      case ArchiveState::Built:
      case ArchiveState::Submitting:
        CleanNextArchive();
        state_ = ArchiveState::Idle;
        break;
      case ArchiveState::Submitted:
        if (!UploadManagerHasLastArch(algorithm.Ref())) {
          state_ = ArchiveState::Uploaded;
          Resolve();
          return;
        }
        break;
      case ArchiveState::Uploaded:
        Resolve();
        return;
      case ArchiveState::Idle:
        break;
    }
    if (uploadsPaused)
      return;
    if (GetUInt32(Setting("OperatingMode"), 0) != 1)
      return;
    if (!ArchiveTimeHasArrived(computerId))
      return;
    if (state_ == ArchiveState::Submitted) {
      const AutoUString<UTF8> last = GetLastPost();
      // The queued archive is being sent right now: this interval has its archive.
      if (last.SizeInUnits() != 0 &&
          EqualIgnoringCase(uploads.GetCurrentUpload().Ref(), last.Ref()))
        return;
      if (last.SizeInUnits() != 0)
        ForceNonexistence(BufferFolder().Child(algorithm.Ref()).Child(last.Ref()));
      state_ = ArchiveState::Idle;
    }
    if (!services_.AccelerateForUI())
      skipForChildUI_.Reset();
    else if (skipForChildUI_.Skip(now))
      return;
    // Busy for the build; a marker set before stays set.
    struct Busy {
      ArchiveManagerServices& services;
      bool was;
      explicit Busy(ArchiveManagerServices& s) : services(s), was(s.SetBusy(true)) {}
      ~Busy() { services.SetBusy(was); }
    } busy(services_);
    BuildArchive(computerId);
    SubmitArchive();
  } catch (const std::exception&) {
    try {
      CleanNextArchive();
    } catch (const std::exception&) {
      // Emptied at the next start.
    }
    state_ = ArchiveState::Idle;
    services_.DebugMessage(U8("ArchiveManager: DoWork: error, clearing archive"));
  }
}

AutoUString<UTF8> ArchiveManager::ArchiveNow(std::uint64_t computerId) {
  if (computerId == 0)
    return MakeUString(U8("No valid computer id"));
  if (ArchiveAlgorithm().SizeInUnits() == 0)
    return MakeUString(U8("Unable to archive now because there are no valid hash algorithms."));
  if (GetUInt32(Setting("OperatingMode"), 0) != 2)
    return MakeUString(
        U8("Unable to archive now because ArchiveManager not in Manual Operating Mode"));
  if (UploadManagerHasLastArch(ArchiveAlgorithm().Ref()))
    return MakeUString(
        U8("Unable to archive now because last archive is still in the UploadManager queue."));
  state_ = ArchiveState::Idle;
  ArchiveTimeHasArrived(computerId);
  auto failed = [&](const char* what, const std::exception& e) {
    try {
      CleanNextArchive();
    } catch (const std::exception&) {
    }
    state_ = ArchiveState::Idle;
    return MakeUString(Ref(std::string(what) + e.what()));
  };
  try {
    BuildArchive(computerId);
  } catch (const std::exception& e) {
    return failed("Unable to archive now; failure while building archive: ", e);
  }
  try {
    SubmitArchive();
  } catch (const std::exception& e) {
    return failed("Unable to archive now; failure while submitting archive: ", e);
  }
  return AutoUString<UTF8>();
}

void ArchiveManager::ArchiveSelectedFile(const STDFileList& previous, STDFileList& next,
                                         const UStringRef<UTF8>& set, const FileLocation& file) {
  try {
    FileItem source(file);
    source.HandleGetError(source.ReadStatus(), false);
    next.AddItem(source);
    STDFileItem& item = next.Set(next.Count() - 1);
    const STDFileItem* before = previous.FindByPreHAURL(item.url);
    if (before != nullptr && before->Name().NameURef().SizeInUnits() != 0 &&
        IsNamePartOfFileset(before->Name().NameURef(), set) &&
        !ArchivedReservedName(before->Name().NameURef()) &&
        previous.LookupByName(before->Name()) != nullptr) {
      item.name = before->Name();
    } else {
      // Named with the item itself out of the way, so it never collides with itself.
      item.name = FileName(U8(""));
      item.name = FileName(PrettyGoodName(set, file.Name().NameURef(), previous, next).Ref());
    }
  } catch (const IllegalFileName&) {
    services_.DebugMessage(U8("ArchiveManager: BuildArchive: skipping illegal filename"));
  } catch (const FileIOError&) {
    // FileItemError among them: a file that vanished or has no status.
    services_.DebugMessage(U8("ArchiveManager: BuildArchive: skipping file"));
  }
}

void ArchiveManager::BuildArchive(std::uint64_t computerId) {
  CleanNextArchive();
  for (const FileLocation& folder : {root_, last_, next_})
    CreateDirectoryTree(folder);
  const std::string sendAllText =
      Str(ORVClientSettingStore().GetStringWithDefault(Ref(Setting("SendAll")), U8("0")).Ref());
  const std::uint32_t sendAll = GetUInt32(Setting("SendAll"), 0);
  STDFileList previous(ClientFilesOnly, nullptr);
  try {
    if (Exists(last_.Child(U8(gArchIndexFileName))))
      ReadArchiveIndex(last_.Child(U8(gArchIndexFileName)), previous);
  } catch (const std::exception&) {
    previous.Reset();
    CleanArchive();
  }
  try {
    STDFileList next(ClientFilesOnly, nullptr);
    std::vector<std::pair<CopiedUString<UTF8>, CopiedUString<UTF8>>> conditioned;
    for (const auto& [name, value] : FileSets()) {
      FileLocation location;
      std::string pattern;
      if (!SplitFileSetValue(value, location, pattern))
        continue;
      const AutoUString<UTF8> set = ConditionFileSetName(Ref(name));
      conditioned.emplace_back(CopiedUString<UTF8>(set.Ref()), CopiedUString<UTF8>(Ref(value)));
      if (set.SizeInUnits() == 0) {
        CheckStop();
        continue;
      }
      if (!Exists(location))
        continue;
      if (pattern.empty() && !location.IsDirectory()) {
        ArchiveSelectedFile(previous, next, set.Ref(), location);
      } else {
        for (const FileLocation& file : RegularFiles(location, false, Ref(pattern)))
          ArchiveSelectedFile(previous, next, set.Ref(), file);
      }
      CheckStop();
    }
    state_ = ArchiveState::Building;

    std::uint64_t total = 0;
    for (std::size_t i = 0; i < next.Count(); ++i) {
      STDFileItem& item = next.Set(i);
      const STDFileItem* before = previous.FindByPreHAURL(item.url);
      const FileLocation source = files::UnixPlatform::ResolveFileURL(URLInfo(item.url));
      const FileLocation copy = next_.Child(item.Name().NameURef());
      const bool unchanged = before != nullptr &&
                             FileItem::RoundToFileSystem(before->modified) ==
                                 FileItem::RoundToFileSystem(item.modified) &&
                             before->size == item.size &&
                             Exists(last_.Child(before->Name().NameURef())) &&
                             SizeOf(last_.Child(before->Name().NameURef())) == before->size;
      if (unchanged) {
        item.hashes = before->hashes;
        item.size = before->size;
        total += before->size;
      } else {
        try {
          ForceCopyFile(source, copy);
          item.hashes = GetHashes(copy);
          item.size = SizeOf(copy);
          total += item.size;
        } catch (const std::exception&) {
          services_.DebugMessage(
              Ref("ArchiveManager: BuildArchive: error checking or copying "
                  "file. " +
                  Str(copy.GetDisplayPath().Ref())));
          try {
            ForceNonexistence(copy);
          } catch (const std::exception&) {
          }
        }
      }
      CheckStop();
    }
    services_.BalanceCpu();
    const std::uint64_t maximum =
        ORVClientSettingStore().GetUInt64WithDefault(Ref(Setting("MaxArchiveSize")), 1000000, 0);
    const bool exceeded = total > maximum;

    {
      FileWritingPath out(next_.Child(U8(gArchTempFileName)), OpenNewFileOrAsNewFile);
      FileDataSink sink;
      DataBufferer<512> buffer;
      const ClientAuthenticationCredentials signing = services_.SigningCredentials();
      std::optional<SignedDataWriter> signer;
      DataReceiver* file = &sink(out, 0);
      if (signing.certificate.Get() != nullptr && signing.privateKey.Get() != nullptr) {
        const AutoUString<UTF8> digest = AllowableHashAlgorithms::StrongestHashAlgorithmFromList(
            AllowableHashAlgorithms::The().GetSignatureAlgorithms());
        signer.emplace();
        file = &(*signer)(*file, signing.certificate.Get(), signing.privateKey.Get(), digest.Ref(),
                          nullptr);
      }
      DataReceiver& stream = buffer(*file);
      stream.Start();
      ArchiveIndexHead head;
      head.computerId = computerId;
      head.totalSize = total;
      head.sizeExceeded = exceeded;
      head.sendAll = CopiedUString<UTF8>(Ref(sendAllText));
      head.date = Instant::Now();
      head.fileSets = conditioned;
      WriteArchiveIndexHead(stream, head);
      for (const STDFileItem& item : next.Items())
        OutputEntry(stream, item);
      CheckStop();
      services_.BalanceCpu();
      WriteArchiveIndexEnd(stream);
      stream.ReceiveEnd();
      out.Close();
    }
    if (exceeded) {
      for (const FileLocation& copy : RegularFiles(next_, true))
        ForceNonexistence(copy);
      services_.BalanceCpu();
    }
    state_ = ArchiveState::Built;
    const AutoX509 certificate = ChooseEncryption();
    const bool sendFiles = sendAll != 0 && !exceeded;
    try {
      WriteArchiveFile(certificate.Get(), sendFiles, next);
    } catch (const ArchiveManagerAbort&) {
      throw;
    } catch (const std::exception&) {
      if (certificate.Get() == nullptr ||
          services_.ArchiveEncryption() != ArchiveManagerServices::EncryptionOptional)
        throw;
      // Never in the clear without a word: this is said every time it happens.
      services_.ClientLog(
          U8("Encryption: encrypting the archive failed; archive transit in "
             "the clear"));
      WriteArchiveFile(nullptr, sendFiles, next);
    }
    MoveFile(next_.Child(U8(gArchTempFileName)), next_.Child(U8(gArchIndexFileName)));
  } catch (const std::exception& e) {
    services_.DebugMessage(Ref(std::string("ArchiveManager: BuildArchive: ") + e.what()));
    try {
      CleanArchive();
    } catch (const std::exception&) {
    }
    state_ = ArchiveState::Idle;
    throw ArchiveManagerBuildArchiveError();
  }
}

AutoX509 ArchiveManager::ChooseEncryption() {
  const ArchiveManagerServices::Encryption mode = services_.ArchiveEncryption();
  if (mode == ArchiveManagerServices::EncryptionOff)
    return AutoX509();
  const bool compatible = services_.EncryptionCompatible();
  if (mode == ArchiveManagerServices::EncryptionRequired && !compatible) {
    services_.ClientLog(
        U8("Encryption: encryption required and server is not compatible; "
           "archive not sent"));
    throw ArchiveManagerBuildArchiveError();
  }
  if (!compatible)
    return AutoX509();
  AutoX509 certificate = services_.EncryptionCertificate();
  if (certificate.Get() != nullptr) {
    if (!encryptedLogged_)
      services_.ClientLog(U8("Encryption: archive transit is encrypted"));
    encryptedLogged_ = true;
    return certificate;
  }
  if (mode == ArchiveManagerServices::EncryptionRequired) {
    services_.ClientLog(U8("Encryption: encryption required and no certificate; archive not sent"));
    throw ArchiveManagerBuildArchiveError();
  }
  if (!clearLogged_)
    services_.ClientLog(
        U8("Encryption: optional encryption with no certificate; archive "
           "transit in the clear"));
  clearLogged_ = true;
  return AutoX509();
}

void ArchiveManager::WriteArchiveFile(X509* certificate, bool sendAll, const STDFileList& list) {
  FileWritingPath out(next_.Child(U8(gArchFileName)), OpenNewFileOrAsNewFile);
  CompressedFileWriter compressor;
  FileDataSink sink;
  EncryptedFileWriter encryptor;
  DataReceiver& below = certificate != nullptr
                            ? compressor(encryptor(sink(out, 0), certificate, EVP_aes_256_cbc()))
                            : compressor(out, 0);
  ArchiveWriter writer(
      below, ArchiveWriter::Plain,
      services_.Archive64Compatible() ? ArchiveWriter::Max64Bit : ArchiveWriter::Max32Bit,
      services_.ArchiveAllowUTF8() ? ArchiveWriter::AllowUTF8Names : ArchiveWriter::LocalNames);
  BuildArchiveFile(writer, sendAll, list);
  out.Close();
}

void ArchiveManager::BuildArchiveFile(ArchiveWriter& writer, bool sendAll,
                                      const STDFileList& list) {
  writer.AddFile(next_.Child(U8(gArchTempFileName)), U8(gArchIndexFileName), Instant::Now());
  for (const STDFileItem& item : list.Items()) {
    services_.BalanceCpu();
    const FileLocation copy = next_.Child(item.Name().NameURef());
    const FileLocation kept = last_.Child(item.Name().NameURef());
    if (Exists(copy))
      writer.AddFile(copy, item.Name().NameURef(), item.modified);
    else if (sendAll && Exists(kept))
      writer.AddFile(kept, item.Name().NameURef(), item.modified);
    CheckStop();
  }
  writer.End();
}

void ArchiveManager::SubmitArchive() {
  services_.DebugMessage(U8("ArchiveManager: SubmitArchive: submit file."));
  state_ = ArchiveState::Submitting;
  const AutoUString<UTF8> algorithm = ArchiveAlgorithm();
  if (algorithm.SizeInUnits() == 0) {
    services_.DebugMessage(U8("ArchiveManager: SubmitArchive: no valid hash algorithm."));
    throw ArchiveManagerBuildArchiveError();
  }
  const OpenSSLHashValue digest =
      HashFile(next_.Child(U8(gArchFileName)), GetEVP_MD(algorithm.Ref()), 0);
  const AutoUString<UTF8> hex = digest.AsHexUString();
  const FileLocation folder = BufferFolder().Child(algorithm.Ref());
  CreateDirectoryTree(folder);
  const FileLocation held = folder.Child(Ref("_" + Str(hex.Ref())));
  ForceMoveFile(next_.Child(U8(gArchFileName)), held);
  SetLastPost(hex.Ref());
  ForceMoveFile(held, folder.Child(hex.Ref()));
  state_ = ArchiveState::Submitted;
}

void ArchiveManager::Resolve() {
  try {
    if (Exists(next_.Child(U8(gArchIndexFileName)))) {
      services_.DebugMessage(U8("ArchiveManager: Resolve: merging next into last"));
      for (const FileLocation& file : RegularFiles(next_, true))
        ForceMoveFile(file, last_.Child(file.Name().NameURef()));
      ForceCopyFile(next_.Child(U8(gArchIndexFileName)), last_.Child(U8(gArchIndexFileName)));
      ArchiveCleanupFolder(last_);
      ForceNonexistence(next_.Child(U8(gArchIndexFileName)));
    }
  } catch (const std::exception&) {
    services_.DebugMessage(U8("ArchiveManager: Resolve: error, clearing archive"));
    try {
      CleanArchive();
    } catch (const std::exception&) {
    }
  }
  state_ = ArchiveState::Idle;
}

void ArchiveManager::ArchiveCleanupFolder(const FileLocation& folder) {
  try {
    const FileLocation index = folder.Child(U8(gArchIndexFileName));
    if (!IsFolder(folder) || !IsRegularFile(index))
      return;
    STDFileList list(ClientFilesOnly, nullptr);
    ReadArchiveIndex(index, list);
    for (const FileLocation& file : RegularFiles(folder, true)) {
      if (!NameTaken(list, Str(file.Name().NameURef())))
        ForceNonexistence(file);
    }
  } catch (const std::exception&) {
    // Pruning ends; the merge is complete without it.
  }
}

}  // namespace orv::reports
