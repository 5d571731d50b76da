#pragma once

// One entry of a site's file list, and the file metadata record that an entry may carry
// encrypted to the agent's key.
//
//   STDFileItem            a file of a content site: its kind, listed name (split into folder
//                          and name), URL, size, time, digests, creation and modification
//                          version vectors, and the agent fields that say how the stored
//                          bytes turn back into the file (the agent transform, the size and
//                          digests after it is undone, or the encrypted record they come from)
//   ItemVersions           an entry's version vector as it is kept: only the parts up to the
//                          last non-zero one (a list of 200,000 entries keeps two each)
//   ItemText               an entry's kind, path or relay name as it is kept: a view and a
//                          size, nothing more for an empty text or one of the three kinds
//   WriteSTDFileMetadata   the metadata record of one transform, size and digest
//   ReadSTDFileMetadata    the record read back
//
// Items are values: copied whole, kept in lists, compared with ==. Equality looks at the
// time (rounded to the file system's resolution), the size, the digests in order, the name
// and the path; the kind, URL, relay name, version vectors and agent fields take no part.
// The agent fields (encryptedData to decrypted) are a cache of the decrypted record and may
// be filled through a const item (Decrypt).
//
// Metadata record (integers big-endian):
//   version 1 (a 20-byte SHA-1):    0x01, transform record (2 or 50 bytes), size (8 bytes),
//                                     the 20 digest bytes, nothing after
//   version 2 (any other digest):     0x02, transform record, size, the algorithm's name as
//                                     OpenSSLHashValue names it ("sha256"), ":", the digest
//                                     bytes to the end
// A record carries exactly one digest.
//
// Failures: InvalidSTDFileMetadata with the texts below; transform failures inside a record
// keep their class (InvalidSTDFileTransform); an algorithm name the digest type does not
// know raises OpenSSLBadHashValueAlgorithm. Reading fills its targets only when the whole
// record has been read, and a failed Decrypt leaves every agent field as it was.
//
// Threads: plain values, one thread at a time per item (Decrypt writes the cache).
//
// Example:
//   STDFileItem item(STDFileItem::NonClientFilePathType(), URL(U8("http://relay/a/b/c.txt")),
//                    U8("a/b/c.txt"), modified, 1234, {digest}, versions, versions, U8(""));
//   item.FilePath();            // "a/b/c.txt"; the name is "c.txt", the path "a/b/"
//   item.encryptedData = sealedRecord;
//   item.Decrypt(agentKey);     // agentTransform, agentSize, agentHashes from the record

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/numbers/version.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "trust/crypto/hash_value.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "exchange/filelist/file_transform.h"

namespace orv::filelist {

// A malformed file metadata record. Texts:
//   "Invalid file-metadata (missing version)"
//   "Invalid file-metadata (incompatible version)"
//   "Invalid file-metadata (file size is missing or invalid)"
//   "Invalid file-metadata (file sha1 is missing or invalid)"
//   "Invalid file-metadata (bad hash format))"
class InvalidSTDFileMetadata : public base::ExceptionPL {
 public:
  explicit InvalidSTDFileMetadata(const base::UStringRef<base::UTF8>& text) : ExceptionPL(text) {}
};

// A version vector of at most 128 parts, kept without its trailing zero parts: up to three
// parts in place, more on the heap. Read as a view (parts past the kept ones are zero, as
// every operation on views takes them); part i beyond the view is 0.
class ItemVersions {
 public:
  static constexpr std::size_t size = 128;

  ItemVersions() = default;
  ItemVersions(base::ConstManyVersionRef v);
  template <std::size_t N>
  ItemVersions(const base::ManyVersionOfSize<N>& v) : ItemVersions(v.Ref()) {}
  ItemVersions(const ItemVersions& other) : ItemVersions(other.Ref()) {}
  ItemVersions(ItemVersions&& other) noexcept;
  ItemVersions& operator=(const ItemVersions& other);
  ItemVersions& operator=(ItemVersions&& other) noexcept;
  ~ItemVersions() { Release(); }

  base::ConstManyVersionRef Ref() const {
    return base::ConstManyVersionRef(Parts(), Parts() + count_);
  }
  operator base::ConstManyVersionRef() const { return Ref(); }
  std::uint32_t operator[](std::size_t i) const { return Ref().Part(i); }

 private:
  static constexpr std::uint32_t kInPlace = 3;
  const std::uint32_t* Parts() const { return count_ > kInPlace ? heap_ : inPlace_; }
  void Release() {
    if (count_ > kInPlace)
      delete[] heap_;
    count_ = 0;
  }

  std::uint32_t count_ = 0;
  union {
    std::uint32_t inPlace_[kInPlace] = {};
    std::uint32_t* heap_;
  };
};

// A text of an entry in 16 bytes: the empty text and the three kinds ("FILE",
// "NONCLIENTFILE", "NONCLIENTFILEPATH") own nothing, any other text is one heap copy. Most
// entries of a large list are of one kind and have an empty path and relay name, so a list
// keeps no more than the views for them. Read as a view; copies duplicate the text.
class ItemText {
 public:
  ItemText() = default;
  ItemText(const base::UStringRef<base::UTF8>& text) { Hold(text); }
  ItemText(const ItemText& other) : ItemText(other.Ref()) {}
  ItemText(ItemText&& other) noexcept;
  ItemText& operator=(const base::UStringRef<base::UTF8>& text);
  ItemText& operator=(const ItemText& other) { return *this = other.Ref(); }
  ItemText& operator=(ItemText&& other) noexcept;
  ~ItemText() { Release(); }

  base::UStringRef<base::UTF8> Ref() const {
    return base::UStringRef<base::UTF8>(begin_, begin_ + size_);
  }
  operator base::UStringRef<base::UTF8>() const { return Ref(); }
  const base::UTF8::Unit* begin() const { return begin_; }
  const base::UTF8::Unit* end() const { return begin_ + size_; }
  std::size_t SizeInUnits() const { return size_; }

 private:
  static const base::UTF8::Unit kNone[1];
  void Hold(const base::UStringRef<base::UTF8>& text);
  bool Owned() const;
  void Release();

  const base::UTF8::Unit* begin_ = kNone;
  std::size_t size_ = 0;
};

class STDFileItem {
 public:
  using Versions = ItemVersions;

  // The three kinds of entry: a file kept in the agent's site folder, and two kinds that
  // only the archive code uses.
  static base::UStringRef<base::UTF8> ClientFileType();         // "FILE"
  static base::UStringRef<base::UTF8> NonClientFileType();      // "NONCLIENTFILE"
  static base::UStringRef<base::UTF8> NonClientFilePathType();  // "NONCLIENTFILEPATH"

  // An empty item of no kind.
  STDFileItem() = default;
  // An entry of a file list. The versions are copied into 128 parts (zero-padded, parts
  // beyond 128 dropped); the agent fields start empty and plain; listedName is split with
  // ParseNameForPath.
  STDFileItem(const base::UStringRef<base::UTF8>& type, const files::URL& url,
              const base::UStringRef<base::UTF8>& listedName, base::Instant modified,
              std::uint64_t size, std::vector<crypto::OpenSSLHashValue> hashes,
              base::ConstManyVersionRef creation, base::ConstManyVersionRef modification,
              const base::UStringRef<base::UTF8>& haurlname);
  // A file on disk: kind "FILE", the "file" URL of the location, no digests.
  STDFileItem(const files::FileLocation& location, const base::UStringRef<base::UTF8>& listedName,
              base::Instant modified, std::uint64_t size, base::ConstManyVersionRef creation,
              base::ConstManyVersionRef modification);

  // The name becomes the text after the last "/" or "\" (the whole text without one); for
  // the kind "NONCLIENTFILEPATH" the path becomes the text up to and including that
  // separator, for every other kind it is empty.
  void ParseNameForPath(const base::UStringRef<base::UTF8>& listedName);
  const files::FileName& Name() const { return name; }
  // The path and the name for "NONCLIENTFILEPATH", the name alone otherwise.
  base::AutoUString<base::UTF8> FilePath() const;

  // Empties the encrypted data and the agent digests, agent size 0, transform plain; the
  // decrypted flag keeps its value.
  void ClearAgentTransform();
  // Opens the encrypted data (one RSA block, OAEP with SHA-1 and MGF1 over SHA-1) with the
  // agent's private key and reads the record into the agent fields; then the encrypted data
  // is emptied and decrypted set. Nothing happens without encrypted data. On failure (the
  // RSA layer's, or the record's) nothing changes.
  void Decrypt(EVP_PKEY* key) const;

  ItemText type;
  ItemText path;
  ItemText haurlname;
  files::FileName name;
  base::Instant modified;
  files::URL url;
  std::uint64_t size = 0;
  std::vector<crypto::OpenSSLHashValue> hashes;
  Versions creationVersions;
  Versions modificationVersions;
  mutable std::vector<unsigned char> encryptedData;
  mutable std::uint64_t agentSize = 0;
  mutable std::vector<crypto::OpenSSLHashValue> agentHashes;
  mutable STDFileTransform agentTransform;
  mutable bool decrypted = false;
};

bool operator==(const STDFileItem& a, const STDFileItem& b);
inline bool operator!=(const STDFileItem& a, const STDFileItem& b) {
  return !(a == b);
}

std::string WriteSTDFileMetadata(const STDFileTransform& transform, std::uint64_t size,
                                 const crypto::OpenSSLHashValue& hash);
// The digest list is replaced by the record's one digest.
void ReadSTDFileMetadata(base::ConstData record, STDFileTransform& transform, std::uint64_t& size,
                         std::vector<crypto::OpenSSLHashValue>& hashes);

}  // namespace orv::filelist
