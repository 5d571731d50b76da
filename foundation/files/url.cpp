/*
 * Takes URLs apart, resolves relative ones against a base, and compares them. URLInfo scans a text
 * once and keeps only pointers into it, so that text must outlive the URLInfo. Its accessors cut
 * the parts out between those pointers and throw when an optional part is absent, which is why
 * callers ask the matching Has function first. The operators on URL wrap both sides in URLInfo,
 * and URLBuilder puts new URLs together.
 */
#include "foundation/files/url.h"

#include <cstring>

#include "foundation/base/numbers/numeral.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/url_builder.h"

namespace orv::files {

using namespace orv::base;

namespace {

bool IsUSAsciiBytes(ConstData bytes) {
  for (unsigned char b : bytes) {
    if (b >= 0x80)
      return false;
  }
  return true;
}

ConstData BytesOf(const UStringRef<UTF8>& text) {
  return ConstData(text.begin(), text.begin() + text.SizeInUnits());
}

// Unsigned bytes, a prefix first.
int CompareBytes(ConstData a, ConstData b) {
  std::uint64_t n = a.Length() < b.Length() ? a.Length() : b.Length();
  // memcmp must not get null pointers even for length zero, and an empty range may have them. "ab"
  // against "abc" ties over 2 bytes, then the shorter comes first: -1.
  if (n != 0) {
    int c = std::memcmp(a.begin(), b.begin(), size_t(n));
    if (c != 0)
      return c;
  }
  return a.Length() < b.Length() ? -1 : a.Length() > b.Length() ? 1 : 0;
}

// Absent sorts before present: false against true gives 0 - 1 = -1.
int ComparePresence(bool a, bool b) {
  return int(a) - int(b);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// URL

URL::URL(ConstData ascii) {
  if (!IsUSAsciiBytes(ascii))
    throw URLNonAscii();
  text_ = UStringRef<UTF8>(ascii.begin(), ascii.end());
}

URL& URL::operator=(ConstData ascii) {
  // Checked before the assignment, so a refused text leaves the URL as it was.
  if (!IsUSAsciiBytes(ascii))
    throw URLNonAscii();
  text_ = UStringRef<UTF8>(ascii.begin(), ascii.end());
  return *this;
}

URL& URL::operator=(const UStringRef<UTF8>& text) {
  text_ = text;
  return *this;
}

URL& URL::operator+=(const URL& base) {
  URL resolved = *this + base;
  text_ = std::move(resolved.text_);
  return *this;
}

bool URL::EndsWith(const UStringRef<UTF8>& name) const {
  const unsigned char* b = text_.begin();
  const unsigned char* p = text_.end();
  // Splitting comes before decoding, so a %2F inside the last segment does not count as a
  // separator. The piece reaches to the end of the text; after a final "/" it is empty.
  while (p > b && p[-1] != '/')
    --p;
  AutoUString<UTF8> last = PercentDecodeUTF8(UStringRef<UTF8>(p, text_.end()));
  return CompareBytes(BytesOf(last.Ref()), BytesOf(name)) == 0;
}

URL operator+(const URL& reference, const URL& base) {
  return URLInfo(reference) + URLInfo(base);
}

bool operator==(const URL& a, const URL& b) {
  if (CompareBytes(BytesOf(a.Text()), BytesOf(b.Text())) == 0)
    return true;
  return Compare(URLInfo(a), URLInfo(b)) == 0;
}

bool operator<(const URL& a, const URL& b) {
  if (CompareBytes(BytesOf(a.Text()), BytesOf(b.Text())) == 0)
    return false;
  return Compare(URLInfo(a), URLInfo(b)) < 0;
}

// ---------------------------------------------------------------------------------------
// URLInfo

URLInfo::URLInfo(ConstData ascii) : begin_(ascii.begin()), end_(ascii.end()) {
  if (!IsUSAsciiBytes(ascii))
    throw URLInfoNonAscii();
  Scan();
}

URLInfo::URLInfo(const URL& url) : URLInfo(url.Text()) {}

URLInfo::URLInfo(const UStringRef<UTF8>& text)
    : begin_(text.begin()), end_(text.begin() + text.SizeInUnits()) {
  Scan();
}

void URLInfo::Scan() {
  const unsigned char* bracketOpen = nullptr;
  const unsigned char* bracketClose = nullptr;
  for (const unsigned char* p = begin_; p < end_; ++p) {
    switch (*p) {
      case '#':
        // Everything after the first "#" is fragment data, whatever characters it has.
        fragmentStart_ = p;
        return;
      case '/':
        if (queryStart_ != nullptr)
          break;
        if (p == begin_ || (schemeColon_ != nullptr && p - 1 == schemeColon_)) {
          pathStart_ = p;
        } else if (authorityStart_ == nullptr && pathStart_ != nullptr && p - 1 == pathStart_) {
          authorityStart_ = pathStart_;  // "//" opens the authority
          pathStart_ = nullptr;
        } else if (authorityStart_ != nullptr && pathStart_ == nullptr) {
          pathStart_ = p;
        }
        break;
      case ':':
        if (pathStart_ != nullptr || queryStart_ != nullptr)
          break;
        if (authorityStart_ != nullptr) {
          // Colons inside brackets belong to the address: in "//[::1]:80" only the one after "]"
          // is kept.
          if (bracketOpen == nullptr || bracketClose != nullptr)
            portColon_ = p;
        } else if (schemeColon_ == nullptr) {
          schemeColon_ = p;
        }
        break;
      case '?':
        if (queryStart_ != nullptr)
          break;
        if (schemeColon_ != nullptr && authorityStart_ == nullptr && pathStart_ == nullptr)
          break;  // opaque: "?" is data
        queryStart_ = p;
        break;
      case '@':
        if (authorityStart_ != nullptr && pathStart_ == nullptr && queryStart_ == nullptr) {
          // A colon seen earlier in the authority was part of the user info: for "//u:w@h" the
          // port mark set after "u" is dropped here. A later "@" moves the end on.
          userInfoEnd_ = p;
          portColon_ = nullptr;
        }
        break;
      case '[':
        if (authorityStart_ != nullptr && pathStart_ == nullptr && bracketOpen == nullptr)
          bracketOpen = p;
        break;
      case ']':
        if (bracketOpen != nullptr)
          bracketClose = p;
        break;
      default:
        break;
    }
  }
}

UStringRef<UTF8> URLInfo::Scheme() const {
  if (!HasScheme())
    throw NoSchemeError();
  return UStringRef<UTF8>(begin_, schemeColon_);
}

URLEncodedData URLInfo::SchemeSpecificPart() const {
  if (!HasScheme())
    throw NoSchemeError();
  return URLEncodedData(schemeColon_ + 1, fragmentStart_ != nullptr ? fragmentStart_ : end_);
}

bool URLInfo::IsOpaque() const {
  return HasScheme() && !HasAuthority() && !HasPathStart();
}

const unsigned char* URLInfo::EndOfAuthority() const {
  if (!HasAuthority())
    throw NoAuthorityError();
  // The marks are tried in the order in which the parts follow each other, so the first one
  // present is the nearest: "//h?q#f" ends at "?".
  if (pathStart_ != nullptr)
    return pathStart_;
  if (queryStart_ != nullptr)
    return queryStart_;
  if (fragmentStart_ != nullptr)
    return fragmentStart_;
  return end_;
}

URLEncodedData URLInfo::Authority() const {
  const unsigned char* end = EndOfAuthority();
  return URLEncodedData(authorityStart_ + 2, end);
}

URLEncodedData URLInfo::UserInfo() const {
  if (!HasUserInfo())
    throw NoUserInfoError();
  if (!HasAuthority())
    throw NoAuthorityError();
  return URLEncodedData(authorityStart_ + 2, userInfoEnd_);
}

UStringRef<UTF8> URLInfo::UHost() const {
  if (!HasAuthority())
    throw NoHostError();
  // From "//u@[::1]:80" this takes "[::1]", brackets included.
  const unsigned char* start = userInfoEnd_ != nullptr ? userInfoEnd_ + 1 : authorityStart_ + 2;
  const unsigned char* end = portColon_ != nullptr ? portColon_ : EndOfAuthority();
  return UStringRef<UTF8>(start, end);
}

bool URLInfo::HasBracketedHost() const {
  if (!HasAuthority())
    return false;
  UStringRef<UTF8> host = UHost();
  size_t n = host.SizeInUnits();
  // The length test also keeps n - 1 from wrapping round for an empty host.
  return n >= 2 && host.begin()[0] == '[' && host.begin()[n - 1] == ']';
}

UStringRef<UTF8> URLInfo::UnbracketedHost() const {
  UStringRef<UTF8> host = UHost();
  if (!HasBracketedHost())
    return host;
  return UStringRef<UTF8>(host.begin() + 1, host.begin() + host.SizeInUnits() - 1);
}

bool URLInfo::HasPort() const {
  // A colon with nothing after it, as in "//h:/p", counts as no port. portColon_ is set only
  // inside an authority, so EndOfAuthority does not throw here.
  return portColon_ != nullptr && EndOfAuthority() - portColon_ > 1;
}

unsigned URLInfo::Port() const {
  if (!HasPort())
    throw NoPortError();
  unsigned port = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(portColon_ + 1, EndOfAuthority()), port) !=
      ReadNumeralResult::Success)
    throw InvalidPortNumber();
  return port;
}

bool URLInfo::HasRelativePath() const {
  if (HasAuthority() || HasPathStart())
    return false;
  const unsigned char* start = schemeColon_ != nullptr ? schemeColon_ + 1 : begin_;
  const unsigned char* end = queryStart_ != nullptr      ? queryStart_
                             : fragmentStart_ != nullptr ? fragmentStart_
                                                         : end_;
  // In "a/b?q" the range is "a/b"; in "?q" it is empty, which counts as no path.
  return end > start;
}

bool URLInfo::HasPath() const {
  return HasPathStart() || HasRelativePath();
}

URLPath URLInfo::Path() const {
  if (!HasPath())
    throw NoPathError();
  const unsigned char* start = pathStart_ != nullptr     ? pathStart_
                               : schemeColon_ != nullptr ? schemeColon_ + 1
                                                         : begin_;
  const unsigned char* end = queryStart_ != nullptr      ? queryStart_
                             : fragmentStart_ != nullptr ? fragmentStart_
                                                         : end_;
  return URLPath(start, end);
}

URLEncodedData URLInfo::Query() const {
  if (!HasQuery())
    throw NoQueryError();
  return URLEncodedData(queryStart_ + 1, fragmentStart_ != nullptr ? fragmentStart_ : end_);
}

URLEncodedData URLInfo::Fragment() const {
  if (!HasFragment())
    throw NoFragmentError();
  return URLEncodedData(fragmentStart_ + 1, end_);
}

UStringRef<UTF8> URLInfo::UTextWithoutFragment() const {
  return UStringRef<UTF8>(begin_, fragmentStart_ != nullptr ? fragmentStart_ : end_);
}

// ---------------------------------------------------------------------------------------
// Resolution

URL operator+(const URLInfo& r, const URLInfo& b) {
  URLBuilder result;
  if (r.HasScheme()) {
    result.Scheme(r.Scheme());
    if (r.HasAuthority())
      result.Authority(r.Authority());
    if (r.HasPath())
      result.Path(RemoveDotSegments(r.Path()).Text());
    if (r.HasQuery())
      result.Query(r.Query());
  } else if (r.HasAuthority()) {
    result.Authority(r.Authority());
    if (r.HasPath())
      result.Path(RemoveDotSegments(r.Path()).Text());
    if (r.HasQuery())
      result.Query(r.Query());
    if (b.HasScheme())
      result.Scheme(b.Scheme());
  } else {
    if (r.HasPath()) {
      if (r.HasPathStart())
        result.Path(RemoveDotSegments(r.Path()).Text());
      else
        result.Path(RemoveDotSegments(MergePaths(b, r)).Text());
      if (r.HasQuery())
        result.Query(r.Query());
    } else {
      if (b.HasPath())
        result.Path(b.Path().Text());
      if (r.HasQuery())
        result.Query(r.Query());
      else if (b.HasQuery())
        result.Query(b.Query());
    }
    if (b.HasAuthority())
      result.Authority(b.Authority());
    if (b.HasScheme())
      result.Scheme(b.Scheme());
  }
  if (r.HasFragment())
    result.Fragment(r.Fragment());
  return result.Finish();
}

CopiedURLPath MergePaths(const URLInfo& base, const URLInfo& reference) {
  UStringRef<UTF8> r = reference.Path().Text();
  if (base.HasAuthority() && !base.HasPath()) {
    CopiedUString<UTF8> text(U8("/"));
    text += r;
    return CopiedURLPath(text.Ref());
  }
  if (base.HasPath()) {
    URLPath b = base.Path();
    const unsigned char* p = b.end();
    while (p > b.begin() && p[-1] != '/')
      --p;
    if (p > b.begin()) {
      CopiedUString<UTF8> text(UStringRef<UTF8>(b.begin(), p));
      text += r;
      return CopiedURLPath(text.Ref());
    }
  }
  return CopiedURLPath(r);
}

void RemoveLastURLPathSegment(CopiedUString<UTF8>& output) {
  size_t n = output.SizeInUnits();
  if (n == 0)
    return;
  const unsigned char* b = output.begin();
  // A closing slash belongs to the segment being removed: "/a/b/" and "/a/b" both shrink to "/a".
  if (b[n - 1] == '/')
    --n;
  while (n > 0 && b[n - 1] != '/')
    --n;
  // n is now just after the last remaining "/": that "/" goes as well.
  output.erase(n > 0 ? n - 1 : 0);
}

// The leading slash stays with the component: "/a/b" gives "/a", "a/b" gives "a".
AutoUString<UTF8> FirstURLPathComponent(const UStringRef<UTF8>& path) {
  const unsigned char* p = path.begin();
  const unsigned char* end = p + path.SizeInUnits();
  const unsigned char* q = p;
  if (q < end && *q == '/')
    ++q;
  while (q < end && *q != '/')
    ++q;
  return MakeUString(UStringRef<UTF8>(p, q));
}

// Moves p through the input and copies segments, each with its leading slash if it has one, to
// output; "/../" takes the last one off again. "/a/b/../c/." goes through "/a", "/a/b", "/a",
// "/a/c" and ends as "/a/c/". A surplus ".." at the top finds nothing to remove, so "/../a"
// becomes "/a".
CopiedURLPath RemoveDotSegments(const URLPath& path) {
  const unsigned char* p = path.begin();
  const unsigned char* const end = path.end();
  CopiedUString<UTF8> output;
  auto is = [&](const char* s) {
    size_t n = std::strlen(s);
    return size_t(end - p) == n && std::memcmp(p, s, n) == 0;
  };
  auto begins = [&](const char* s) {
    size_t n = std::strlen(s);
    return size_t(end - p) >= n && std::memcmp(p, s, n) == 0;
  };
  while (p < end) {
    if (begins("../")) {
      p += 3;
    } else if (begins("./")) {
      p += 2;
    } else if (begins("/./")) {
      // Stepping over two of the three characters leaves the second slash to lead the next
      // segment.
      p += 2;
    } else if (is("/.")) {
      output += U8("/");
      break;
    } else if (begins("/../")) {
      p += 3;
      RemoveLastURLPathSegment(output);
    } else if (is("/..")) {
      RemoveLastURLPathSegment(output);
      output += U8("/");
      break;
    } else if (is("..") || is(".")) {
      break;
    } else {
      const unsigned char* q = p;
      if (*q == '/')
        ++q;
      while (q < end && *q != '/')
        ++q;
      output += UStringRef<UTF8>(p, q);
      p = q;
    }
  }
  return CopiedURLPath(output.Ref());
}

// ---------------------------------------------------------------------------------------
// Comparison: the fields in the order operator== examines them, each ordered so that
// equality of all of them is exactly operator==.

int Compare(const URLInfo& a, const URLInfo& b) {
  // A nonzero result ends the comparison. Once presence is equal, asking a alone is enough for
  // both sides.
  if (int c = ComparePresence(a.HasScheme(), b.HasScheme()))
    return c;
  if (a.HasScheme()) {
    // Schemes are compared byte by byte, so "HTTP" and "http" differ.
    if (int c = CompareBytes(BytesOf(a.Scheme()), BytesOf(b.Scheme())))
      return c;
  }
  if (int c = ComparePresence(a.IsOpaque(), b.IsOpaque()))
    return c;
  if (a.IsOpaque())
    return Compare(a.SchemeSpecificPart(), b.SchemeSpecificPart());
  if (int c = ComparePresence(a.HasAuthority(), b.HasAuthority()))
    return c;
  if (a.HasAuthority()) {
    if (int c = Compare(a.Authority(), b.Authority()))
      return c;
  }
  if (int c = ComparePresence(a.HasPath(), b.HasPath()))
    return c;
  if (a.HasPath()) {
    if (int c = Compare(a.Path(), b.Path()))
      return c;
  }
  if (int c = ComparePresence(a.HasQuery(), b.HasQuery()))
    return c;
  if (a.HasQuery()) {
    if (int c = Compare(a.Query(), b.Query()))
      return c;
  }
  if (int c = ComparePresence(a.HasFragment(), b.HasFragment()))
    return c;
  if (a.HasFragment())
    return Compare(a.Fragment(), b.Fragment());
  return 0;
}

bool operator==(const URLInfo& a, const URLInfo& b) {
  return Compare(a, b) == 0;
}

// ---------------------------------------------------------------------------------------
// Helpers

URL MakeRelativeURLFromFileName(const UStringRef<UTF8>& name) {
  URLBuilder builder;
  builder.Path().Add(name).End();
  return builder.Finish();
}

URL MakeRelativeURLFromDirectoryName(const UStringRef<UTF8>& name) {
  URLBuilder builder;
  // The empty component ends the path with "/", so a later merge keeps the folder's name instead
  // of replacing it.
  builder.Path().Add(name).Add(U8("")).End();
  return builder.Finish();
}

URL AddFileName(const URL& base, const UStringRef<UTF8>& name) {
  return AddFileName(URLInfo(base), name);
}

URL AddFileName(const URLInfo& base, const UStringRef<UTF8>& name) {
  URL relative = MakeRelativeURLFromFileName(name);
  return URLInfo(relative) + base;
}

URL AddDirectoryName(const URL& base, const UStringRef<UTF8>& name) {
  return AddDirectoryName(URLInfo(base), name);
}

URL AddDirectoryName(const URLInfo& base, const UStringRef<UTF8>& name) {
  URL relative = MakeRelativeURLFromDirectoryName(name);
  return URLInfo(relative) + base;
}

URL MakeURLHttpsIfRequested(const URL& url, bool https) {
  if (!https)
    return url;
  // Sets https whatever the scheme was; without the request the URL comes back as it is, even when
  // it is already https.
  return URLBuilder(url).Scheme("https").Finish();
}

URL MakeURLHttp(const URL& url) {
  return URLBuilder(url).Scheme("http").Finish();
}

}  // namespace orv::files
