#pragma once

// File locations and file names: how every part of the system names a file or a folder.
//
//   UnixPlatform::FileLocation   a path on the local file system in Unix form ("/" the only
//                                separator), held as UTF-8 text (a text location) or, where
//                                the bytes that name a file are not text in the local 8-bit
//                                encoding, as the raw bytes (a byte location). Raw bytes let
//                                the system still reach, delete and report such files.
//   FileLocation                 the portable location every other subsystem takes and
//                                returns; derives from the Unix one and adds no data.
//   UnixPlatform::FileName       one path component, in the same two forms.
//   FileName                     the portable name, with the name tests and cuts (prefix,
//                                suffix, extension, leading digits, base name, content-file
//                                kind, wildcard).
//   MatchesWildcard              the file layer's one wildcard matcher (folder loops and
//                                FileName::MatchesWildCard).
//
// Everything here is text manipulation of the path except IsFile, IsDirectory and
// IsReadOnly, which ask the file system. Nothing resolves symbolic links, makes a relative
// path absolute, or gives "." and ".." a meaning: they are ordinary components.
//
// Construction rules:
//   from UTF-8 text      a text location; one trailing "/" is removed from a text longer than
//                        one byte ("/" stays, "/a/" is "/a", "/a//" is "/a/")
//   from raw bytes       a byte location, the bytes unchanged
//   from native bytes    (const char*, as the system returns them) read in the local 8-bit
//                        encoding: a text location when they are valid text, else the byte
//                        location of the same bytes; no "/" is removed
//   parent and name      the child (Child); a child of a byte location, or a child named by
//                        bytes, is a byte location
//
// Order and equality: Compare gives negative, zero or positive; two locations are equal when
// it gives 0. Text and byte locations of the same bytes are equal. Comparison is byte-exact
// (case matters, no normalisation); the empty location is below every other.
//
// Failures are the file errors (foundation/files/file_errors.h): EmptyFileLocationError for the
// empty location, RootHasNoParent, InvalidFileLocation (no "/" to cut at), InvalidStats (nothing at
// the path); BinaryManipulationNotSupported and UnrepresentableBinaryStringU8 come from
// files/binary8bit.h. No operation changes its arguments when it fails.
//
// Threads: a location is a plain value without shared state; copies may be used on
// different threads. The status queries read the file system at the moment of the call.
//
// Example:
//   FileLocation logs(U8("/var/opt/ORVClient/__ORVData/__Global/Logs/"));  // no trailing "/"
//   FileLocation today = logs.Child(U8("20240131.log"));
//   today.Parent().Compare(logs);                 // 0
//   today.Name().HasExtension(U8("log"), false);  // true
//   today.Name().ExtensionType() == AdviceFileTypes::Log();        // true
//   today.Name().NameBeforeExtension(U8(".log"), false);           // "20240131"
//   today.Name().MatchesWildCard(U8("2024????.log"));              // true
//   open(reinterpret_cast<const char*>(today.LibPath().begin()), O_RDONLY | O_CLOEXEC);
//   FileLocation odd(EncodingCast<UStringRef<Binary8Bit>>(ConstData("/tmp/x\xff")));
//   odd.GetDisplayPath();                         // "2f746d702f78ff"

#include <cstdint>

#include "foundation/base/numbers/null_or.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_types.h"

namespace orv::files {

// The whole name against the whole pattern, byte by byte: "*" matches any run of bytes, the
// empty run included; "?" exactly one byte (a two-byte UTF-8 character needs "??"); every
// other byte only itself, case-sensitive. No escapes, no classes; "/", "\" and a leading "."
// are ordinary bytes. An empty pattern matches only the empty name. Time is bounded by the
// product of the two lengths, whatever the pattern (no backtracking blow-up).
bool MatchesWildcard(const base::UStringRef<base::Binary8Bit>& name,
                     const base::UStringRef<base::Binary8Bit>& pattern);

namespace UnixPlatform {

class FileName {
 public:
  FileName() = default;
  // Takes the text over; the argument is left empty.
  explicit FileName(base::AutoUString<base::UTF8>& text);
  explicit FileName(base::AutoUString<base::UTF8>&& text);
  // A name held as raw bytes.
  explicit FileName(const base::UStringRef<base::Binary8Bit>& bytes);

  bool IsEmpty() const;
  bool IsBinary() const { return nameBytes.SizeInUnits() != 0; }

  // The UTF-8 text; for a name held as bytes, the bytes seen as UTF-8, raising
  // UnrepresentableBinaryStringU8 when they are not valid UTF-8. A view into this name.
  base::UStringRef<base::UTF8> NameURef() const;
  // The bytes; for a name held as text, the text's bytes. A view into this name.
  base::UStringRef<base::Binary8Bit> NameBinaryRef() const;

  // As FileLocation::Compare, on the names' two forms.
  int32_t Compare(const FileName& other) const;

 private:
  base::CopiedUString<base::UTF8> nameText;
  base::CopiedUString<base::Binary8Bit> nameBytes;
};

class FileLocation {
 public:
  // The empty location.
  FileLocation() = default;
  explicit FileLocation(const base::UStringRef<base::UTF8>& path);
  // Takes the text over (the argument is left empty); the same trailing-"/" rule.
  explicit FileLocation(base::AutoUString<base::UTF8>& path);
  explicit FileLocation(base::AutoUString<base::UTF8>&& path);
  explicit FileLocation(const base::UStringRef<base::Binary8Bit>& path);
  // Native bytes from the system, NUL-terminated; null is the empty location.
  explicit FileLocation(const char* native);
  FileLocation(const FileLocation& parent, const base::UStringRef<base::UTF8>& name);
  FileLocation(const FileLocation& parent, const base::UStringRef<base::Binary8Bit>& name);

  FileLocation(const FileLocation&) = default;
  FileLocation(FileLocation&&) noexcept = default;
  FileLocation& operator=(const FileLocation&) = default;
  FileLocation& operator=(FileLocation&&) noexcept = default;

  // The child named by the bytes: always a byte location. EmptyFileLocationError when the
  // parent is empty.
  static FileLocation CreateBinaryLocation(const FileLocation& parent,
                                           const base::UStringRef<base::Binary8Bit>& name);

  bool IsEmpty() const;
  bool IsBinary() const { return bytePath.SizeInUnits() != 0; }

  // Leading and trailing "/" of the name are dropped; slashes inside it stay (b/c goes two
  // levels down); an empty name gives this location itself.
  FileLocation Child(const base::UStringRef<base::UTF8>& name) const;
  FileLocation Parent() const;
  FileName Name() const;
  bool IsRoot() const;
  int32_t Compare(const FileLocation& other) const;
  // Whether the other holds exactly this path: the same text, the same bytes and name
  // separator of a byte location, and neither a name encoding of its own. A copy of an
  // identical location changes nothing.
  bool Identical(const FileLocation& other) const;

  // The path NUL-terminated (not counted in the length) in the local 8-bit encoding, for
  // system calls; a byte location gives its bytes unchanged. Fails as the transcoder fails.
  base::AutoUString<base::Local8Bit> LibPath() const;
  // The path as UTF-8 text (a copy); UnrepresentableBinaryStringU8 for raw bytes that are
  // not valid UTF-8.
  base::CopiedUString<base::UTF8> PathRef() const;
  // The bytes of the path; a view into this location. (The relevance value of them is
  // UnixPlatform::BinaryPath, made above this layer in relevance/types/binary_path.h.)
  base::UStringRef<base::Binary8Bit> BinaryPathRef() const;
  // For messages and logs: the text, or the bytes in lower-case hexadecimal followed by
  // " (UTF8: <text>)" when they happen to be valid UTF-8. Never fails.
  base::AutoUString<base::UTF8> GetDisplayPath() const;

  // Whether a regular file / a folder is there, following symbolic links. InvalidStats when
  // nothing at all is at the path (not even a link); a link whose target cannot be examined
  // gives false.
  bool IsFile() const;
  bool IsDirectory() const;
  // Whether this process may not write the path: true on EACCES or EROFS, false when it
  // may; other errors raise their file error.
  bool IsReadOnly() const;

  // The encoding in which names below this location are read; children inherit it.
  const base::NullOr<base::IANANamedTextEncoding>& NameEncoding() const { return nameEncoding; }
  void SetNameEncoding(const base::NullOr<base::IANANamedTextEncoding>& encoding) {
    nameEncoding = encoding;
  }

 private:
  void InitFromText(base::AutoUString<base::UTF8>& path);

  base::CopiedUString<base::UTF8> textPath;
  base::CopiedUString<base::Binary8Bit> bytePath;
  // In a byte child, the offset of the "/" before the last component; otherwise 0.
  int32_t byteNameSeparator = 0;
  base::NullOr<base::IANANamedTextEncoding> nameEncoding;
};

// Splits a path whose last component holds "*" or "?" into the folder (out) and the pattern
// (returned); without a wildcard in the last component the whole text is the location and
// the pattern is empty. EmptyFileLocationError for empty text.
base::AutoUString<base::UTF8> MakeFileLocationWithWildcard(const base::UStringRef<base::UTF8>& text,
                                                           FileLocation& location);

}  // namespace UnixPlatform

class FileName {
 public:
  FileName() = default;
  explicit FileName(const UnixPlatform::FileName& name) : name_(name) {}
  explicit FileName(const base::UStringRef<base::UTF8>& text);

  const UnixPlatform::FileName& Unix() const { return name_; }
  base::UStringRef<base::UTF8> NameURef() const { return name_.NameURef(); }
  base::UStringRef<base::Binary8Bit> NameBinaryRef() const { return name_.NameBinaryRef(); }
  bool IsEmpty() const { return name_.IsEmpty(); }
  int32_t Compare(const FileName& other) const { return name_.Compare(other.name_); }

  // The tests read the name's UTF-8 text (NameURef, so a name of invalid raw bytes raises
  // UnrepresentableBinaryStringU8); ignoreCase compares ASCII letters without regard to case.
  // The name is at least as long as the prefix and begins with it.
  bool HasPrefix(const base::UStringRef<base::UTF8>& prefix, bool ignoreCase) const;
  bool HasSuffix(const base::UStringRef<base::UTF8>& suffix, bool ignoreCase) const;
  // Ends with the extension, and the extension starts with "." or the byte before it in a
  // longer name is ".": zip and .zip match a.zip; zip matches neither azip nor zip.
  bool HasExtension(const base::UStringRef<base::UTF8>& extension, bool ignoreCase) const;
  // Up to its last "."; the whole name without "."; empty for ".profile".
  base::AutoUString<base::UTF8> BaseNameString() const;

  // The cuts. Each result is a name held as UTF-8 text. PrefixDoesNotMatch,
  // ExtensionDoesNotMatch and IllegalFileName are declared in
  // files/file_errors.h.
  // The rest after the prefix: PrefixDoesNotMatch without it, IllegalFileName when nothing
  // would remain. "report" after "rep" is "ort".
  FileName NameAfterPrefix(const base::UStringRef<base::UTF8>& prefix, bool ignoreCase) const;
  // The name without the extension's bytes (the "." before an extension given without one
  // stays: "a.zip" before "zip" is "a.", before ".zip" is "a"): ExtensionDoesNotMatch when
  // HasExtension is false, IllegalFileName when nothing would remain.
  FileName NameBeforeExtension(const base::UStringRef<base::UTF8>& extension,
                               bool ignoreCase) const;
  // The leading run of ASCII digits ("0042_upload" gives "0042"); IllegalFileName when the
  // name does not start with one.
  FileName PrefixDigits() const;
  // AdviceFileTypes::TypeOfExtension of the name from its last "." to its end (the whole
  // name without "."): "site.ZQF" is Advice, "README" Miscellany.
  VelkorFileType ExtensionType() const;
  // MatchesWildcard of the name's bytes (NameBinaryRef, so a name of raw bytes that are not
  // UTF-8 is matched too, never raising) against the pattern's.
  bool MatchesWildCard(const base::UStringRef<base::UTF8>& pattern) const;

 private:
  UnixPlatform::FileName name_;
};

class FileLocation : public UnixPlatform::FileLocation {
 public:
  FileLocation() = default;
  FileLocation(const UnixPlatform::FileLocation& location)  // NOLINT: widening is implicit
      : UnixPlatform::FileLocation(location) {}
  using UnixPlatform::FileLocation::FileLocation;

  FileLocation Child(const base::UStringRef<base::UTF8>& name) const {
    return FileLocation(UnixPlatform::FileLocation::Child(name));
  }
  FileLocation Parent() const { return FileLocation(UnixPlatform::FileLocation::Parent()); }
  FileName Name() const { return FileName(UnixPlatform::FileLocation::Name()); }
  // Parent().Child(name.NameURef()).
  FileLocation Sibling(const FileName& name) const;
  // EmptyFileLocationError when the location is empty; every file operation calls it first.
  void RequireNonEmpty() const;
};

// True when location is ancestor or lies below it; both must be non-empty. The walk is
// textual (Parent by Parent), so a relative path without "/" raises InvalidFileLocation.
bool EqualOrDescendant(const FileLocation& ancestor, const FileLocation& location);
// True when location lies strictly below ancestor.
bool IsDescendant(const FileLocation& ancestor, const FileLocation& location);

// Year, month and day from the first eight bytes of the location's name read as YYYYMMDD
// (each byte minus "0"; the bytes are not checked to be digits). IllegalFileName for a name
// of fewer than eight bytes.
void GetDateFromNameInFileLocation(const FileLocation& location, uint32_t& year, uint32_t& month,
                                   uint32_t& day);

base::AutoUString<base::UTF8> MakeFileLocationWithWildcard(const base::UStringRef<base::UTF8>& text,
                                                           FileLocation& location);

}  // namespace orv::files
