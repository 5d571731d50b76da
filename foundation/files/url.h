#pragma once

// URLs: every relay, site, download, peer and file URL the agent handles.
//
//   URL       the URL as its UTF-8 text, exactly as given. Text from bytes must be US-ASCII
//             (URLNonAscii otherwise); text given as UStringRef<UTF8> is taken unchecked.
//   URLInfo   a one-pass parser that finds the components of a text without copying it. It
//             views the text, which must outlive it and stay unchanged. Parsing never fails;
//             asking for a component that is absent throws (the table below).
//
// Components come back still encoded: the scheme and host as UStringRef<UTF8>, the
// authority, user info, query, fragment and scheme-specific part as URLEncodedData, the path
// as URLPath. Nothing is decoded or lower-cased.
//
//   http://user:pw@relay:52311/cgi-bin/x.exe?a=1#top
//   scheme http; authority user:pw@relay:52311; user info user:pw; host relay; port 52311;
//   path /cgi-bin/x.exe; query a=1; fragment top
//
// The scan is positional and lenient: the scheme is whatever precedes the first ":" before
// any path start (so ./a:b has the scheme ./a); an opaque URL (a scheme, no "//", no leading
// "/") takes "?" as data (mailto:a@b?c has the path a@b?c); colons inside "[...]" of the
// authority are not port colons; the user info ends at the last "@" of the authority.
//
// Resolution (operator+, reference first, base second) follows RFC 3986 section 5.2 and is
// rendered by URLBuilder, which differs from the RFC in these ways: an empty query is dropped
// (an empty fragment is kept); a result with a host has its path made absolute and dot
// segments removed; an empty segment before ".." is removed with it (/a//../b is /b); a base
// without authority and path merges to the reference's path alone. A result without a host
// whose path begins "//" is written with "/." in front (http:a/..//x gives http:/.//x, not
// a URL of the host x), so it names no host and resolves again to itself. Against an
// opaque base (s:x/y) a reference's query is written after the opaque path, where "?" is
// data: read back, it belongs to the path. A "?" or "#" that an opaque path held as data is
// written escaped (%3F, %23) once the result is hierarchical, so it never starts a query or
// a fragment there.
//
// Equality compares components: schemes byte for byte (case matters), the encoded parts
// escape-aware (%7E equals ~ and %7e), paths component by component. operator< is a strict
// weak order that agrees with operator==: it orders by the same components in the same way,
// so equal URLs are never less than each other and URLs can key sorted containers.
//
// Failures (all derived from InvalidURLInfoUse, with fixed messages "URLInfo: Attempt to use
// missing Scheme." and so on): NoSchemeError, NoAuthorityError, NoUserInfoError, NoHostError,
// NoPortError, InvalidPortNumber, NoPathError, NoQueryError, NoFragmentError. URLInfoNonAscii
// and URLNonAscii from the byte constructors. Resolution against or of a URL whose user info
// holds a byte above 0x7F raises URLEncodedDataNonAscii (the builder cannot rebuild it).
// Failed calls change nothing.
//
// Plain values without locks; a URLInfo may be read by any thread while its text lives.
//
// Example:
//   URL base(U8("http://relay:52311/dir/list.txt"));
//   URLInfo info(base);
//   info.UHost();                                       // "relay"
//   info.Port();                                        // 52311
//   URL(U8("../x?y")) + base;                           // http://relay:52311/x?y
//   AddFileName(base, U8("a b"));                       // http://relay:52311/dir/a%20b
//   URL(U8("http://h/a%7Eb")) == URL(U8("http://h/a~b"));   // true

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/url_encoded_data.h"
#include "foundation/files/url_path.h"

namespace orv::files {

class InvalidURLInfoUse : public base::ExceptionPL {
 public:
  using base::ExceptionPL::ExceptionPL;
};
class NoSchemeError : public InvalidURLInfoUse {
 public:
  NoSchemeError() : InvalidURLInfoUse(base::U8("URLInfo: Attempt to use missing Scheme.")) {}
};
class NoAuthorityError : public InvalidURLInfoUse {
 public:
  NoAuthorityError() : InvalidURLInfoUse(base::U8("URLInfo: Attempt to use missing Authority.")) {}
};
class NoUserInfoError : public InvalidURLInfoUse {
 public:
  NoUserInfoError() : InvalidURLInfoUse(base::U8("URLInfo: Attempt to use missing UserInfo.")) {}
};
class NoHostError : public InvalidURLInfoUse {
 public:
  NoHostError() : InvalidURLInfoUse(base::U8("URLInfo: Attempt to use missing Host.")) {}
};
class NoPortError : public InvalidURLInfoUse {
 public:
  NoPortError() : InvalidURLInfoUse(base::U8("URLInfo: Attempt to use missing Port.")) {}
};
class InvalidPortNumber : public InvalidURLInfoUse {
 public:
  InvalidPortNumber() : InvalidURLInfoUse(base::U8("URLInfo: Invalid port number.")) {}
};
class NoPathError : public InvalidURLInfoUse {
 public:
  NoPathError() : InvalidURLInfoUse(base::U8("URLInfo: Attempt to use missing Path.")) {}
};
class NoQueryError : public InvalidURLInfoUse {
 public:
  NoQueryError() : InvalidURLInfoUse(base::U8("URLInfo: Attempt to use missing Query.")) {}
};
class NoFragmentError : public InvalidURLInfoUse {
 public:
  NoFragmentError() : InvalidURLInfoUse(base::U8("URLInfo: Attempt to use missing Fragment.")) {}
};
class URLInfoNonAscii : public base::DebuggableException {};
class URLNonAscii : public base::DebuggableException {};

class URLInfo;

class URL {
 public:
  URL() = default;
  // US-ASCII only, else URLNonAscii (the URL is unchanged).
  explicit URL(base::ConstData ascii);
  explicit URL(const base::UStringRef<base::UTF8>& text) : text_(text) {}
  URL& operator=(base::ConstData ascii);
  URL& operator=(const base::UStringRef<base::UTF8>& text);

  base::UStringRef<base::UTF8> Text() const { return text_.Ref(); }
  bool IsEmpty() const { return text_.SizeInUnits() == 0; }
  // The whole text as a path.
  operator URLPath() const { return URLPath(text_.Ref()); }

  // This URL becomes itself (the reference) resolved against base.
  URL& operator+=(const URL& base);
  // The text after the last "/" of the whole text, percent-decoded, equals name.
  bool EndsWith(const base::UStringRef<base::UTF8>& name) const;

 private:
  base::CopiedUString<base::UTF8> text_;
};

// Reference resolved against base.
URL operator+(const URL& reference, const URL& base);
bool operator==(const URL& a, const URL& b);
inline bool operator!=(const URL& a, const URL& b) {
  return !(a == b);
}
// False for URLs equal by operator==; a strict weak order (see above).
bool operator<(const URL& a, const URL& b);

class URLInfo {
 public:
  // Every byte must be US-ASCII, else URLInfoNonAscii.
  explicit URLInfo(base::ConstData ascii);
  explicit URLInfo(const URL& url);
  explicit URLInfo(const base::UStringRef<base::UTF8>& text);

  // Presence of the delimiters found by the scan.
  bool HasScheme() const { return schemeColon_ != nullptr; }
  bool HasAuthority() const { return authorityStart_ != nullptr; }
  bool HasUserInfo() const { return userInfoEnd_ != nullptr; }
  bool HasQuery() const { return queryStart_ != nullptr; }
  bool HasFragment() const { return fragmentStart_ != nullptr; }
  bool HasPathStart() const { return pathStart_ != nullptr; }

  base::UStringRef<base::UTF8> Text() const { return base::UStringRef<base::UTF8>(begin_, end_); }

  base::UStringRef<base::UTF8> Scheme() const;
  URLEncodedData SchemeSpecificPart() const;
  bool IsOpaque() const;
  const unsigned char* EndOfAuthority() const;
  URLEncodedData Authority() const;
  URLEncodedData UserInfo() const;
  base::UStringRef<base::UTF8> UHost() const;
  bool HasBracketedHost() const;
  base::UStringRef<base::UTF8> UnbracketedHost() const;
  bool HasPort() const;
  // Any 32-bit value: not limited to 65535.
  unsigned Port() const;
  bool HasRelativePath() const;
  bool HasPath() const;
  URLPath Path() const;
  URLEncodedData Query() const;
  URLEncodedData Fragment() const;
  base::UStringRef<base::UTF8> UTextWithoutFragment() const;

 private:
  void Scan();

  const unsigned char* begin_;
  const unsigned char* end_;
  const unsigned char* schemeColon_ = nullptr;
  const unsigned char* authorityStart_ = nullptr;
  const unsigned char* userInfoEnd_ = nullptr;
  const unsigned char* portColon_ = nullptr;
  const unsigned char* pathStart_ = nullptr;
  const unsigned char* queryStart_ = nullptr;
  const unsigned char* fragmentStart_ = nullptr;
};

// Reference resolved against base (RFC 3986 section 5.2.2, with the differences above).
URL operator+(const URLInfo& reference, const URLInfo& base);
// Negative, zero or positive over the components compared by operator==.
int Compare(const URLInfo& a, const URLInfo& b);
bool operator==(const URLInfo& a, const URLInfo& b);
inline bool operator!=(const URLInfo& a, const URLInfo& b) {
  return !(a == b);
}

// RFC 3986 section 5.2.3.
CopiedURLPath MergePaths(const URLInfo& base, const URLInfo& reference);
// RFC 3986 section 5.2.4 (an empty segment before ".." goes with it).
CopiedURLPath RemoveDotSegments(const URLPath& path);
// Drops one trailing "/", then everything from the last "/" (all of it when there is none).
void RemoveLastURLPathSegment(base::CopiedUString<base::UTF8>& output);
// One leading "/" if there is one, then everything up to the next "/".
base::AutoUString<base::UTF8> FirstURLPathComponent(const base::UStringRef<base::UTF8>& path);

// A URL whose only component is a relative path of the one segment (encoded with PChar).
URL MakeRelativeURLFromFileName(const base::UStringRef<base::UTF8>& name);
// The same, with a trailing "/".
URL MakeRelativeURLFromDirectoryName(const base::UStringRef<base::UTF8>& name);
URL AddFileName(const URL& base, const base::UStringRef<base::UTF8>& name);
URL AddFileName(const URLInfo& base, const base::UStringRef<base::UTF8>& name);
URL AddDirectoryName(const URL& base, const base::UStringRef<base::UTF8>& name);
URL AddDirectoryName(const URLInfo& base, const base::UStringRef<base::UTF8>& name);
// A copy, or with https true the URL rebuilt with the scheme "https".
URL MakeURLHttpsIfRequested(const URL& url, bool https);
URL MakeURLHttp(const URL& url);

}  // namespace orv::files
