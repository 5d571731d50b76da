#include "foundation/files/url_path.h"

#include <cstring>

#include "foundation/files/url.h"
#include "foundation/files/url_builder.h"

namespace orv::files {

using namespace orv::base;

namespace {

const unsigned char* Bytes(const char* literal) {
  return reinterpret_cast<const unsigned char*>(literal);
}

int CompareBytes(ConstData a, ConstData b) {
  std::uint64_t n = a.Length() < b.Length() ? a.Length() : b.Length();
  if (n != 0) {
    int c = std::memcmp(a.begin(), b.begin(), size_t(n));
    if (c != 0)
      return c;
  }
  return a.Length() < b.Length() ? -1 : a.Length() > b.Length() ? 1 : 0;
}

// The next "/" at or after p, or end.
const unsigned char* NextSlash(const unsigned char* p, const unsigned char* end) {
  while (p < end && *p != '/')
    ++p;
  return p;
}

// Just after the last "/" before p, or begin.
const unsigned char* AfterPreviousSlash(const unsigned char* begin, const unsigned char* p) {
  while (p > begin && p[-1] != '/')
    --p;
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// URLPath

UStringRef<UTF8> URLPath::RelativePart() const {
  if (IsAbsolute())
    return UStringRef<UTF8>(begin() + 1, end());
  return text_;
}

// Through the builder, so that the text cannot be read as more than a path: "//" would
// open an authority and a colon in the first segment would end a scheme.
URL URLPath::URL() const {
  return URLBuilder().Path(text_).Finish();
}

URL CopiedURLPath::URL() const {
  return URLPath(text_.Ref()).URL();
}

int Compare(const URLPath& a, const URLPath& b) {
  ConstData ta(a.begin(), a.end());
  ConstData tb(b.begin(), b.end());
  if (ta == tb)
    return 0;
  if (a.IsAbsolute() != b.IsAbsolute())
    return a.IsAbsolute() ? 1 : -1;
  URLPathLoop x(a, AtStart());
  URLPathLoop y(b, AtStart());
  while (!x.AtEnd() && !y.AtEnd()) {
    if (int c = Compare(x.Current(), y.Current()))
      return c;
    ++x;
    ++y;
  }
  return int(!x.AtEnd()) - int(!y.AtEnd());
}

bool operator==(const URLPath& a, const URLPath& b) {
  return Compare(a, b) == 0;
}

// ---------------------------------------------------------------------------------------
// URLPathComponent

const URLPathComponent URLPathComponent::dot(Bytes("."), Bytes(".") + 1);
const URLPathComponent URLPathComponent::dotDot(Bytes(".."), Bytes("..") + 2);

URLPathComponent::URLPathComponent(const unsigned char* begin, const unsigned char* end)
    : nameBegin_(begin), nameEnd_(end), parametersBegin_(end), parametersEnd_(end) {
  Scan();
}

void URLPathComponent::Scan() {
  const unsigned char* p = nameBegin_;
  while (p < parametersEnd_ && *p != ';' && *p != '?')
    ++p;
  nameEnd_ = p;
  parametersBegin_ = p;
}

int Compare(const URLPathComponent& a, const URLPathComponent& b) {
  if (int c = Compare(a.Name(), b.Name()))
    return c;
  return CompareBytes(a.Parameters(), b.Parameters());
}

bool operator==(const URLPathComponent& a, const URLPathComponent& b) {
  return Compare(a, b) == 0;
}

// ---------------------------------------------------------------------------------------
// URLPathLoop

URLPathLoop::URLPathLoop(const URLPath& path, AtStart) {
  UStringRef<UTF8> range = path.RelativePart();
  begin_ = range.begin();
  end_ = range.begin() + range.SizeInUnits();
  atEnd_ = !(end_ > begin_);
  current_ = URLPathComponent(begin_, NextSlash(begin_, end_));
}

URLPathLoop::URLPathLoop(const URLPath& path, struct AtEnd) {
  UStringRef<UTF8> range = path.RelativePart();
  begin_ = range.begin();
  end_ = range.begin() + range.SizeInUnits();
  atEnd_ = !(end_ > begin_);
  current_ = URLPathComponent(AfterPreviousSlash(begin_, end_), end_);
}

URLPathLoop& URLPathLoop::operator++() {
  if (current_.End() >= end_) {
    atEnd_ = true;
  } else {
    const unsigned char* next = current_.End() + 1;
    current_ = URLPathComponent(next, NextSlash(next, end_));
  }
  return *this;
}

URLPathLoop& URLPathLoop::operator--() {
  if (current_.Begin() > begin_) {
    const unsigned char* slash = current_.Begin() - 1;
    current_ = URLPathComponent(AfterPreviousSlash(begin_, slash), slash);
  } else {
    atEnd_ = true;
  }
  return *this;
}

bool URLPathLoop::operator==(const URLPathLoop& other) const {
  if (atEnd_)
    return other.atEnd_;
  return !other.atEnd_ && current_.Begin() == other.current_.Begin();
}

// ---------------------------------------------------------------------------------------
// Free functions

URLPathComponent FirstComponent(const URLPath& path) {
  URLPathLoop loop(path, AtStart());
  if (loop.AtEnd())
    throw NoSuchURLPathComponent();
  return loop.Current();
}

URLPathComponent LastComponent(const URLPath& path) {
  URLPathLoop loop(path, AtEnd());
  if (loop.AtEnd())
    throw NoSuchURLPathComponent();
  return loop.Current();
}

namespace {

URLPathLoop Walk(unsigned n, const URLPath& path) {
  URLPathLoop loop(path, AtStart());
  for (unsigned i = 0; i < n && !loop.AtEnd(); ++i)
    ++loop;
  return loop;
}

// Adds every component of path but the last (a lone component stays).
void AddAllButLast(URLPathBuilder& builder, const URLPath& path) {
  URLPathLoop loop(path, AtStart());
  while (!loop.AtEnd()) {
    builder.Add(loop.Current().Text());
    ++loop;
    if (loop.AtEnd())
      break;
    ++loop;
    if (loop.AtEnd())
      break;
    --loop;
  }
}

}  // namespace

bool HasPathComponent(unsigned n, const URLPath& path) {
  return !Walk(n, path).AtEnd();
}

URLPathComponent PathComponent(unsigned n, const URLPath& path) {
  URLPathLoop loop = Walk(n, path);
  if (loop.AtEnd())
    throw NoSuchURLPathComponent();
  return loop.Current();
}

CopiedURLPath PopLastComponent(const URLPath& path) {
  URLPathBuilder builder;
  AddAllButLast(builder, path);
  return CopiedURLPath(builder.Result());
}

URL PopLastPathComponent(const URL& url) {
  URLBuilder builder(url);
  URLPathBuilder pathBuilder = builder.Path();
  CopiedURLPath copy(pathBuilder.Result());
  pathBuilder.Reset();
  AddAllButLast(pathBuilder, copy);
  pathBuilder.End();
  return builder.Finish();
}

void ReplacePathComonents(URLBuilder& builder, const URLPathComponent& old,
                          const URLPathComponent& replacement) {
  URLPathBuilder pathBuilder = builder.Path();
  CopiedURLPath copy(pathBuilder.Result());
  pathBuilder.Reset();
  for (URLPathLoop loop(copy, AtStart()); !loop.AtEnd(); ++loop) {
    const URLPathComponent& c = loop.Current();
    pathBuilder.Add(c == old ? replacement.Text() : c.Text());
  }
  pathBuilder.End();
}

CopiedURLPath ReplacePathComponent(const URLPath& path, const URLPathComponent& old,
                                   const URLPathComponent& replacement) {
  // The path goes into the builder as it is: parsed as a URL, "//a" would be a host and
  // "a:b" a scheme, and their components would be lost.
  URLBuilder builder;
  builder.Path(path.Text());
  ReplacePathComonents(builder, old, replacement);
  const NullOr<CopiedUString<UTF8>>& result = builder.PathPart();
  return result.IsNull() ? CopiedURLPath() : CopiedURLPath(result->Ref());
}

URL ReplacePathComponent(const URL& url, const URLPathComponent& old,
                         const URLPathComponent& replacement) {
  URLBuilder builder(url);
  ReplacePathComonents(builder, old, replacement);
  return builder.Finish();
}

}  // namespace orv::files
