/*
 * Takes a URL apart into optional stored parts and renders those parts back into URL text. The
 * setters encode or copy what they are given, and nothing is joined or normalised until Finish, so
 * parts can be set in any order and replaced freely. Path and query builders work on their own
 * copy of the text, and their changes reach the owning builder only when End hands the result
 * back. The re-encoding functions at the end use the same machinery: parse, rebuild the path
 * segment by segment, then Finish.
 */
#include "foundation/files/url_builder.h"

#include <cassert>

#include "foundation/base/numbers/numeral.h"
#include "foundation/files/percent_coding.h"

namespace orv::files {

using namespace orv::base;
using namespace orv::charsets;

namespace {

ConstData BytesOf(const UStringRef<UTF8>& text) {
  return ConstData(text.begin(), text.begin() + text.SizeInUnits());
}

// The delimiters that plain text must never add to a URL it is put into.
ByteSet WithoutInjectedDelimiters(ByteSet set) {
  set.Remove('&');
  set.Remove('?');
  set.Remove('#');
  set.Remove('@');
  return set;
}

// An IPv6 literal needs its colons as they are, but outside brackets a colon would start the port,
// so ":" is let through only for the bracketed form.
ByteSet HostSet(bool bracketed) {
  ByteSet set = WithoutInjectedDelimiters(URLEncoder::Regname());
  // Internationalised names travel as their UTF-8 bytes, as they always have.
  for (unsigned b = 0x80; b <= 0xFF; ++b)
    set.Add(static_cast<unsigned char>(b));
  if (bracketed)
    set.Add(':');
  return set;
}

CopiedUString<UTF8> Text(const UStringRef<UTF8>& text) {
  return CopiedUString<UTF8>(text);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// URLBuilder

const ByteSet& URLBuilder::UserInfoTextSet() {
  // Built once on first use; the returned reference stays valid for the rest of the run.
  static const ByteSet set = WithoutInjectedDelimiters(URLEncoder::UserInfo());
  return set;
}

const ByteSet& URLBuilder::HostTextSet() {
  static const ByteSet set = HostSet(false);
  return set;
}

const ByteSet& URLBuilder::QueryTextSet() {
  static const ByteSet set = WithoutInjectedDelimiters(URLEncoder::Query());
  return set;
}

const ByteSet& URLBuilder::FragmentTextSet() {
  static const ByteSet set = WithoutInjectedDelimiters(URLEncoder::Fragment());
  return set;
}

URLBuilder::URLBuilder(const URL& url) {
  Init(URLInfo(url));
}

URLBuilder::URLBuilder(const URLInfo& info) {
  Init(info);
}

// Runs from the constructors only, so each part not set here stays null. The user info, query and
// fragment go in as URLEncodedData and are stored verbatim. The host goes through the text setter,
// which keeps "%", so its existing escapes are not escaped twice.
void URLBuilder::Init(const URLInfo& info) {
  if (info.HasScheme())
    Scheme(info.Scheme());
  // An opaque URL is kept as one piece: its "?" is data, so no path or query may be split off. The
  // fragment is read for both kinds.
  if (info.IsOpaque()) {
    OpaquePart(info.SchemeSpecificPart());
  } else {
    if (info.HasUserInfo())
      UserInfo(info.UserInfo());
    if (info.HasAuthority())
      Host(info.UHost());
    if (info.HasPort())
      Port(info.Port());
    if (info.HasPath())
      Path(info.Path().Text());
    if (info.HasQuery())
      Query(info.Query());
  }
  if (info.HasFragment())
    Fragment(info.Fragment());
}

URLBuilder& URLBuilder::Scheme(const UStringRef<UTF8>& scheme) {
  scheme_ = NullOr<CopiedUString<UTF8>>(Text(scheme));
  return *this;
}

URLBuilder& URLBuilder::Scheme(const char* scheme) {
  return Scheme(EncodingCast<UStringRef<UTF8>>(scheme));
}

URLBuilder& URLBuilder::RemoveScheme() {
  scheme_.Reset();
  return *this;
}

// While an opaque part is set, Finish writes it in place of the host, path and query, which stay
// stored but unseen until RemoveOpaquePart.
URLBuilder& URLBuilder::OpaquePart(const URLEncodedData& part) {
  opaque_ = NullOr<CopiedUString<UTF8>>(Text(part.Text()));
  return *this;
}

URLBuilder& URLBuilder::RemoveOpaquePart() {
  opaque_.Reset();
  return *this;
}

// For user:pw@relay:52311 the "@" is found first and the port colon is searched only after it, so
// the colon in user:pw is not taken for the port's. The parts are cleared up front so that a
// shorter authority leaves no user info or port from an earlier one.
URLBuilder& URLBuilder::Authority(const URLEncodedData& authority) {
  RemoveAuthority();
  const unsigned char* p = authority.begin();
  const unsigned char* const end = authority.end();
  const unsigned char* at = p;
  while (at < end && *at != '@')
    ++at;
  const unsigned char* hostStart = p;
  if (at < end) {
    URLEncodedData userInfo = URLEncodedData::FromAsciiBytes(ConstData(p, at));
    UserInfo(userInfo);
    hostStart = at + 1;
  }
  const unsigned char* search = hostStart;
  // In [::1]:80 the search for the port colon starts after "]", giving host [::1] and port 80.
  // Starting at the bracket would cut the host at the first colon of the address.
  if (end - hostStart >= 2 && *hostStart == '[') {
    const unsigned char* close = hostStart + 1;
    while (close < end && *close != ']')
      ++close;
    search = close < end ? close + 1 : hostStart + 1;
  }
  const unsigned char* colon = search;
  while (colon < end && *colon != ':')
    ++colon;
  Host(UStringRef<UTF8>(hostStart, colon));
  if (colon < end) {
    unsigned port = 0;
    if (TryReadAsciiDecimalNumeral(ConstData(colon + 1, end), port) == ReadNumeralResult::Success)
      Port(port);
  }
  return *this;
}

URLBuilder& URLBuilder::RemoveAuthority() {
  userInfo_.Reset();
  host_.Reset();
  port_.Reset();
  return *this;
}

URLBuilder& URLBuilder::UserInfo(const UStringRef<UTF8>& text) {
  userInfo_ = NullOr<CopiedUString<UTF8>>(
      CopiedUString<UTF8>(PercentEncodeUTF8(text, UserInfoTextSet()).Ref()));
  return *this;
}

URLBuilder& URLBuilder::UserInfo(const URLEncodedData& encoded) {
  userInfo_ = NullOr<CopiedUString<UTF8>>(Text(encoded.Text()));
  return *this;
}

URLBuilder& URLBuilder::RemoveUserInfo() {
  userInfo_.Reset();
  return *this;
}

// "[::1]" keeps its brackets and only the inside is encoded, "::1" becomes "[::1]", and "relay" is
// encoded with HostTextSet. Empty text is stored as an empty host, not as an absent one, so Finish
// still writes "//".
URLBuilder& URLBuilder::Host(const UStringRef<UTF8>& text) {
  static const ByteSet bracketedSet = HostSet(true);
  const unsigned char* b = text.begin();
  size_t n = text.SizeInUnits();
  CopiedUString<UTF8> host;
  if (n >= 2 && b[0] == '[' && b[n - 1] == ']') {
    host = U8("[");
    host += PercentEncodeUTF8(UStringRef<UTF8>(b + 1, b + n - 1), bracketedSet).Ref();
    host += U8("]");
  } else if (n > 0 && b[0] != '[' && text.Contains(U8(":"))) {
    // A bare IPv6 literal gets its brackets.
    host = U8("[");
    host += PercentEncodeUTF8(text, bracketedSet).Ref();
    host += U8("]");
  } else {
    host = PercentEncodeUTF8(text, HostTextSet()).Ref();
  }
  host_ = NullOr<CopiedUString<UTF8>>(std::move(host));
  return *this;
}

// The user info and port stay stored, but Finish leaves them out until a host is set again.
URLBuilder& URLBuilder::RemoveHost() {
  host_.Reset();
  return *this;
}

URLBuilder& URLBuilder::Port(unsigned port) {
  port_ = NullOr<unsigned>(port);
  return *this;
}

URLBuilder& URLBuilder::RemovePort() {
  port_.Reset();
  return *this;
}

// The builder starts from a copy of the current path. A later change here does not reach it, and
// its End replaces whatever path is set by then.
URLPathBuilder URLBuilder::Path() {
  if (path_.IsNull())
    return URLPathBuilder(*this);
  return URLPathBuilder(*this, URLPath(path_->Ref()));
}

URLBuilder& URLBuilder::Path(const char* encoded) {
  UStringRef<UTF8> text = EncodingCast<UStringRef<UTF8>>(encoded);
  // All bytes are checked before anything is stored, so a throw leaves the old path in place.
  for (unsigned char c : BytesOf(text)) {
    if (c >= 0x80)
      throw URLPathNonAscii();
  }
  return Path(text);
}

URLBuilder& URLBuilder::Path(const UStringRef<UTF8>& encoded) {
  path_ = NullOr<CopiedUString<UTF8>>(Text(encoded));
  return *this;
}

URLBuilder& URLBuilder::RemovePath() {
  path_.Reset();
  return *this;
}

// With a current query of a=1, adding b=2 and calling End gives a=1&b=2. Call RemoveQuery first,
// or Reset on the query builder, to start afresh.
URLQueryBuilder URLBuilder::Query() {
  if (query_.IsNull())
    return URLQueryBuilder(*this);
  return URLQueryBuilder(*this, URLEncodedData(query_->Ref()));
}

URLBuilder& URLBuilder::Query(const UStringRef<UTF8>& text) {
  query_ = NullOr<CopiedUString<UTF8>>(
      CopiedUString<UTF8>(PercentEncodeUTF8(text, QueryTextSet()).Ref()));
  return *this;
}

URLBuilder& URLBuilder::Query(const URLEncodedData& encoded) {
  query_ = NullOr<CopiedUString<UTF8>>(Text(encoded.Text()));
  return *this;
}

URLBuilder& URLBuilder::RemoveQuery() {
  query_.Reset();
  return *this;
}

URLBuilder& URLBuilder::Fragment(const UStringRef<UTF8>& text) {
  fragment_ = NullOr<CopiedUString<UTF8>>(
      CopiedUString<UTF8>(PercentEncodeUTF8(text, FragmentTextSet()).Ref()));
  return *this;
}

URLBuilder& URLBuilder::Fragment(const URLEncodedData& encoded) {
  fragment_ = NullOr<CopiedUString<UTF8>>(Text(encoded.Text()));
  return *this;
}

URLBuilder& URLBuilder::RemoveFragment() {
  fragment_.Reset();
  return *this;
}

URLBuilder& URLBuilder::Reset() {
  scheme_.Reset();
  opaque_.Reset();
  userInfo_.Reset();
  host_.Reset();
  port_.Reset();
  path_.Reset();
  query_.Reset();
  fragment_.Reset();
  return *this;
}

// Without a scheme in front, a:b/c would be read as scheme "a". Encoding the first segment gives
// a%3Ab/c. Later segments are copied as they are, since a colon after the first "/" cannot end a
// scheme.
AutoUString<UTF8> URLBuilder::EncodeColonInFirstComponent(const URLPath& path) {
  const unsigned char* p = path.begin();
  const unsigned char* end = path.end();
  const unsigned char* slash = p;
  bool colon = false;
  for (; slash < end && *slash != '/'; ++slash)
    colon = colon || *slash == ':';
  if (!colon)
    return MakeUString(path.Text());
  AutoUString<UTF8> out = PercentEncodeUTF8(UStringRef<UTF8>(p, slash), URLEncoder::SegmentNc());
  out += UStringRef<UTF8>(slash, end);
  return out;
}

namespace {

// A path taken from an opaque URL keeps "?" and "#" as data; in a hierarchical URL they
// would start a query or a fragment, so they are written escaped.
void AppendPathText(CopiedUString<UTF8>& text, UStringRef<UTF8> path) {
  const unsigned char* p = path.begin();
  const unsigned char* const end = p + path.SizeInUnits();
  // Start of the stretch not yet copied. It is flushed before each escape and once more after the
  // loop, so a?b#c becomes a%3Fb%23c.
  const unsigned char* run = p;
  for (; p < end; ++p) {
    if (*p != '?' && *p != '#')
      continue;
    text += UStringRef<UTF8>(run, p);
    text += *p == '?' ? U8("%3F") : U8("%23");
    run = p + 1;
  }
  text += UStringRef<UTF8>(run, end);
}

}  // namespace

// Presence is decided by null, not by length: an empty host still writes "//" and an empty
// fragment still writes "#". The query is the exception and needs at least one byte.
URL URLBuilder::Finish() const {
  CopiedUString<UTF8> text;
  if (!scheme_.IsNull()) {
    text += scheme_->Ref();
    text += U8(":");
  }
  if (!opaque_.IsNull()) {
    text += opaque_->Ref();
  } else {
    if (!host_.IsNull()) {
      text += U8("//");
      if (!userInfo_.IsNull()) {
        text += userInfo_->Ref();
        text += U8("@");
      }
      text += host_->Ref();
      if (!port_.IsNull()) {
        text += U8(":");
        std::string digits = std::to_string(*port_);
        const unsigned char* d = reinterpret_cast<const unsigned char*>(digits.data());
        text += UStringRef<UTF8>(d, d + digits.size());
      }
    }
    if (!path_.IsNull()) {
      UStringRef<UTF8> path = path_->Ref();
      const unsigned char* p = path.begin();
      const unsigned char* end = p + path.SizeInUnits();
      CopiedUString<UTF8> written;
      // One leading "/" is taken off and one put on, so a/../b and /a/../b both become /b under a
      // host. An empty path becomes "/", while a null path writes nothing.
      if (!host_.IsNull()) {
        CopiedUString<UTF8> absolute(U8("/"));
        absolute += UStringRef<UTF8>(p < end && *p == '/' ? p + 1 : p, end);
        written += RemoveDotSegments(URLPath(absolute.Ref())).Text();
      } else if (end - p >= 2 && p[0] == '/' && p[1] == '/') {
        // Without a host, "//" after the scheme would open an authority and make a host of
        // the first segment; "/." in front keeps it a path, and dot removal takes it away.
        written += U8("/.");
        // A scheme in front, or a leading "/", already keeps a colon in the path from being read
        // as the scheme's, so only the remaining case needs the colon escaped.
        written += path;
      } else if (!scheme_.IsNull() || (p < end && *p == '/')) {
        written += path;
      } else {
        written += EncodeColonInFirstComponent(URLPath(path)).Ref();
      }
      // With a scheme, no host and no leading "/" the result reads back as opaque, where
      // "?" is data again.
      const bool opaque = !scheme_.IsNull() && host_.IsNull() &&
                          (written.Ref().SizeInUnits() == 0 || *written.Ref().begin() != '/');
      if (opaque)
        text += written.Ref();
      else
        AppendPathText(text, written.Ref());
    }
    if (!query_.IsNull() && query_->SizeInUnits() != 0) {
      text += U8("?");
      text += query_->Ref();
    }
  }
  if (!fragment_.IsNull()) {
    text += U8("#");
    text += fragment_->Ref();
  }
  // The UStringRef constructor takes the text unchecked, so a host holding raw UTF-8 bytes does
  // not raise URLNonAscii here.
  return URL(text.Ref());
}

// ---------------------------------------------------------------------------------------
// URLPathBuilder

URLPathBuilder& URLPathBuilder::Reset() {
  text_ = CopiedUString<UTF8>();
  return *this;
}

URLPathBuilder& URLPathBuilder::Absolute() {
  if (text_.SizeInUnits() == 0 || text_.begin()[0] != '/') {
    CopiedUString<UTF8> text(U8("/"));
    text += text_.Ref();
    text_ = std::move(text);
  }
  return *this;
}

// Takes off a single "/": //a becomes /a.
URLPathBuilder& URLPathBuilder::Relative() {
  if (text_.SizeInUnits() != 0 && text_.begin()[0] == '/')
    text_.erase(0, 1);
  return *this;
}

// Empty text gets no "/", so a path built from nothing stays relative unless Absolute is called.
// Text ending in "/" is used as it stands: dir/ and x give dir/x.
URLPathBuilder& URLPathBuilder::StartPathComponent() {
  size_t n = text_.SizeInUnits();
  if (n != 0 && text_.begin()[n - 1] != '/')
    text_ += U8("/");
  return *this;
}

// A "/" inside the segment is escaped as %2F, so one call cannot add two segments. Adding an empty
// segment after "a" leaves "a/".
URLPathBuilder& URLPathBuilder::Add(const UStringRef<UTF8>& segment) {
  StartPathComponent();
  text_ += PercentEncodeUTF8(segment, URLEncoder::PChar()).Ref();
  return *this;
}

URLPathBuilder& URLPathBuilder::Add(const UStringRef<UTF8>& segment,
                                    const UStringRef<UTF8>& parameters) {
  StartPathComponent();
  text_ += PercentEncodeUTF8(segment, URLEncoder::PChar()).Ref();
  text_ += U8(";");
  text_ += PercentEncodeUTF8(parameters, URLEncoder::PChar()).Ref();
  return *this;
}

// After StartPathComponent the text is empty or ends in "/", so the added path's own leading "/"
// is dropped unless the text is empty. "a" plus /b/c gives a/b/c, and empty text plus /b stays
// absolute.
URLPathBuilder& URLPathBuilder::Add(const URLPath& path) {
  StartPathComponent();
  text_ += text_.SizeInUnits() != 0 ? path.RelativePart() : path.Text();
  return *this;
}

// The builder must have been made from a URLBuilder. The text is copied into the owner, so this
// builder can go on adding and End again.
URLBuilder& URLPathBuilder::End() {
  assert(owner_ != nullptr && "End of a path builder that belongs to no URLBuilder");
  owner_->Path(Result().Text());
  return *owner_;
}

// ---------------------------------------------------------------------------------------
// URLQueryBuilder

ByteSet URLQueryBuilder::MakeByteSet() {
  ByteSet set = URLEncoder::Query();
  for (unsigned char c : {'?', '&', '=', ';', '+'})
    set.Remove(c);
  set.Add(' ');
  return set;
}

URLQueryBuilder& URLQueryBuilder::Reset() {
  text_ = CopiedUString<UTF8>();
  return *this;
}

URLQueryBuilder& URLQueryBuilder::StartQueryElement() {
  if (text_.SizeInUnits() != 0)
    text_ += U8("&");
  return *this;
}

// Encoding comes first: a space turned into "+" beforehand would itself be escaped. "a b+c" gives
// a+b%2Bc. One byte replaces one byte, so the change is made in place.
URLEncodedString URLQueryBuilder::Encode(const UStringRef<UTF8>& text) const {
  AutoUString<UTF8> encoded = PercentEncodeUTF8(text, set_);
  for (unsigned char* p = encoded.begin(); p < encoded.end(); ++p) {
    if (*p == ' ')
      *p = '+';
  }
  return URLEncodedString(std::move(encoded));
}

URLQueryBuilder& URLQueryBuilder::Add(const URLEncodedData& element) {
  StartQueryElement();
  text_ += element.Text();
  return *this;
}

// The "=" is written even when the value is empty, giving name= with nothing after it.
URLQueryBuilder& URLQueryBuilder::Add(const URLEncodedData& name, const URLEncodedData& value) {
  StartQueryElement();
  text_ += name.Text();
  text_ += U8("=");
  text_ += value.Text();
  return *this;
}

URLBuilder& URLQueryBuilder::End() {
  assert(owner_ != nullptr && "End of a query builder that belongs to no URLBuilder");
  // Result is URLEncodedData, which picks the setter that stores it verbatim. The plain text
  // setter would turn each joining "&" into %26 and merge the pairs.
  owner_->Query(Result());
  return *owner_;
}

// ---------------------------------------------------------------------------------------
// Path re-encoding

namespace {

// Rebuilds the path from its segments, passing each one through encode, and carries the other
// parts over by way of the builder. Add applies the PChar encoding to what encode returns, so that
// output should hold only bytes PChar leaves alone.
template <class Encode>
URL ReencodePath(const URL& url, Encode encode) {
  URLInfo info(url);
  if (!info.HasPath())
    return url;
  URLPath path = info.Path();
  URLBuilder builder(info);
  builder.RemovePath();
  URLPathBuilder segments(builder);
  // Without a host nothing else makes the path absolute again.
  if (path.IsAbsolute())
    segments.Absolute();
  for (URLPathLoop loop(path, AtStart()); !loop.AtEnd(); ++loop) {
    // The path is split before decoding, so an escaped slash stays inside its segment: a%2Fb
    // decodes to a/b and is encoded back to a%2Fb. Decoding first also keeps existing escapes from
    // being escaped again.
    AutoUString<UTF8> decoded = URLEncodedData(loop.Current().Text()).DecodedUText();
    AutoUString<UTF8> encoded = encode(decoded.Ref());
    segments.Add(encoded.Ref());
  }
  segments.End();
  return builder.Finish();
}

}  // namespace

// Escapes that were not needed disappear and reserved characters gain one: %7E becomes ~, and "="
// becomes %3D.
URL PercentEncodeURL(const URL& url) {
  return ReencodePath(url, [](const UStringRef<UTF8>& segment) {
    return PercentEncodeUTF8(segment, URLEncoder::Unreserved());
  });
}

URL PercentEncodeURLWithEncoding(const URL& url, const IANANamedTextEncoding& encoding) {
  return ReencodePath(url, [&encoding](const UStringRef<UTF8>& segment) {
    // The segment arrives decoded once already, so this is the second pass: %2541 arrives as %41
    // and becomes "A" before it is encoded.
    AutoUString<UTF8> twice = PercentDecodeUTF8(segment);
    return PercentEncodeToUTF8WithEncoding(twice.Ref(), encoding, URLEncoder::Unreserved(),
                                           CharacterSet::StopOnInvalidCharacter);
  });
}

}  // namespace orv::files
