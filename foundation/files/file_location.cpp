/*
 * Holds and takes apart file paths that are either UTF-8 text or raw bytes, so that names which
 * are not valid UTF-8 stay usable. Text locations work on their text; when a byte location is
 * involved, joining and comparing use the bytes of both sides. A byte location can remember where
 * its last name was joined on, and Parent and Name prefer that to searching for a slash. Paths are
 * handled as strings, and only the status tests ask the system, through LibPath. The portable
 * functions at the end add name tests, patterns and ancestor checks on top.
 */
#include "foundation/files/file_location.h"

#include <errno.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/binary8bit.h"
#include "foundation/files/file_errors.h"

namespace orv::files {

using namespace orv::base;

namespace {

const uint8_t kSlash = '/';

UStringRef<Binary8Bit> BytesOf(const UStringRef<UTF8>& text) {
  return MakeBinary8Bit8Ref(text);
}

// The name without its leading and then its trailing "/" units.
template <class E>
UStringRef<E> StripSlashes(const UStringRef<E>& name) {
  // Slashes inside the name stay: "/a/b/" gives "a/b". A name made only of slashes becomes empty,
  // which the callers treat as no name at all.
  const uint8_t* b = name.begin();
  const uint8_t* e = b + name.SizeInUnits();
  while (b < e && *b == kSlash)
    ++b;
  while (e > b && e[-1] == kSlash)
    --e;
  return UStringRef<E>(b, e);
}

// The offset of the last "/", or -1.
template <class E>
ptrdiff_t LastSlash(const UStringRef<E>& path) {
  // Testing before the decrement keeps the unsigned index from wrapping at 0. For "/a/b" the
  // result is 2; callers add 1 to -1 to get offset 0, the whole path.
  for (size_t i = path.SizeInUnits(); i-- > 0;) {
    if (path.begin()[i] == kSlash)
      return ptrdiff_t(i);
  }
  return -1;
}

bool IsSingleSlash(const uint8_t* b, size_t n) {
  return n == 1 && b[0] == kSlash;
}

}  // namespace

// Iterative, with one backtrack point (the last star): it gives the answers of trying the
// rest of the pattern at every position after each star, in O(name x pattern) steps, so a
// pattern from outside cannot make it take exponential time.
bool MatchesWildcard(const UStringRef<Binary8Bit>& name, const UStringRef<Binary8Bit>& pattern) {
  const uint8_t* n = name.begin();
  const uint8_t* nEnd = n + name.SizeInUnits();
  const uint8_t* p = pattern.begin();
  const uint8_t* pEnd = p + pattern.SizeInUnits();
  const uint8_t* starP = nullptr;
  const uint8_t* starN = nullptr;
  while (n < nEnd) {
    if (p < pEnd && *p == '*') {
      while (p < pEnd && *p == '*')
        ++p;
      if (p == pEnd)
        return true;
      // Remember the pattern behind the star and the place in the name; at first the star takes no
      // bytes.
      starP = p;
      starN = n;
    } else if (p < pEnd && (*p == '?' || *p == *n)) {
      ++p;
      ++n;
    } else if (starP != nullptr) {
      // Let the last star take one more byte and try again. With name "aab" and pattern "*ab", the
      // "b" first meets the second "a"; the match then restarts at that "a" and succeeds.
      p = starP;
      n = ++starN;
    } else {
      return false;
    }
  }
  // The name is used up, so only stars may remain: "a" matches "a**" but not "a?".
  while (p < pEnd && *p == '*')
    ++p;
  return p == pEnd;
}

namespace UnixPlatform {

// ---------------------------------------------------------------------------------------
// FileName

FileName::FileName(AutoUString<UTF8>& text) {
  // The cast selects the assignment of the AutoUString base.
  static_cast<AutoUString<UTF8>&>(nameText) = text;
}

FileName::FileName(AutoUString<UTF8>&& text) {
  // A named rvalue reference is an lvalue, so this picks the same assignment as the constructor
  // above.
  static_cast<AutoUString<UTF8>&>(nameText) = text;
}

FileName::FileName(const UStringRef<Binary8Bit>& bytes) : nameBytes(bytes) {}

bool FileName::IsEmpty() const {
  return nameText.SizeInUnits() == 0 && nameBytes.SizeInUnits() == 0;
}

UStringRef<UTF8> FileName::NameURef() const {
  // A byte name is handed out under the UTF-8 type, and no check of its bytes is made here.
  if (IsBinary())
    return MakeUTF8Ref(nameBytes);
  return nameText;
}

UStringRef<Binary8Bit> FileName::NameBinaryRef() const {
  if (IsBinary())
    return nameBytes;
  return BytesOf(nameText);
}

int32_t FileName::Compare(const FileName& other) const {
  // One byte name is enough to compare both as bytes, so a text name and a byte name can be
  // ordered.
  if (IsBinary() || other.IsBinary())
    return base::Compare(NameBinaryRef(), other.NameBinaryRef());
  return base::Compare(nameText, other.nameText);
}

// ---------------------------------------------------------------------------------------
// FileLocation: construction

void FileLocation::InitFromText(AutoUString<UTF8>& path) {
  size_t n = path.SizeInUnits();
  // Just one trailing slash goes, and a lone "/" is kept because it names the root: "/a/" becomes
  // "/a", "/a//" becomes "/a/".
  if (n > 1 && path.begin()[n - 1] == kSlash)
    path.erase(n - 1, 1);
  static_cast<AutoUString<UTF8>&>(textPath) = path;
}

FileLocation::FileLocation(const UStringRef<UTF8>& path) {
  AutoUString<UTF8> copy = MakeUString(path);
  InitFromText(copy);
}

FileLocation::FileLocation(AutoUString<UTF8>& path) {
  InitFromText(path);
}

FileLocation::FileLocation(AutoUString<UTF8>&& path) {
  InitFromText(path);
}

// The bytes are kept as given, a trailing slash included, and no name separator is recorded.
FileLocation::FileLocation(const UStringRef<Binary8Bit>& path) : bytePath(path) {}

// A native path becomes a text location if it converts to valid UTF-8, and otherwise a byte
// location with its original bytes. A failing conversion therefore does not reach the caller.
FileLocation::FileLocation(const char* native) {
  UStringRef<Local8Bit> bytes = EncodingCast<UStringRef<Local8Bit>>(native);
  UStringRef<Binary8Bit> raw(bytes.begin(), bytes.end());
  try {
    AutoUString<UTF8> text = base::UnixPlatform::ToUTF8(bytes);
    // In a UTF-8 locale the conversion is a plain copy that checks nothing; a name that is
    // not valid UTF-8 must still become a byte location.
    if (IsUTF8(MakeBinary8Bit8Ref(text))) {
      static_cast<AutoUString<UTF8>&>(textPath) = text;
      return;
    }
  } catch (...) {
    // Not convertible: the name becomes a byte location below.
  }
  bytePath = raw;
}

FileLocation::FileLocation(const FileLocation& parent, const UStringRef<UTF8>& name) {
  // The form of the parent decides: under a byte location the name is joined as bytes, even when
  // it is valid text.
  if (parent.IsBinary()) {
    *this = CreateBinaryLocation(parent, BytesOf(name));
    return;
  }
  if (parent.IsEmpty())
    throw EmptyFileLocationError();
  UStringRef<UTF8> n = StripSlashes(name);
  AutoUString<UTF8> path = MakeUString(parent.textPath.Ref());
  if (n.SizeInUnits() != 0) {
    size_t len = path.SizeInUnits();
    // Add a slash only when the parent does not end in one: "/" and "a" give "/a", "/tmp" and
    // "/a/" give "/tmp/a". The check for an empty parent above keeps len - 1 in range.
    if (path.begin()[len - 1] != kSlash)
      path += U8("/");
    path += n;
  }
  static_cast<AutoUString<UTF8>&>(textPath) = path;
  nameEncoding = parent.nameEncoding;
}

FileLocation::FileLocation(const FileLocation& parent, const UStringRef<Binary8Bit>& name) {
  *this = CreateBinaryLocation(parent, name);
}

// Joins in bytes whatever form the parent has, so a text parent with a byte name gives a byte
// location. If nothing is left of the name, the result is the parent's path with no separator
// recorded.
FileLocation FileLocation::CreateBinaryLocation(const FileLocation& parent,
                                                const UStringRef<Binary8Bit>& name) {
  UStringRef<Binary8Bit> base = parent.BinaryPathRef();
  size_t baseLength = base.SizeInUnits();
  if (baseLength == 0)
    throw EmptyFileLocationError();
  // The offset of the name's "/" is kept in 32 signed bits.
  if (baseLength > size_t(INT32_MAX))
    throw BinaryManipulationNotSupported();
  UStringRef<Binary8Bit> n = StripSlashes(name);
  FileLocation result;
  AutoUString<Binary8Bit> path = MakeUString(base);
  if (n.SizeInUnits() != 0) {
    // The separator is the offset of the slash before the name: 4 for "/tmp" and "a", 3 for "dir/"
    // and "a", 0 for a child of "/".
    if (base.begin()[baseLength - 1] == kSlash) {
      result.byteNameSeparator = int32_t(baseLength - 1);
    } else {
      result.byteNameSeparator = int32_t(baseLength);
      path += BytesOf(U8("/"));
    }
    path += n;
  }
  static_cast<AutoUString<Binary8Bit>&>(result.bytePath) = path;
  return result;
}

// ---------------------------------------------------------------------------------------
// FileLocation: text operations

bool FileLocation::IsEmpty() const {
  return textPath.SizeInUnits() == 0 && bytePath.SizeInUnits() == 0;
}

FileLocation FileLocation::Child(const UStringRef<UTF8>& name) const {
  return FileLocation(*this, name);
}

bool FileLocation::IsRoot() const {
  if (IsEmpty())
    throw EmptyFileLocationError();
  if (IsBinary())
    return IsSingleSlash(bytePath.begin(), bytePath.SizeInUnits());
  return IsSingleSlash(textPath.begin(), textPath.SizeInUnits());
}

FileLocation FileLocation::Parent() const {
  // IsRoot also raises EmptyFileLocationError for an empty location, so the path below has at
  // least one unit.
  if (IsRoot())
    throw RootHasNoParent(*this, 0);
  // The recorded slash is used because a joined name may hold slashes itself: the parent of "dir"
  // joined with "a/b" is "dir", not "dir/a". An offset of 0 takes the search below.
  if (IsBinary() && byteNameSeparator > 0) {
    if (size_t(byteNameSeparator) >= bytePath.SizeInUnits())
      throw BinaryManipulationNotSupported();
    return FileLocation(bytePath.substr(0, size_t(byteNameSeparator)));
  }
  ptrdiff_t slash = IsBinary() ? LastSlash(bytePath.Ref()) : LastSlash(textPath.Ref());
  // A single relative name such as "a" has no slash to cut at, so it raises instead of giving an
  // empty parent.
  if (slash < 0)
    throw InvalidFileLocation(*this, 0);
  // Cutting "/a" at offset 0 would leave nothing, so the root is returned by name, as text even
  // for a byte location.
  if (slash == 0)
    return FileLocation(U8("/"));
  if (IsBinary())
    return FileLocation(bytePath.substr(0, size_t(slash)));
  return FileLocation(textPath.substr(0, size_t(slash)));
}

FileName FileLocation::Name() const {
  if (IsEmpty())
    return FileName();
  if (IsBinary()) {
    size_t len = bytePath.SizeInUnits();
    size_t from;
    if (byteNameSeparator > 0) {
      // At least one unit must follow the separator. CreateBinaryLocation records one only for a
      // name that is not empty, so its results pass.
      if (size_t(byteNameSeparator) + 1 >= len)
        throw BinaryManipulationNotSupported();
      from = size_t(byteNameSeparator) + 1;
    } else {
      from = size_t(LastSlash(bytePath.Ref()) + 1);
    }
    return FileName(UStringRef<Binary8Bit>(bytePath.begin() + from, bytePath.begin() + len));
  }
  // Without a slash this starts at 0 and gives the whole path; for "/" it starts behind the slash
  // and gives an empty name.
  size_t from = size_t(LastSlash(textPath.Ref()) + 1);
  return FileName(MakeUString(textPath.substr(from)));
}

int32_t FileLocation::Compare(const FileLocation& other) const {
  if (IsBinary() || other.IsBinary())
    return base::Compare(BinaryPathRef(), other.BinaryPathRef());
  return base::Compare(textPath, other.textPath);
}

bool FileLocation::Identical(const FileLocation& other) const {
  // Stricter than Compare: a text and a byte location with the same bytes are not identical, and a
  // location that carries a name encoding is not identical even to itself.
  return nameEncoding.IsNull() && other.nameEncoding.IsNull() &&
         byteNameSeparator == other.byteNameSeparator && textPath == other.textPath &&
         bytePath == other.bytePath;
}

AutoUString<Local8Bit> FileLocation::LibPath() const {
  AutoUString<Local8Bit> path =
      IsBinary() ? MakeBinaryLocalString(bytePath) : base::UnixPlatform::MakeLocalString(textPath);
  // The system reads a path up to its first zero byte: a path holding one would name
  // another file (a name of zeros, the folder holding it).
  if (::memchr(path.begin(), 0, path.SizeInUnits()) != nullptr)
    throw InvalidFileLocation(*this, EINVAL);
  return path;
}

CopiedUString<UTF8> FileLocation::PathRef() const {
  if (IsBinary())
    return CopiedUString<UTF8>(MakeUTF8Ref(bytePath));
  return textPath;
}

UStringRef<Binary8Bit> FileLocation::BinaryPathRef() const {
  if (IsBinary())
    return bytePath;
  return BytesOf(textPath);
}

AutoUString<UTF8> FileLocation::GetDisplayPath() const {
  if (!IsBinary())
    return MakeUString(textPath.Ref());
  AutoUString<UTF8> shown = MakeHexFromBinary8Bit(bytePath);
  // The hex form comes first, and the readable form is added only if the bytes are valid UTF-8.
  if (IsUTF8(bytePath)) {
    shown += U8(" (UTF8: ");
    shown += UStringRef<UTF8>(bytePath.begin(), bytePath.end());
    shown += U8(")");
  }
  return shown;
}

// ---------------------------------------------------------------------------------------
// FileLocation: status

namespace {

// The mode of what the path names, following a final link; false when nothing is there
// (InvalidStats) is decided by the caller.
bool TargetMode(const FileLocation& location, mode_t& mode) {
  AutoUString<Local8Bit> path = location.LibPath();
  const char* p = reinterpret_cast<const char*>(path.begin());
  struct stat st;
  // A path that lstat cannot examine raises, while a link without a usable target gives false.
  // IsFile and IsDirectory thus both answer false for a dangling link.
  if (lstat(p, &st) != 0)
    throw InvalidStats();
  if (S_ISLNK(st.st_mode)) {
    if (stat(p, &st) != 0)
      return false;  // a link whose target cannot be examined
  }
  mode = st.st_mode;
  return true;
}

}  // namespace

bool FileLocation::IsFile() const {
  mode_t mode = 0;
  return TargetMode(*this, mode) && S_ISREG(mode);
}

bool FileLocation::IsDirectory() const {
  mode_t mode = 0;
  return TargetMode(*this, mode) && S_ISDIR(mode);
}

bool FileLocation::IsReadOnly() const {
  if (IsEmpty())
    throw EmptyFileLocationError();
  AutoUString<Local8Bit> path = LibPath();
  // The effective identity is the one that will write, so ask with it (AT_EACCESS).
  if (faccessat(AT_FDCWD, reinterpret_cast<const char*>(path.begin()), W_OK, AT_EACCESS) == 0)
    return false;
  int error = errno;
  // EROFS counts as well, since a read-only file system refuses writing whatever the permission
  // bits say. Other errors, a missing file among them, are raised instead of answered.
  if (error == EACCES || error == EROFS)
    return true;
  ThrowFileError(*this, error);
  return false;
}

AutoUString<UTF8> MakeFileLocationWithWildcard(const UStringRef<UTF8>& text,
                                               FileLocation& location) {
  size_t n = text.SizeInUnits();
  if (n == 0)
    throw EmptyFileLocationError();
  const uint8_t* b = text.begin();
  size_t start = n;  // the first byte of the last component
  bool wildcard = false;
  while (start > 0 && b[start - 1] != kSlash) {
    --start;
    if (b[start] == '*' || b[start] == '?')
      wildcard = true;
  }
  if (!wildcard) {
    location = FileLocation(text);
    return AutoUString<UTF8>();
  }
  location = FileLocation(UStringRef<UTF8>(b, b + start));
  return MakeUString(UStringRef<UTF8>(b + start, b + n));
}

}  // namespace UnixPlatform

// ---------------------------------------------------------------------------------------
// Portable names and locations

namespace {

bool EqualBytes(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b, bool ignoreCase) {
  return ignoreCase ? EqualIgnoringCase(a, b) : a == b;
}

}  // namespace

FileName::FileName(const UStringRef<UTF8>& text) : name_(MakeUString(text)) {}

bool FileName::HasPrefix(const UStringRef<UTF8>& prefix, bool ignoreCase) const {
  UStringRef<UTF8> name = NameURef();
  size_t n = prefix.SizeInUnits();
  // Lengths are checked in units first, so the slice below stays inside the name; an empty prefix
  // matches any name.
  if (name.SizeInUnits() < n)
    return false;
  return EqualBytes(UStringRef<UTF8>(name.begin(), name.begin() + n), prefix, ignoreCase);
}

bool FileName::HasSuffix(const UStringRef<UTF8>& suffix, bool ignoreCase) const {
  UStringRef<UTF8> name = NameURef();
  size_t len = name.SizeInUnits();
  size_t n = suffix.SizeInUnits();
  if (len < n)
    return false;
  return EqualBytes(UStringRef<UTF8>(name.begin() + (len - n), name.begin() + len), suffix,
                    ignoreCase);
}

bool FileName::HasExtension(const UStringRef<UTF8>& extension, bool ignoreCase) const {
  if (!HasSuffix(extension, ignoreCase))
    return false;
  size_t n = extension.SizeInUnits();
  // An extension given with its dot is settled by the suffix test. Given as "txt", it needs a dot
  // in front: "a.txt" passes, "atxt" does not.
  if (n != 0 && extension.begin()[0] == '.')
    return true;
  UStringRef<UTF8> name = NameURef();
  size_t len = name.SizeInUnits();
  return len > n && name.begin()[len - n - 1] == '.';
}

AutoUString<UTF8> FileName::BaseNameString() const {
  UStringRef<UTF8> name = NameURef();
  // Cuts at the last dot: "a.tar.gz" gives "a.tar", and ".profile" gives an empty string. A name
  // without a dot is returned whole.
  for (size_t i = name.SizeInUnits(); i-- > 0;) {
    if (name.begin()[i] == '.')
      return MakeUString(UStringRef<UTF8>(name.begin(), name.begin() + i));
  }
  return MakeUString(name);
}

FileName FileName::NameAfterPrefix(const UStringRef<UTF8>& prefix, bool ignoreCase) const {
  if (!HasPrefix(prefix, ignoreCase))
    throw PrefixDoesNotMatch();
  UStringRef<UTF8> text = NameURef();
  // A prefix equal to the whole name would leave an empty name, which is refused.
  if (text.SizeInUnits() == prefix.SizeInUnits())
    throw IllegalFileName();
  return FileName(UStringRef<UTF8>(text.begin() + prefix.SizeInUnits(), text.end()));
}

FileName FileName::NameBeforeExtension(const UStringRef<UTF8>& extension, bool ignoreCase) const {
  if (!HasExtension(extension, ignoreCase))
    throw ExtensionDoesNotMatch();
  UStringRef<UTF8> text = NameURef();
  if (text.SizeInUnits() == extension.SizeInUnits())
    throw IllegalFileName();
  // Exactly the given units are removed, so "a.txt" without "txt" is "a.", and without ".txt" it
  // is "a".
  return FileName(UStringRef<UTF8>(text.begin(), text.end() - extension.SizeInUnits()));
}

FileName FileName::PrefixDigits() const {
  UStringRef<UTF8> text = NameURef();
  const uint8_t* p = text.begin();
  const uint8_t* end = p + text.SizeInUnits();
  while (p != end && *p >= '0' && *p <= '9')
    ++p;
  // Only ASCII digits at the front count: "12ab" gives "12". A name that is empty or starts
  // otherwise raises.
  if (p == text.begin())
    throw IllegalFileName();
  return FileName(UStringRef<UTF8>(text.begin(), p));
}

VelkorFileType FileName::ExtensionType() const {
  UStringRef<UTF8> text = NameURef();
  const uint8_t* begin = text.begin();
  const uint8_t* end = begin + text.SizeInUnits();
  const uint8_t* from = end;
  while (from != begin && from[-1] != '.')
    --from;
  // Step back onto the dot so that it is part of the extension: "a.txt" looks up ".txt". A name
  // without a dot is looked up whole.
  from = from == begin ? begin : from - 1;
  return AdviceFileTypes::TypeOfExtension(UStringRef<UTF8>(from, end));
}

bool FileName::MatchesWildCard(const UStringRef<UTF8>& pattern) const {
  return MatchesWildcard(NameBinaryRef(), BytesOf(pattern));
}

FileLocation FileLocation::Sibling(const FileName& name) const {
  // Raises what Parent raises, so the root, an empty location and a single relative name have no
  // sibling.
  return Parent().Child(name.NameURef());
}

void FileLocation::RequireNonEmpty() const {
  if (IsEmpty())
    throw EmptyFileLocationError();
}

bool EqualOrDescendant(const FileLocation& ancestor, const FileLocation& location) {
  ancestor.RequireNonEmpty();
  location.RequireNonEmpty();
  UnixPlatform::FileLocation current = location;
  // Climbs from the location one parent at a time, comparing whole paths, so "/a/b" is an ancestor
  // of "/a/b/c" but not of "/a/bc". Links and ".." are not resolved. The walk ends with false at
  // the root; a relative location that does not meet the ancestor ends in Parent's
  // InvalidFileLocation.
  for (;;) {
    if (current.Compare(ancestor) == 0)
      return true;
    if (current.IsRoot())
      return false;
    current = current.Parent();
  }
}

bool IsDescendant(const FileLocation& ancestor, const FileLocation& location) {
  // An empty ancestor skips this test, so that EqualOrDescendant raises for it even when both are
  // empty.
  if (!ancestor.IsEmpty() && ancestor.Compare(location) == 0)
    return false;
  return EqualOrDescendant(ancestor, location);
}

void GetDateFromNameInFileLocation(const FileLocation& location, uint32_t& year, uint32_t& month,
                                   uint32_t& day) {
  // The name is kept in a local because text refers to its units.
  FileName name = location.Name();
  UStringRef<UTF8> text = name.NameURef();
  if (text.SizeInUnits() < 8)
    throw IllegalFileName();
  int d[8];
  // The first eight units are read as digits: four for the year, then two each for month and day.
  // What follows them is ignored.
  for (int i = 0; i < 8; ++i)
    d[i] = int(text.begin()[i]) - '0';
  year = uint32_t(d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3]);
  month = uint32_t(d[4] * 10 + d[5]);
  day = uint32_t(d[6] * 10 + d[7]);
}

AutoUString<UTF8> MakeFileLocationWithWildcard(const UStringRef<UTF8>& text,
                                               FileLocation& location) {
  UnixPlatform::FileLocation unix;
  AutoUString<UTF8> pattern = UnixPlatform::MakeFileLocationWithWildcard(text, unix);
  // The caller's location is assigned after the parsing succeeded, so an exception leaves it
  // unchanged.
  location = FileLocation(unix);
  return pattern;
}

}  // namespace orv::files
