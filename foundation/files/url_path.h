#pragma once

// The path of a URL and its components.
//
//   URLPath            a view of encoded path text; absolute when it begins with "/". It owns
//                      nothing and must not outlive the text.
//   CopiedURLPath      an owning path text; converts to URLPath.
//   URLPathComponent   one component of a path: a name (encoded, up to the first ";" or "?")
//                      and its parameters (from that ";" or "?" to the component's end).
//   URLPathLoop        walks the components forwards (AtStart, ++) or backwards (AtEnd, --).
//                      The walk skips one leading "/": "/" and the empty path have no
//                      component, "a/" has two (a and the empty one). A loop views the path's
//                      text, which must outlive it; walking allocates nothing.
//
// Comparison: components compare their names escape-aware (foundation/files/url_encoded_data.h) and
// their parameters byte for byte; paths compare component by component after their
// absoluteness, so /a/b%2E equals /a/b. and a;x differs from a;y. Compare orders by the same
// fields (a path with fewer components first) and so agrees with operator==.
//
// Failures: NoSuchURLPathComponent from FirstComponent, LastComponent and PathComponent when
// the component asked for does not exist.
//
// Example:
//   URLPath path(U8("/dir/file;type=a"));
//   URLPathComponent last = LastComponent(path);   // name "file", parameters ";type=a"
//   for (URLPathLoop loop(path, AtStart()); !loop.AtEnd(); ++loop)
//     Use(loop.Current().Name());                  // "dir", then "file"
//   PathComponent(1, path).Text();                 // "file;type=a"
//   PopLastComponent(URLPath(U8("/a/b/c"))).Text(); // "a/b"

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/url_encoded_data.h"

namespace orv::files {

class URL;
class URLBuilder;

class NoSuchURLPathComponent : public base::DebuggableException {};

class URLPath {
 public:
  URLPath() = default;
  explicit URLPath(const base::UStringRef<base::UTF8>& text) : text_(text) {}
  URLPath(const unsigned char* begin, const unsigned char* end) : text_(begin, end) {}

  base::UStringRef<base::UTF8> Text() const { return text_; }
  const unsigned char* begin() const { return text_.begin(); }
  const unsigned char* end() const { return text_.begin() + text_.SizeInUnits(); }
  bool IsEmpty() const { return text_.SizeInUnits() == 0; }

  bool IsAbsolute() const { return !IsEmpty() && *text_.begin() == '/'; }
  // Without the leading "/" when absolute, else the whole text.
  base::UStringRef<base::UTF8> RelativePart() const;
  // A URL whose only part is this path, as URLBuilder::Finish writes it: the path text,
  // with "/." in front of a path beginning "//" and a ":" of a relative path's first
  // segment escaped, so that no host or scheme is read out of it.
  orv::files::URL URL() const;

 private:
  base::UStringRef<base::UTF8> text_;
};

int Compare(const URLPath& a, const URLPath& b);
bool operator==(const URLPath& a, const URLPath& b);
inline bool operator!=(const URLPath& a, const URLPath& b) {
  return !(a == b);
}

class CopiedURLPath {
 public:
  CopiedURLPath() = default;
  explicit CopiedURLPath(const base::UStringRef<base::UTF8>& text) : text_(text) {}
  explicit CopiedURLPath(const URLPath& path) : text_(path.Text()) {}

  URLPath Path() const { return URLPath(text_.Ref()); }
  operator URLPath() const { return Path(); }
  base::UStringRef<base::UTF8> Text() const { return text_.Ref(); }
  orv::files::URL URL() const;

 private:
  base::CopiedUString<base::UTF8> text_;
};

class URLPathComponent {
 public:
  URLPathComponent() = default;
  explicit URLPathComponent(base::ConstData text) : URLPathComponent(text.begin(), text.end()) {}
  explicit URLPathComponent(const base::UStringRef<base::UTF8>& text)
      : URLPathComponent(text.begin(), text.begin() + text.SizeInUnits()) {}
  URLPathComponent(const unsigned char* begin, const unsigned char* end);

  // The name ends at the first ";" or "?" (else at the end); the parameters run from there.
  void Scan();

  URLEncodedData Name() const { return URLEncodedData(nameBegin_, nameEnd_); }
  // Empty, or beginning with ";" or "?".
  base::ConstData Parameters() const { return base::ConstData(parametersBegin_, parametersEnd_); }
  // Name and parameters.
  base::UStringRef<base::UTF8> Text() const {
    return base::UStringRef<base::UTF8>(nameBegin_, parametersEnd_);
  }
  const unsigned char* Begin() const { return nameBegin_; }
  const unsigned char* End() const { return parametersEnd_; }

  static const URLPathComponent dot;     // "."
  static const URLPathComponent dotDot;  // ".."

 private:
  const unsigned char* nameBegin_ = nullptr;
  const unsigned char* nameEnd_ = nullptr;
  const unsigned char* parametersBegin_ = nullptr;
  const unsigned char* parametersEnd_ = nullptr;
};

int Compare(const URLPathComponent& a, const URLPathComponent& b);
bool operator==(const URLPathComponent& a, const URLPathComponent& b);
inline bool operator!=(const URLPathComponent& a, const URLPathComponent& b) {
  return !(a == b);
}

// Tags of the loop's starting place.
struct AtStart {};
struct AtEnd {};

class URLPathLoop {
 public:
  URLPathLoop(const URLPath& path, AtStart);
  URLPathLoop(const URLPath& path, struct AtEnd);

  URLPathLoop& operator++();
  URLPathLoop& operator--();

  bool AtEnd() const { return atEnd_; }
  // Valid while !AtEnd().
  const URLPathComponent& Current() const { return current_; }

  // Both at their ends, or both at components that begin at the same place.
  bool operator==(const URLPathLoop& other) const;

 private:
  const unsigned char* begin_;
  const unsigned char* end_;
  URLPathComponent current_;
  bool atEnd_;
};

URLPathComponent FirstComponent(const URLPath& path);
URLPathComponent LastComponent(const URLPath& path);
// Component n (from 0) exists.
bool HasPathComponent(unsigned n, const URLPath& path);
URLPathComponent PathComponent(unsigned n, const URLPath& path);
// Every component but the last (one component: unchanged; none: empty), relative, each
// passed through URLPathBuilder::Add (so bytes outside PChar are escaped).
CopiedURLPath PopLastComponent(const URLPath& path);

// Rewrites the builder's path, putting the replacement's text in place of every component
// equal to old.
void ReplacePathComonents(URLBuilder& builder, const URLPathComponent& old,
                          const URLPathComponent& replacement);
CopiedURLPath ReplacePathComponent(const URLPath& path, const URLPathComponent& old,
                                   const URLPathComponent& replacement);
URL ReplacePathComponent(const URL& url, const URLPathComponent& old,
                         const URLPathComponent& replacement);
// The URL with the last component of its path removed.
URL PopLastPathComponent(const URL& url);

}  // namespace orv::files
