/*
 * Loads a revocation store from its file and saves it by writing a temporary file beside it and
 * moving that over the old one. LoadRevocations lets failures through to its caller, while
 * LoadRevocationsAtStartup wraps it and turns each failure into named events. A missing file is no
 * failure and leaves the store as it was.
 */
#include "trust/signatures/revocation_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/base/text/encoding_cast.h"
#include "trust/crypto/openssl_error.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_item.h"
#include "foundation/files/open_file.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

// The file's bytes, or nothing when it is missing; raises RevocationStoreTooLarge before
// reading a file of 2^32 bytes or more.
bool ReadWhole(const FileLocation& file, std::string& bytes) {
  files::UnixPlatform::FileItem item(file);
  int error = item.ReadStatus();
  if (error == ENOENT)
    return false;
  if (error != 0)
    item.HandleGetError(error, false);
  std::uint64_t size = static_cast<std::uint64_t>(item.Info().TargetStatus().st_size);
  if (size > UINT32_MAX)
    throw RevocationStoreTooLarge();
  bytes.assign(static_cast<std::size_t>(size), '\0');
  // An empty file is not opened, but still counts as present: the result is true with no bytes.
  if (size > 0) {
    FileReadingPath path(file, false);
    FileReader reader(path, 0);
    reader >> Data(bytes.data(), bytes.size());
  }
  return true;
}

// Both texts go into CopiedUString members, because an exception and its text are gone once the
// handler ends.
RevocationLoadEvent Event(ConstData name, const UStringRef<UTF8>& text) {
  return RevocationLoadEvent{CopiedUString<UTF8>(EncodingCast<UStringRef<UTF8>>(name)),
                             CopiedUString<UTF8>(text)};
}

}  // namespace

FileLocation RevocationStoreLocation() {
  return StoragePath::GetGlobalLocation().Child(U8(cRESERVED_FILENAME_REVOCATIONSTORE));
}

void LoadRevocations(const FileLocation& file, X509RevocationStore& store) {
  std::string bytes;
  if (!ReadWhole(file, bytes))
    return;
  store.Read(ConstBuffer(ConstData(bytes.data(), bytes.size())));
}

void StoreRevocations(const FileLocation& file, X509RevocationStore& store) {
  // An empty store is saved as an empty file, which LoadRevocations later hands to Read as an
  // empty buffer.
  std::string encoding = store.IsEmpty() ? std::string() : store.Write();
  AutoUString<UTF8> name = MakeUString(file.Name().NameURef());
  name += U8(cRESERVED_FILE_EXTENSION_NOTATION_TEMP);
  // Being in the same directory keeps the move within one file system.
  FileLocation temporary = file.Parent().Child(name.Ref());
  {
    FileWritingPath out(temporary, OpenNewFileOrAsNewFile);
    FileWriter writer(out, 0);
    writer << ConstData(encoding.data(), encoding.size());
    // The data is flushed and the file closed before the move; otherwise a crash could leave the
    // final name on content that never reached the disk. A failure up to this point leaves the old
    // file untouched.
    out.FlushOnBrokenFilesystemsWithRetry(temporary, FileRetryLog());
    out.Close();
  }
  ForceMoveFileWithRetry(temporary, file);
}

// An empty result means that the file was read or was missing; the two look the same. The first
// matching handler wins, so the specific error types stand before the general ones.
std::vector<RevocationLoadEvent> LoadRevocationsAtStartup(const FileLocation& file,
                                                          X509RevocationStore& store) {
  std::vector<RevocationLoadEvent> events;
  try {
    LoadRevocations(file, store);
  } catch (const FileIOError& e) {
    events.push_back(Event("Revocation_Read_FileIOError", e.uwhat()));
  } catch (const OpenSSLError& e) {
    events.push_back(Event("Revocation_Read_OpenSSLError", e.uwhat()));
    std::string bytes;
    // The outer handlers do not catch what is thrown inside one of them, so this second read needs
    // its own try.
    try {
      // An empty file would also pass the search for a nonzero byte, hence the separate test. A
      // file of zeros yields two events, the OpenSSL error first.
      if (ReadWhole(file, bytes) && !bytes.empty() &&
          bytes.find_first_not_of('\0') == std::string::npos)
        events.push_back(
            Event("Revocation_Read_ZerosError", U8("Revocation file filled with zeros")));
    } catch (...) {
      // The zeros check only adds detail to the error already recorded.
    }
  } catch (const DebuggableException& e) {
    events.push_back(Event(e.uwhat().SizeInUnits() ? ConstData("Revocation_Read_OtherError")
                                                   : ConstData("Revocation_Read_UnknownError"),
                           e.uwhat()));
  } catch (const std::exception& e) {
    events.push_back(Event("Revocation_Read_OtherError", EncodingCast<UStringRef<UTF8>>(ConstData(
                                                             e.what(), std::strlen(e.what())))));
  } catch (...) {
    events.push_back(Event("Revocation_Read_UnknownError", U8("")));
  }
  return events;
}

}  // namespace orv::signatures
