#pragma once

// HeldFiles: what the file-by-file price compares of the list the site held before this
// synchronisation, kept apart from that list so that the list itself can be given back
// before the new one is read: a re-gather of a large site then holds one whole list at its
// peak, not two.
//
//   HeldFiles()               the site held no readable list: nothing is found
//   HeldFiles(list, allowed)  a copy of each entry's name, time, local size and best allowed
//                             local digest (ExpectedLocalSize, ExpectedLocalHashes); an
//                             entry whose metadata is encrypted is kept whole and opened only
//                             when it is compared, as the list's own entry would be
//   HeldFiles::Same(list)     the list compared is the held list itself (kept, not copied)
//   Find(name)                the copy of the entry LookupByName would give on the held list
//                             (ASCII case ignored, the exact name preferred), or null
//   Names(name)               whether the held list has an entry of that name
//   HeldFile::Open(auth, allowed)  the entry's local size, best allowed digest and time,
//                             encrypted metadata opened first with the agent's key
//
// Entries keep the held list's order and are searched as it is, so every lookup gives what
// the list's lookup gives. A name of text is kept as its bytes alone (a name of raw bytes is
// kept whole): about 170 bytes an entry, against well over half a kilobyte for the list's
// entry.
//
// Failures: copying raises only what allocation raises; Open raises what decrypting raises.
//
// Lifetimes and threads: Same borrows the list, which must outlive the object; otherwise
// the object owns its copies and the list may be emptied. One thread at a time (Open fills
// a kept entry's cache).
//
// Example:
//   HeldFiles held(oldList, allowedHashes);
//   oldList.ReleaseItems();
//   if (const HeldFile* before = held.Find(item.Name())) {
//     const HeldFile::Local local = before->Open(authentication, allowedHashes);
//   }

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/hash_value.h"
#include "exchange/filelist/file_item.h"
#include "exchange/filelist/site_file_list.h"

namespace orv::http {
class AuthenticationHandler;
}  // namespace orv::http

namespace orv::gather {

class HeldFile {
 public:
  struct Local {
    std::uint64_t size = 0;
    // Null when none of the entry's local digests is allowed.
    const crypto::OpenSSLHashValue* digest = nullptr;
    base::Instant modified;
  };

  HeldFile(const filelist::STDFileItem& item, const crypto::HashAlgorithms& allowed);

  // The name's UTF-8 text, as FileName::NameURef gives it.
  base::UStringRef<base::UTF8> NameText() const;
  // Whether the name is exactly that one, as FileName::Compare finds it.
  bool Named(const files::FileName& name) const;
  // The digest points into this entry and lives as long as it does.
  Local Open(http::AuthenticationHandler& authentication,
             const crypto::HashAlgorithms& allowed) const;

 private:
  // The text of a name of text; a name of raw bytes is kept whole in bytesName_.
  filelist::ItemText text_;
  std::unique_ptr<files::FileName> bytesName_;
  base::Instant modified_;
  std::uint64_t size_ = 0;
  std::optional<crypto::OpenSSLHashValue> digest_;
  // Set for an entry with encrypted metadata: opened when compared.
  std::unique_ptr<filelist::STDFileItem> sealed_;
};

class HeldFiles {
 public:
  HeldFiles() = default;
  HeldFiles(const filelist::STDFileList& list, const crypto::HashAlgorithms& allowed);
  static HeldFiles Same(const filelist::STDFileList& list);

  bool Present() const { return present_; }
  // The list compared is the held one: its entries are compared with the files directly.
  bool IsSameAs(const filelist::STDFileList& list) const { return same_ == &list; }
  // Whether the held list has an entry of that name.
  bool Names(const files::FileName& name) const;
  // The copied entry of that name, or null (always null for Same).
  const HeldFile* Find(const files::FileName& name) const;
  std::size_t Count() const { return entries_.size(); }

 private:
  std::vector<HeldFile> entries_;
  const filelist::STDFileList* same_ = nullptr;
  bool present_ = false;
};

}  // namespace orv::gather
