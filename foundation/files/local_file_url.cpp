#include "foundation/files/local_file_url.h"

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/url_builder.h"

namespace orv::files {

using namespace orv::base;

bool IsLocalFile(const URLInfo& info) {
  if (!info.HasScheme() || !info.HasAuthority() || !EqualIgnoringCase(info.Scheme(), U8("file")))
    return false;
  UStringRef<UTF8> host = info.UHost();
  return host.SizeInUnits() == 0 || EqualIgnoringCase(host, U8("localhost"));
}

namespace UnixPlatform {

URL MakeFileURL(const FileLocation& location) {
  URLBuilder builder;
  builder.Scheme("file").Authority(URLEncodedData());
  URLPathBuilder path;
  path.Absolute();
  CopiedUString<UTF8> text = location.PathRef();
  const unsigned char* p = text.begin();
  const unsigned char* const end = text.end();
  for (;;) {
    const unsigned char* slash = p;
    while (slash < end && *slash != '/')
      ++slash;
    if (slash == end)
      break;
    path.Add(UStringRef<UTF8>(p, slash));
    p = slash + 1;
  }
  if (p < end)
    path.Add(UStringRef<UTF8>(p, end));
  builder.Path(path.Result().Text());
  return builder.Finish();
}

URL MakeDirectoryURL(const FileLocation& location) {
  return MakeFileURL(location);
}

namespace {

// Percent-decodes a component as the whole-value decoder does (an unfinished escape at the
// end is dropped), except that escapes of "/" and NUL stay as they are.
void AppendDecodedComponent(CopiedUString<UTF8>& out, UStringRef<UTF8> component) {
  const unsigned char* p = component.begin();
  const unsigned char* const end = p + component.SizeInUnits();
  const ByteSet& hex = Ascii::HexDigits();
  const unsigned char* run = p;
  while (p < end) {
    if (*p != '%') {
      ++p;
      continue;
    }
    // A malformed escape stays as it is, and scanning goes on with its first non-digit.
    if (end - p >= 2 && !hex.Contains(p[1])) {
      p += 1;
      continue;
    }
    if (end - p >= 3 && !hex.Contains(p[2])) {
      p += 2;
      continue;
    }
    if (end - p < 3)
      break;  // an unfinished escape at the end is dropped
    unsigned char b =
        static_cast<unsigned char>(Ascii::HexDigitValue(p[1]) * 16 + Ascii::HexDigitValue(p[2]));
    out += UStringRef<UTF8>(run, p);
    if (b == '/' || b == 0)
      out += UStringRef<UTF8>(p, p + 3);
    else
      out += b;
    p += 3;
    run = p;
  }
  out += UStringRef<UTF8>(run, p);
}

}  // namespace

FileLocation ResolveFileURL(const URLInfo& info) {
  URLPath path = info.Path();
  CopiedUString<UTF8> text(U8("/"));
  bool first = true;
  for (URLPathLoop loop(path, AtStart()); !loop.AtEnd(); ++loop) {
    if (!first)
      text += U8("/");
    first = false;
    AppendDecodedComponent(text, loop.Current().Text());
  }
  // The decoded components hold no "/", so dot segments are exactly the decoded "." and "..".
  CopiedURLPath clean = RemoveDotSegments(URLPath(text.Ref()));
  return FileLocation(clean.Text());
}

}  // namespace UnixPlatform

}  // namespace orv::files
