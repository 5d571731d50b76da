#pragma once

// Building URLs from their parts.
//
//   URLBuilder        eight optional parts (scheme, opaque part, user info, host, port, path,
//                     query, fragment); Finish renders them as a URL. Every setter returns the
//                     builder, so calls chain.
//   URLPathBuilder    appends path segments, each percent-encoded with the PChar profile.
//   URLQueryBuilder   appends name=value pairs joined by "&", form-encoding style: Encode
//                     escapes ? & = ; + and turns a space into "+".
//
// Text versus encoded setters: a setter taking UStringRef<UTF8> (UserInfo, Host, Query,
// Fragment) is given plain text and encodes it, so that outside text can never add a
// delimiter of its own: "&", "?", "#" and "@" always come out as escapes, and so does "/"
// in the user info and host. "%" is kept, so text that already holds escapes keeps them.
// A setter taking URLEncodedData, and Path with text, take the text as already encoded and
// do not check it. The scheme is stored as given.
//
// Finish: scheme ":"; then the opaque part, or "//" user-info "@" host ":" port (user info
// and port only with a host); the path (under a host made absolute with dot segments
// removed; without a host, a path beginning "//" gets "/." in front, so that it cannot be
// read as an authority; a relative path without scheme or host gets a ":" of its first
// segment escaped);
// "?" query unless the query is empty; "#" fragment whenever there is one. The builder is
// unchanged by Finish.
//
// Failures: URLPathNonAscii from Path(const char*) with a byte of 0x80 or more;
// URLEncodedDataNonAscii from Authority when its user info holds such a byte; InvalidPortNumber
// when building from a URL whose port is not a number.
//
// Plain values without locks. A path or query builder borrows the URLBuilder it is attached
// to, which must outlive it.
//
// Example:
//   URLBuilder b;
//   b.Scheme("http").Authority(URLEncodedData(U8("relay:52311"))).Path(U8("/cgi-bin/x.exe"));
//   URLQueryBuilder q = b.Query();
//   q.Add(q.Encode(U8("RequestType")), q.Encode(U8("RegisterMe"))).End();
//   b.Finish();      // http://relay:52311/cgi-bin/x.exe?RequestType=RegisterMe

#include <cstdint>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/null_or.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/url.h"
#include "foundation/files/url_encoded_data.h"
#include "foundation/files/url_path.h"

namespace orv::files {

class URLPathNonAscii : public base::DebuggableException {};

class URLPathBuilder;
class URLQueryBuilder;

class URLBuilder {
 public:
  URLBuilder() = default;
  explicit URLBuilder(const URL& url);
  explicit URLBuilder(const URLInfo& info);

  URLBuilder& Scheme(const base::UStringRef<base::UTF8>& scheme);
  URLBuilder& Scheme(const char* scheme);
  URLBuilder& RemoveScheme();
  URLBuilder& OpaquePart(const URLEncodedData& part);
  URLBuilder& RemoveOpaquePart();
  // Clears user info, host and port, then sets them from user-info "@" host ":" port; a
  // port that is not a decimal number is dropped without error.
  URLBuilder& Authority(const URLEncodedData& authority);
  URLBuilder& RemoveAuthority();
  URLBuilder& UserInfo(const base::UStringRef<base::UTF8>& text);
  URLBuilder& UserInfo(const URLEncodedData& encoded);
  URLBuilder& RemoveUserInfo();
  // An IPv6 literal (holding ":") gets brackets when it has none.
  URLBuilder& Host(const base::UStringRef<base::UTF8>& text);
  URLBuilder& RemoveHost();
  URLBuilder& Port(unsigned port);
  URLBuilder& RemovePort();
  // A path builder starting from the current path; its End stores the result here.
  URLPathBuilder Path();
  URLBuilder& Path(const char* encoded);
  URLBuilder& Path(const base::UStringRef<base::UTF8>& encoded);
  URLBuilder& RemovePath();
  // A query builder starting from the current query; its End stores the result here.
  URLQueryBuilder Query();
  URLBuilder& Query(const base::UStringRef<base::UTF8>& text);
  URLBuilder& Query(const URLEncodedData& encoded);
  URLBuilder& RemoveQuery();
  URLBuilder& Fragment(const base::UStringRef<base::UTF8>& text);
  URLBuilder& Fragment(const URLEncodedData& encoded);
  URLBuilder& RemoveFragment();
  URLBuilder& Reset();

  URL Finish() const;

  // The path with its first segment encoded with SegmentNc when that segment holds ":".
  static base::AutoUString<base::UTF8> EncodeColonInFirstComponent(const URLPath& path);

  // The bytes the text setters leave unescaped.
  static const base::ByteSet& UserInfoTextSet();
  static const base::ByteSet& HostTextSet();
  static const base::ByteSet& QueryTextSet();
  static const base::ByteSet& FragmentTextSet();

  // The parts, for the path and query builders and for inspection; null when absent.
  const base::NullOr<base::CopiedUString<base::UTF8>>& PathPart() const { return path_; }
  const base::NullOr<base::CopiedUString<base::UTF8>>& QueryPart() const { return query_; }
  const base::NullOr<base::CopiedUString<base::UTF8>>& HostPart() const { return host_; }
  const base::NullOr<base::CopiedUString<base::UTF8>>& UserInfoPart() const { return userInfo_; }
  const base::NullOr<unsigned>& PortPart() const { return port_; }

 private:
  void Init(const URLInfo& info);

  base::NullOr<base::CopiedUString<base::UTF8>> scheme_;
  base::NullOr<base::CopiedUString<base::UTF8>> opaque_;
  base::NullOr<base::CopiedUString<base::UTF8>> userInfo_;
  base::NullOr<base::CopiedUString<base::UTF8>> host_;
  base::NullOr<unsigned> port_;
  base::NullOr<base::CopiedUString<base::UTF8>> path_;
  base::NullOr<base::CopiedUString<base::UTF8>> query_;
  base::NullOr<base::CopiedUString<base::UTF8>> fragment_;
};

class URLPathBuilder {
 public:
  URLPathBuilder() = default;
  explicit URLPathBuilder(const URLPath& initial) : text_(initial.Text()) {}
  explicit URLPathBuilder(URLBuilder& owner) : owner_(&owner) {}
  URLPathBuilder(URLBuilder& owner, const URLPath& initial)
      : text_(initial.Text()), owner_(&owner) {}

  URLPathBuilder& Reset();
  // Puts "/" in front unless the text begins with one.
  URLPathBuilder& Absolute();
  // Removes a leading "/".
  URLPathBuilder& Relative();
  // Appends "/" unless the text is empty or ends with one.
  URLPathBuilder& StartPathComponent();
  // The segment encoded with PChar.
  URLPathBuilder& Add(const base::UStringRef<base::UTF8>& segment);
  // segment ";" parameters, both encoded with PChar.
  URLPathBuilder& Add(const base::UStringRef<base::UTF8>& segment,
                      const base::UStringRef<base::UTF8>& parameters);
  // An encoded path, unchanged (without its leading "/" unless the text is empty).
  URLPathBuilder& Add(const URLPath& path);

  URLPath Result() const { return URLPath(text_.Ref()); }
  // Stores Result as the attached builder's path; returns that builder.
  URLBuilder& End();

 private:
  base::CopiedUString<base::UTF8> text_;
  URLBuilder* owner_ = nullptr;
};

class URLQueryBuilder {
 public:
  URLQueryBuilder() : set_(MakeByteSet()) {}
  explicit URLQueryBuilder(const URLEncodedData& initial)
      : text_(initial.Text()), set_(MakeByteSet()) {}
  explicit URLQueryBuilder(URLBuilder& owner) : set_(MakeByteSet()), owner_(&owner) {}
  URLQueryBuilder(URLBuilder& owner, const URLEncodedData& initial)
      : text_(initial.Text()), set_(MakeByteSet()), owner_(&owner) {}

  // Query without ? & = ; + and with the space (which Encode turns into "+").
  static base::ByteSet MakeByteSet();

  URLQueryBuilder& Reset();
  bool Empty() const { return text_.SizeInUnits() == 0; }
  // Appends "&" unless the text is empty.
  URLQueryBuilder& StartQueryElement();
  URLEncodedString Encode(const base::UStringRef<base::UTF8>& text) const;
  // Neither form encodes: pass the results of Encode.
  URLQueryBuilder& Add(const URLEncodedData& element);
  URLQueryBuilder& Add(const URLEncodedData& name, const URLEncodedData& value);

  URLEncodedData Result() const { return URLEncodedData(text_.Ref()); }
  URLBuilder& End();

 private:
  base::CopiedUString<base::UTF8> text_;
  base::ByteSet set_;
  URLBuilder* owner_ = nullptr;
};

// Every path segment decoded and encoded again with the unreserved set; a URL without a path
// is returned unchanged.
URL PercentEncodeURL(const URL& url);
// The same, each segment decoded twice and encoded in the named encoding (stop action: a
// segment the encoding cannot hold raises its CharacterSetResult).
URL PercentEncodeURLWithEncoding(const URL& url, const base::IANANamedTextEncoding& encoding);

}  // namespace orv::files
