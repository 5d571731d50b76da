// A written text against an IPS identifier, version with time and version part, as the
// relations of inspectors/packages/ips_relations.h read it. Checks:
// - nothing but NoSuchObject leaves a comparison;
// - either operand order gives opposite signs (or both no value);
// - a version part equals its own text, and a version with time its own text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/packages/ips_relations.h"

using namespace orv::packages;
using namespace orv::base;

using fuzz::Check;

namespace {

// 2 stands for a comparison that has no value.
template <class V>
int Order(const V& value, ConstData text, bool valueOnLeft) {
  try {
    int c = IpsCompareWithText(value, text, valueOnLeft);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  } catch (const NoSuchObject&) {
    return 2;
  }
}

template <class V>
void BothWays(const V& value, ConstData text, const char* what) {
  const int left = Order(value, text, true);
  const int right = Order(value, text, false);
  Check(left == 2 ? right == 2 : right == -left, what, std::to_string(left), std::to_string(right));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The first line is the value, the rest the written text.
  const std::size_t cut = input.find('\n');
  const std::string first = input.substr(0, cut);
  const std::string rest = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  const ConstData text(rest.data(), rest.size());

  BothWays(ips_fmri<false>(first), text, "identifier order not symmetric");
  BothWays(ips_fmri<true>(first), text, "partial identifier order not symmetric");

  ips_fmri_version_and_time version;
  version.SetVersionAndTimeString(first);
  BothWays(version, text, "version order not symmetric");
  const std::string& own = version.FullVersionString();
  const int self = Order(version, ConstData(own.data(), own.size()), true);
  Check(self == 0 || self == 2, "version not equal to its own text", own, std::to_string(self));

  const ips_ver_part<kIpsBuildVersion> part(first, true);
  BothWays(part, text, "part order not symmetric");
  const int partSelf = Order(part, ConstData(first.data(), first.size()), true);
  Check(partSelf == 0 || partSelf == 2, "part not equal to its own text", first,
        std::to_string(partSelf));
  return 0;
}
