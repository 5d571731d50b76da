#pragma once

// The revocation store's file: the store (trust/signatures/revocation_store.h) survives restarts
// through "__revocations" in the agent's global data folder. Start-up loads it before any
// masthead is read; shutdown writes it after the background workers have stopped.
//
// The file holds exactly the store's encoding (X509RevocationStore::Write: the stack
// encoding of trust/crypto/crl.h), no header, version, count or checksum. An empty file stands for
// an empty store.
//
//   RevocationStoreLocation()     "__revocations" in StoragePath::GetGlobalLocation()
//   LoadRevocations(file, store)  replaces the store's content with the file's lists; a
//                                 missing file leaves the store as it was; a file of 2^32
//                                 bytes or more raises RevocationStoreTooLarge before
//                                 anything is read; a file that cannot be read raises its
//                                 file error (the store unchanged); content that is not a
//                                 stack encoding raises the decoding failure and leaves the
//                                 store empty
//   StoreRevocations(file, store) replaces the file with the store's encoding, through a
//                                 sibling "<name>.tmp" written, flushed and moved over it; a
//                                 store that has been emptied is written as an empty file, so
//                                 lists removed or cleared do not come back at the next
//                                 start. A failure leaves the previous file intact (the
//                                 temporary file may stay and is replaced next time)
//   LoadRevocationsAtStartup(file, store)
//                                 LoadRevocations, catching every failure and naming it as
//                                 the start-up's diagnostic event: "Revocation_Read_FileIOError"
//                                 (a file error, with its text), "Revocation_Read_OpenSSLError"
//                                 (a crypto failure, with its text; when every byte of the
//                                 file is 0 a second event "Revocation_Read_ZerosError" with
//                                 "Revocation file filled with zeros"),
//                                 "Revocation_Read_OtherError" (any other failure with a
//                                 text) or "Revocation_Read_UnknownError" (none, empty text).
//                                 A damaged file stays until the next StoreRevocations.
//
// Threads: the agent's main thread, at start-up and shutdown. The file is not locked
// against other processes; the store's lock is taken by each store operation.
//
// Example:
//   std::vector<RevocationLoadEvent> events =
//       LoadRevocationsAtStartup(RevocationStoreLocation(), X509RevocationStore::The());
//   ...
//   StoreRevocations(RevocationStoreLocation());

#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "trust/signatures/revocation_store.h"

namespace orv::signatures {

class RevocationStoreTooLarge : public base::DebuggableException {};

struct RevocationLoadEvent {
  base::CopiedUString<base::UTF8> name;
  base::CopiedUString<base::UTF8> text;
};

files::FileLocation RevocationStoreLocation();
void LoadRevocations(const files::FileLocation& file,
                     X509RevocationStore& store = X509RevocationStore::The());
void StoreRevocations(const files::FileLocation& file,
                      X509RevocationStore& store = X509RevocationStore::The());
// Empty when the file loaded (or was missing).
std::vector<RevocationLoadEvent> LoadRevocationsAtStartup(
    const files::FileLocation& file, X509RevocationStore& store = X509RevocationStore::The());

}  // namespace orv::signatures
