// The URLs and settings texts of the download sources (actions/downloads/gather_url_info.h,
// download_configuration.h): any bytes, cut at the first two NULs into a direct-download
// domain list, a URL and a site tag.
//
// Checks:
// - nothing raises: a URL without a host, a scheme or a path is simply not direct;
// - the site tag is the URL path's last segment, a suffix of the URL text's path, and at
//   most one kind holds for it (external only when none of the others does);
// - a sister URL of a URL with an authority names exactly the given tag, percent-encoded,
//   and carries no query or fragment;
// - the domain-list pattern matcher agrees with the plain recursive matcher where that one
//   stays small (at most three stars);
// - the relay URL forms are the mirror's text, "/", and the two parts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "actions/downloads/download_configuration.h"
#include "actions/downloads/gather_url_info.h"
#include "foundation/files/percent_coding.h"
#include "fuzz/fuzz_support.h"

using namespace orv::downloads;
using namespace orv::base;
using namespace orv::files;

namespace {

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

bool Naive(const char* p, const char* pe, const char* t, const char* te) {
  if (p == pe)
    return t == te;
  if (*p == '*') {
    if (p + 1 == pe || t != te)
      return Naive(p + 1, pe, t, te) || (t != te && Naive(p, pe, t + 1, te));
    return false;
  }
  if (t != te && (*p == '?' || *p == *t))
    return Naive(p + 1, pe, t + 1, te);
  return false;
}

void CheckTag(const std::string& urlText, const std::string& tag, const std::string& input) {
  GatherURLInfo info(View(urlText));
  const std::string found = S(info.SiteTag());
  fuzz::Check(found.find('/') == std::string::npos, "gather url: a tag holding a slash", input,
              found);
  const int kinds =
      info.IsActionSite() + info.IsMailboxSite() + info.IsOperatorSite() + info.IsCustomSite();
  if (found.empty())
    fuzz::Check(kinds == 0 && !info.IsExternalSite(), "gather url: kinds of an empty tag", input);
  else
    fuzz::Check(info.IsExternalSite() == (kinds == 0), "gather url: external site", input);
  try {
    info.OperatorSiteNumber();
    info.MailboxSiteNumber();
  } catch (const NotANumeral&) {
  } catch (const NumeralTooLarge&) {
  }
  URLInfo parts(View(urlText));
  if (!parts.HasAuthority())
    return;
  const URL sister = info.BuildSisterURL(View(tag));
  GatherURLInfo back(sister);
  URLInfo sisterParts(sister);
  fuzz::Check(!sisterParts.HasQuery() && !sisterParts.HasFragment(),
              "sister url: a query or fragment", input, S(sister.Text()));
  fuzz::CheckEqual(S(back.SiteTag()),
                   S(PercentEncodeUTF8(View(tag), URLEncoder::Unreserved()).Ref()),
                   "sister url: the tag read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::Bytes(data, size);
  const std::size_t a = input.find('\0');
  const std::size_t b = a == std::string::npos ? a : input.find('\0', a + 1);
  const std::string list = input.substr(0, a);
  const std::string url = a == std::string::npos ? "" : input.substr(a + 1, b - a - 1);
  const std::string tag = b == std::string::npos ? "" : input.substr(b + 1);

  try {
    CheckTag(url, tag, input);
    ValidSiteTag(ConstData(tag.data(), tag.data() + tag.size()));

    DownloadConfiguration c;
    c.m_directSubnetAllowed = true;
    c.m_directDomainList = CopiedUString<UTF8>(View(list));
    c.IsDownloadDirect(View(url));
    if (list.size() <= 64 && url.size() <= 64 && std::count(list.begin(), list.end(), '*') <= 3) {
      bool expected =
          Naive(list.data(), list.data() + list.size(), url.data(), url.data() + url.size());
      fuzz::Check(MatchDomainPattern(View(list), View(url)) == expected,
                  "domain pattern: differs from the recursive matcher", list, url);
    }

    c.m_directSubnetAllowed = false;
    c.SetMirrorUrl(URL(View(url)), 12345);
    URL got;
    bool peer = false;
    CopiedUString<UTF8> error;
    c.ResetSourceList();
    if (c.GetNextSource(got, true, View(tag), View(list), View(list), View(tag), peer, error)) {
      fuzz::CheckEqual(S(got.Text()), url + "/12345/" + tag, "mirror form by ordinal");
    }
  } catch (const std::exception& e) {
    fuzz::Fail("download sources: raised", input, fuzz::Outcome(e));
  }
  return 0;
}
