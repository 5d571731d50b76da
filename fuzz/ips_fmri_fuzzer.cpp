// IPS identifier and version texts as the identifier and version readers read them
// (inspectors/packages/ips_fmri.h). Checks:
// - parsing raises nothing, and every part found is a view inside the object's own text;
// - a copy parses to the same parts and validity as its original;
// - a value compares equal to itself, and two values compare with opposite signs either
//   way round (or both fail with NoSuchObject).
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/packages/ips_fmri.h"

using namespace orv::packages;
using namespace orv::base;

using fuzz::Check;

namespace {

bool Inside(ConstData part, const std::string& text) {
  if (part.Start() == nullptr)
    return true;
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  return part.Start() >= begin && part.End() <= begin + text.size();
}

std::string Parts(const ips_fmri_base& f) {
  auto view = [](ConstData d) {
    return d.Start() == nullptr ? std::string("-") : "+" + MakeString(d);
  };
  const ips_fmri_version_and_time& v = f.VersionAndTimeRef();
  std::string s = std::to_string(f.IsValid()) + view(f.Publisher()) + "|" +
                  view(f.PackageCategoryAndName()) + "|" + view(f.PackageCategory()) + "|" +
                  view(f.PackageName()) + "|" + v.FullVersionString();
  for (IpsVersionPartStringType t : {kIpsComponentVersion, kIpsBuildVersion, kIpsBranchVersion})
    s += "|" + std::to_string(v.HasPart(t)) + MakeString(v.PartText(t));
  return s + "|" + (v.HasTimeStamp() ? "+" + MakeString(v.TimeStampView()) : std::string("-"));
}

int Sign(int c) {
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// 2 stands for a comparison that has no value.
int Order(const ips_fmri_base& a, const ips_fmri_base& b) {
  try {
    return Sign(ips_fmri_base::CompareFmris(a, b));
  } catch (const NoSuchObject&) {
    return 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  // The first line is one identifier, the rest another.
  std::size_t cut = input.find('\n');
  std::string first = input.substr(0, cut);
  std::string second = cut == std::string::npos ? std::string() : input.substr(cut + 1);

  ips_fmri<false> a(first);
  ips_fmri<true> b(second);
  for (const ips_fmri_base* f :
       {static_cast<const ips_fmri_base*>(&a), static_cast<const ips_fmri_base*>(&b)}) {
    const std::string& text = f->FmriString();
    for (ConstData part :
         {f->Publisher(), f->PackageCategoryAndName(), f->PackageCategory(), f->PackageName()})
      Check(Inside(part, text), "part outside the identifier text", text, MakeString(part));
    const ips_fmri_version_and_time& v = f->VersionAndTimeRef();
    for (IpsVersionPartStringType t : {kIpsComponentVersion, kIpsBuildVersion, kIpsBranchVersion})
      Check(Inside(v.PartText(t), v.FullVersionString()), "part outside the version text",
            v.FullVersionString(), MakeString(v.PartText(t)));
  }
  ips_fmri<false> copy(a);
  Check(Parts(copy) == Parts(a), "copy parses differently", Parts(a), Parts(copy));

  int self = Order(a, a);
  Check(self == 0 || self == 2, "not equal to itself", first, std::to_string(self));
  int ab = Order(a, b);
  int ba = Order(b, a);
  Check(ab == 2 ? ba == 2 : ba == -ab, "order not symmetric", std::to_string(ab),
        std::to_string(ba));

  ips_fmri_version_and_time version;
  version.SetVersionAndTimeString(input);
  ips_fmri_version_and_time other(version);
  Check(other.FullVersionString() == version.FullVersionString(), "version copy differs",
        version.FullVersionString(), other.FullVersionString());
  return 0;
}
