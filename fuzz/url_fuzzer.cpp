// URLs (foundation/files/url.h): the component scan, comparison, rebuilding and resolution.
//
// The input is a reference URL, then optionally a line feed and a base URL (without one the
// base is a fixed relay URL). Checks:
// - every component query of URLInfo either answers or throws its InvalidURLInfoUse, and
//   throws exactly when the matching Has... says the part is absent;
// - the byte constructors refuse exactly the texts with a byte above 0x7F;
// - equality and order agree: a URL equals itself, and a == b exactly when neither is less
//   than the other (Compare changes sign when its arguments swap);
// - resolution fails only for a port that is not a number (InvalidURLInfoUse) and, in URLs
//   that are not US-ASCII, for a user info that cannot be rebuilt (URLEncodedDataNonAscii);
// - the resolved URL names a host only when the reference or (for a reference without
//   scheme) the base names one;
// - for URLs of RFC 3986 characters (no brackets) with a scheme of the RFC's form, the checks
//   of stability: a URL rebuilt from its
//   components (URLBuilder) gives a text that rebuilds to itself; resolution keeps the
//   reference's fragment, and its query unless the result is opaque (which takes "?" as
//   data); and once a result with a scheme has been resolved again (which removes the dot
//   segments a base's path kept), resolving it once more gives the same URL.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "fuzz/fuzz_support.h"
#include "foundation/files/url.h"
#include "foundation/files/url_builder.h"
#include "foundation/files/url_encoded_data.h"

using namespace orv::base;
using namespace orv::files;

namespace {

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

UStringRef<UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80)
      return false;
  return true;
}

// Only characters RFC 3986 allows in a URL (percent escapes included; brackets, which the
// scan reads as an IPv6 literal wherever they stand in the authority, left out), and a
// scheme, where there is one, of the RFC's form. Rebuilding and resolving re-encode other
// text and may do so in steps, so the checks of stability need URLs like these.
bool Plain(const std::string& text) {
  static const std::string kAllowed =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#@!$&'()*+,;=%";
  if (text.find_first_not_of(kAllowed) != std::string::npos)
    return false;
  URLInfo info(Ref(text));
  if (!info.HasScheme())
    return true;
  std::string scheme = Str(info.Scheme());
  static const std::string kSchemeRest =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
  return !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
         scheme.find_first_not_of(kSchemeRest) == std::string::npos;
}

// Calls query; true when it answered, false when it threw an InvalidURLInfoUse.
template <class F>
bool Answers(F&& query) {
  try {
    query();
    return true;
  } catch (const InvalidURLInfoUse&) {
    return false;
  }
}

void CheckComponents(const std::string& text) {
  URLInfo info(Ref(text));
  const char* what = "url: a component query disagrees with its Has...";
  fuzz::Check(Answers([&] { info.Scheme(); }) == info.HasScheme(), what, text, "scheme");
  fuzz::Check(Answers([&] { info.Authority(); }) == info.HasAuthority(), what, text, "authority");
  fuzz::Check(Answers([&] { info.UserInfo(); }) == info.HasUserInfo(), what, text, "user info");
  fuzz::Check(Answers([&] { info.Query(); }) == info.HasQuery(), what, text, "query");
  fuzz::Check(Answers([&] { info.Fragment(); }) == info.HasFragment(), what, text, "fragment");
  bool hasPort = false;
  if (Answers([&] { hasPort = info.HasPort(); }) && hasPort)
    Answers([&] { info.Port(); });  // InvalidPortNumber is allowed
  Answers([&] { info.SchemeSpecificPart(); });
  Answers([&] { info.IsOpaque(); });
  Answers([&] { info.EndOfAuthority(); });
  Answers([&] { info.UHost(); });
  Answers([&] { info.HasBracketedHost(); });
  Answers([&] { info.UnbracketedHost(); });
  Answers([&] { info.HasRelativePath(); });
  Answers([&] { info.HasPath(); });
  Answers([&] { info.Path(); });
  Answers([&] { info.UTextWithoutFragment(); });
  Answers([&] { info.Text(); });

  bool ascii = IsAscii(text);
  bool accepted = true;
  try {
    URL url(ConstData(text.data(), text.size()));
  } catch (const URLNonAscii&) {
    accepted = false;
  }
  fuzz::Check(accepted == ascii, "url: URL(ConstData) judges US-ASCII otherwise", text);
  accepted = true;
  try {
    URLInfo byBytes(ConstData(text.data(), text.size()));
  } catch (const URLInfoNonAscii&) {
    accepted = false;
  }
  fuzz::Check(accepted == ascii, "url: URLInfo(ConstData) judges US-ASCII otherwise", text);
}

// The text URLBuilder renders from the URL's components; empty when it refuses them.
bool Rebuilt(const URL& url, std::string& out) {
  try {
    out = Str(URLBuilder(url).Finish().Text());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  std::string referenceText = input;
  std::string baseText = "http://relay.example:52311/cgi-bin/a/b.exe?q=1#f";
  if (std::size_t nl = input.find('\n'); nl != std::string::npos) {
    referenceText = input.substr(0, nl);
    baseText = input.substr(nl + 1);
  }
  CheckComponents(referenceText);
  CheckComponents(baseText);

  const URL reference(Ref(referenceText));
  const URL base(Ref(baseText));
  fuzz::Check(reference == reference && !(reference < reference), "url: a URL is not itself",
              referenceText);
  bool equal = reference == base;
  bool ordered = reference < base || base < reference;
  fuzz::Check(equal != ordered, "url: equality and order disagree", referenceText, baseText);
  int forward = Compare(URLInfo(reference), URLInfo(base));
  int backward = Compare(URLInfo(base), URLInfo(reference));
  fuzz::Check((forward < 0) == (backward > 0) && (forward == 0) == (backward == 0),
              "url: Compare is not antisymmetric", referenceText, baseText);
  fuzz::Check((forward == 0) == equal, "url: Compare and == disagree", referenceText, baseText);

  const bool plain = Plain(referenceText) && Plain(baseText);
  std::string once;
  if (plain && Rebuilt(reference, once)) {
    std::string twice;
    fuzz::Check(Rebuilt(URL(Ref(once)), twice), "url: a rebuilt URL cannot be rebuilt", once);
    fuzz::CheckEqual(once, twice, "url: rebuilding a rebuilt URL changes it");
  }

  URL resolved;
  try {
    resolved = reference + base;
  } catch (const InvalidURLInfoUse&) {
    return 0;  // a port that is not a number
  } catch (const URLEncodedDataNonAscii&) {
    // A user info with a byte above 0x7F cannot be rebuilt; US-ASCII URLs never meet it.
    fuzz::Check(!IsAscii(referenceText) || !IsAscii(baseText),
                "url: resolving US-ASCII URLs meets a byte above 0x7F", input);
    return 0;
  }
  const std::string resolvedText = Str(resolved.Text());
  URLInfo r(resolved), ref(reference), b(base);
  if (r.HasAuthority())
    fuzz::Check(ref.HasAuthority() || (!ref.HasScheme() && b.HasAuthority()),
                "url: resolution made a host out of something else", input, resolvedText);
  if (!plain)
    return 0;
  // The reference's query (unless empty, which is dropped) and fragment are the result's;
  // an opaque result takes "?" as data, so its query is part of its path.
  if (ref.HasQuery() && !ref.Query().IsEmpty() && !r.IsOpaque())
    fuzz::Check(r.HasQuery() && Str(r.Query().Text()) == Str(ref.Query().Text()),
                "url: resolution lost the reference's query", input, resolvedText);
  if (ref.HasFragment())
    fuzz::Check(r.HasFragment() && Str(r.Fragment().Text()) == Str(ref.Fragment().Text()),
                "url: resolution lost the reference's fragment", input, resolvedText);
  if (!r.HasScheme())
    return 0;  // a relative result merges with the base again
  // An opaque result keeps "?" in its path as data; once dot removal makes the path
  // hierarchical, the "?" delimits a query (foundation/files/url.h), so such a result is not
  // stable.
  if (r.IsOpaque())
    return 0;

  // A result with a scheme resolves to itself with its dot segments removed (the RFC keeps
  // a base's path as it is when the reference has none), and that result to itself.
  URL normalised, again;
  try {
    normalised = resolved + base;
    again = normalised + base;
  } catch (const std::exception& e) {
    fuzz::Fail("url: the resolved URL cannot be resolved again", resolvedText, fuzz::Outcome(e));
  }
  if (!(again == normalised))
    fuzz::Fail("url: resolving a resolved URL again changes it", Str(normalised.Text()),
               Str(again.Text()));
  return 0;
}
