/*
 * Implements file list entries, their compact storage for versions and texts, and the binary
 * metadata record an entry may carry encrypted. An entry's constructors store the kind first and
 * then split the listed name, because the kind decides whether the folder part is kept. Decrypt
 * opens the sealed record, has ReadSTDFileMetadata parse it into locals and only then replaces the
 * agent fields. The writer and the reader of the record mirror each other byte for byte, so a
 * change to one needs the same change in the other.
 */
#include "exchange/filelist/file_item.h"

#include <algorithm>
#include <utility>

#include "foundation/base/text/text_ops.h"
#include "trust/crypto/certificate.h"
#include "foundation/files/file_item.h"
#include "foundation/files/local_file_url.h"

namespace orv::filelist {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

// The algorithm number compared with GetAlgorithm. A version 1 record names no algorithm, so the
// reader supplies this one.
constexpr int kSha1 = 64;
constexpr std::uint64_t kSha1Length = 20;

// Named, so that every kind's view has the one address ItemText recognises.
constexpr char kClientFile[] = "FILE";
constexpr char kNonClientFile[] = "NONCLIENTFILE";
constexpr char kNonClientFilePath[] = "NONCLIENTFILEPATH";

// Both separators are ASCII, and no byte of a multi-byte UTF-8 character is, so testing single
// units cannot cut a character in two.
bool IsSeparator(UTF8::Unit u) {
  return u == '/' || u == '\\';
}

[[noreturn]] void Invalid(const UStringRef<UTF8>& text) {
  throw InvalidSTDFileMetadata(text);
}

}  // namespace

// Trailing zeros go before the size is chosen: 3,0,17,0,0 keeps three parts and stays in place,
// while 1,2,3,4 needs a heap block of four. count_ also tells which union member is in use: above
// kInPlace it is heap_, which this object then owns.
ItemVersions::ItemVersions(ConstManyVersionRef v) {
  const ConstManyVersionRef kept = WithoutTrailingZeroes(v);
  const std::size_t n = std::min(kept.Size(), size);
  std::uint32_t* parts = inPlace_;
  if (n > kInPlace) {
    heap_ = new std::uint32_t[n];
    parts = heap_;
  }
  std::copy(kept.begin(), kept.begin() + n, parts);
  count_ = static_cast<std::uint32_t>(n);
}

ItemVersions::ItemVersions(ItemVersions&& other) noexcept : count_(other.count_) {
  if (count_ > kInPlace)
    heap_ = other.heap_;
  else
    std::copy(other.inPlace_, other.inPlace_ + kInPlace, inPlace_);
  // A zero count makes the source an empty vector and keeps its Release from deleting the block
  // just handed over.
  other.count_ = 0;
}

ItemVersions& ItemVersions::operator=(const ItemVersions& other) {
  if (this != &other) {
    // The copy is made before the old parts are released, so a failed allocation leaves the target
    // unchanged.
    ItemVersions copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ItemVersions& ItemVersions::operator=(ItemVersions&& other) noexcept {
  if (this != &other) {
    // Release must run while count_ still describes the old contents, since it decides by count_
    // whether there is a block to delete.
    Release();
    count_ = other.count_;
    if (count_ > kInPlace)
      heap_ = other.heap_;
    else
      std::copy(other.inPlace_, other.inPlace_ + kInPlace, inPlace_);
    other.count_ = 0;
  }
  return *this;
}

// Gives empty texts a non-null begin. It is never deleted, because Owned is false for size 0.
const UTF8::Unit ItemText::kNone[1] = {0};

ItemText::ItemText(ItemText&& other) noexcept : begin_(other.begin_), size_(other.size_) {
  other.begin_ = kNone;
  other.size_ = 0;
}

ItemText& ItemText::operator=(const UStringRef<UTF8>& text) {
  // Compares the views, not the characters: the same begin and size mean assignment from itself. A
  // view of only part of the held text passes the test, and works because the copy is taken before
  // the old block is deleted.
  if (text.begin() != begin_ || text.SizeInUnits() != size_) {
    ItemText copy(text);
    *this = std::move(copy);
  }
  return *this;
}

ItemText& ItemText::operator=(ItemText&& other) noexcept {
  if (this != &other) {
    Release();
    begin_ = std::exchange(other.begin_, kNone);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

// Expects an object that holds nothing yet, as in the constructors: it overwrites begin_ without
// releasing it, and for an empty text it simply leaves the defaults.
void ItemText::Hold(const UStringRef<UTF8>& text) {
  const std::size_t n = text.SizeInUnits();
  if (n == 0)
    return;
  for (const UStringRef<UTF8>& kind :
       {STDFileItem::ClientFileType(), STDFileItem::NonClientFileType(),
        STDFileItem::NonClientFilePathType()}) {
    // A kind is recognised by its characters but stored as the constant's own address, which is
    // what Owned later looks for. The match is exact, so "file" gets a heap copy.
    if (kind.SizeInUnits() == n && std::equal(text.begin(), text.end(), kind.begin())) {
      begin_ = kind.begin();
      size_ = n;
      return;
    }
  }
  // No terminating zero is stored; the end of the text is known from size_ alone.
  UTF8::Unit* copy = new UTF8::Unit[n];
  std::copy(text.begin(), text.end(), copy);
  begin_ = copy;
  size_ = n;
}

// Decides by address, so each text pointing at a kind's constant must have come through Hold or a
// move. A heap block can never share those addresses. A new shared constant has to be added both
// here and in Hold, or Release would delete static storage.
bool ItemText::Owned() const {
  return size_ != 0 && begin_ != STDFileItem::ClientFileType().begin() &&
         begin_ != STDFileItem::NonClientFileType().begin() &&
         begin_ != STDFileItem::NonClientFilePathType().begin();
}

void ItemText::Release() {
  if (Owned())
    delete[] begin_;
  // Back to the empty state, so that a second Release finds nothing to delete.
  begin_ = kNone;
  size_ = 0;
}

UStringRef<UTF8> STDFileItem::ClientFileType() {
  return U8(kClientFile);
}
UStringRef<UTF8> STDFileItem::NonClientFileType() {
  return U8(kNonClientFile);
}
UStringRef<UTF8> STDFileItem::NonClientFilePathType() {
  return U8(kNonClientFilePath);
}

STDFileItem::STDFileItem(const UStringRef<UTF8>& type, const URL& url,
                         const UStringRef<UTF8>& listedName, Instant modified, std::uint64_t size,
                         std::vector<OpenSSLHashValue> hashes, ConstManyVersionRef creation,
                         ConstManyVersionRef modification, const UStringRef<UTF8>& haurlname)
    : type(type),
      haurlname(haurlname),
      modified(modified),
      url(url),
      size(size),
      hashes(std::move(hashes)),
      creationVersions(creation),
      modificationVersions(modification) {
  // Reads type, which the initializer list has already set.
  ParseNameForPath(listedName);
}

// The kind is fixed to "FILE", so a folder in listedName is dropped: "a/b.txt" leaves the name
// "b.txt" and an empty path.
STDFileItem::STDFileItem(const FileLocation& location, const UStringRef<UTF8>& listedName,
                         Instant modified, std::uint64_t size, ConstManyVersionRef creation,
                         ConstManyVersionRef modification)
    : type(ClientFileType()),
      modified(modified),
      url(files::UnixPlatform::MakeFileURL(location)),
      size(size),
      creationVersions(creation),
      modificationVersions(modification) {
  ParseNameForPath(listedName);
}

void STDFileItem::ParseNameForPath(const UStringRef<UTF8>& listedName) {
  // Clears what an earlier call left, since two of the ways out below set no path. listedName must
  // not be a view of this item's own path, whose text is released here.
  path = UStringRef<UTF8>();
  const UTF8::Unit* last = nullptr;
  // Runs to the end to find the last separator, of either sort: "a\b/c.txt" splits after the "/".
  for (const UTF8::Unit* p = listedName.begin(); p < listedName.end(); ++p) {
    if (IsSeparator(*p))
      last = p;
  }
  if (last == nullptr) {
    name = FileName(listedName);
    return;
  }
  name = FileName(UStringRef<UTF8>(last + 1, listedName.end()));
  // The kind is read at the time of the call; after a change of type the name has to be parsed
  // again for path to follow. The separator stays in the path, so that FilePath can join the two
  // without adding one.
  if (Compare(type.Ref(), NonClientFilePathType()) == 0)
    path = UStringRef<UTF8>(listedName.begin(), last + 1);
}

AutoUString<UTF8> STDFileItem::FilePath() const {
  AutoUString<UTF8> out;
  if (Compare(type.Ref(), NonClientFilePathType()) == 0)
    out += path.Ref();
  out += name.NameURef();
  return out;
}

void STDFileItem::ClearAgentTransform() {
  encryptedData.clear();
  agentSize = 0;
  agentHashes.clear();
  agentTransform = STDFileTransform::Plain();
}

void STDFileItem::Decrypt(EVP_PKEY* key) const {
  // Also makes a second call do nothing, because a successful one empties the encrypted data.
  if (encryptedData.empty())
    return;
  // The record is far smaller than one block of any RSA key; room for a 16,384-bit one.
  std::vector<unsigned char> area(2048);
  Buffer plain(Data(area.data(), area.size()));
  RSADecryptWithPrivateKeyInternal(ConstData(encryptedData.data(), encryptedData.size()), plain,
                                   key);
  // Parsing goes into locals. If the RSA step or the reader throws, the item still has its
  // encrypted data and its earlier agent fields.
  STDFileTransform transform;
  std::uint64_t recordSize = 0;
  std::vector<OpenSSLHashValue> recordHashes;
  // Only the bytes the RSA step wrote are parsed, not the whole area: a version 2 digest runs to
  // the end of the record and would otherwise take in the unused rest.
  ReadSTDFileMetadata(ConstData(area.data(), plain.Position()), transform, recordSize,
                      recordHashes);
  agentTransform = std::move(transform);
  agentSize = recordSize;
  agentHashes = std::move(recordHashes);
  encryptedData.clear();
  decrypted = true;
}

// Digest lists of different length are unequal, so an item built from a file on disk, which starts
// without digests, does not equal a listed entry that has them until its hashes are filled in.
bool operator==(const STDFileItem& a, const STDFileItem& b) {
  return files::UnixPlatform::FileItem::RoundToFileSystem(a.modified) ==
             files::UnixPlatform::FileItem::RoundToFileSystem(b.modified) &&
         a.size == b.size && a.hashes == b.hashes && a.name.Compare(b.name) == 0 &&
         Compare(a.path.Ref(), b.path.Ref()) == 0;
}

std::string WriteSTDFileMetadata(const STDFileTransform& transform, std::uint64_t size,
                                 const OpenSSLHashValue& hash) {
  // Version 1 has room for exactly one 20-byte digest; anything else takes version 2.
  const bool sha1 = hash.GetAlgorithm() == kSha1 && hash.Length() == kSha1Length;
  std::string record(1, sha1 ? '\x01' : '\x02');
  record += WriteSTDFileTransform(transform);
  // Highest byte first: a size of 1234 (0x04D2) is written as six zero bytes, then 04 and D2.
  for (int shift = 56; shift >= 0; shift -= 8)
    record += char((size >> shift) & 0xFF);
  if (!sha1) {
    const UStringRef<UTF8> name = hash.GetAlgorithmName();
    record.append(reinterpret_cast<const char*>(name.begin()), name.SizeInUnits());
    record += ':';
  }
  // The digest is raw bytes and may contain zeros, so it is appended by length. With a 2-byte
  // transform a SHA-1 record comes to 1 + 2 + 8 + 20 = 31 bytes.
  const ConstData digest = hash.Digest();
  record.append(reinterpret_cast<const char*>(digest.Start()), digest.Length());
  return record;
}

void ReadSTDFileMetadata(ConstData record, STDFileTransform& transform, std::uint64_t& size,
                         std::vector<OpenSSLHashValue>& hashes) {
  ConstBuffer in(record);
  if (in.IsEmpty())
    Invalid(U8("Invalid file-metadata (missing version)"));
  const unsigned char version = in.Get();
  if (version == 0 || version > 2)
    Invalid(U8("Invalid file-metadata (incompatible version)"));
  // Takes its bytes from the buffer and leaves it at the size field; the transform's length is not
  // stored separately.
  STDFileTransform readTransform = ReadSTDFileTransform(in);
  // Checked before the loop, which takes eight bytes without looking again.
  if (in.RestLength() < 8)
    Invalid(U8("Invalid file-metadata (file size is missing or invalid)"));
  std::uint64_t readSize = 0;
  for (int i = 0; i < 8; ++i)
    readSize = readSize << 8 | in.Get();
  const ConstData rest = in.Rest();
  OpenSSLHashValue digest;
  if (version == 1) {
    // An exact comparison, so a byte left over after the digest is refused just like a missing
    // one.
    if (rest.Length() != kSha1Length)
      Invalid(U8("Invalid file-metadata (file sha1 is missing or invalid)"));
    digest = OpenSSLHashValue(rest, kSha1);
  } else {
    const std::uint64_t colon = rest.PositionOf(static_cast<unsigned char>(':'));
    // Refuses a missing colon, an empty name and an empty digest; for "sha256:" the colon is at 6
    // and the length is 7, which is the last case.
    if (colon == ConstData::notFound || colon == 0 || colon + 1 == rest.Length())
      Invalid(U8("Invalid file-metadata (bad hash format))"));
    const UStringRef<UTF8> algorithm(rest.Start(), rest.Start() + colon);
    digest = OpenSSLHashValue(ConstData(rest.Start() + colon + 1, rest.End()), algorithm);
  }
  // The targets are written only after every check on the record has passed.
  transform = std::move(readTransform);
  size = readSize;
  hashes.assign(1, digest);
}

}  // namespace orv::filelist
