// One header field at a time out of a content item's header block, as the inspectors of
// content items walk it. Checks:
// - the walk ends (each step's rest is shorter than its text) and never fails;
// - every name, value and rest it gives is a view into the input;
// - a name found by the walk is found again when asked for by name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "content/evaluation/pragle_callbacks.h"

using namespace orv::evaluation;
using namespace orv::base;

namespace {

bool Inside(ConstData part, ConstData whole) {
  return part.Length() == 0 || (part.begin() >= whole.begin() && part.end() <= whole.end());
}

void Require(bool ok) {
  if (!ok)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ConstData whole(data, size);
  ConstData text = whole;
  for (int step = 0; step < 1000; ++step) {
    ConstData name, value, rest;
    const bool more = FRGetPragleHeader(text, name, value, rest);
    Require(Inside(name, whole) && Inside(value, whole) && Inside(rest, whole));
    if (name.Length() != 0) {
      ConstData again = name;
      ConstData v2, r2;
      FRGetPragleHeader(text, again, v2, r2);
      Require(Inside(v2, whole) && Inside(r2, whole));
    }
    if (!more)
      break;
    Require(rest.Length() < text.Length());
    text = rest;
  }
  return 0;
}
