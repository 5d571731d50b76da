// The pending hides record of the user-interface manager (foundation/settings/
// pending_offer_hides.h).
//
// Checks, for the input as the record's text:
// - the reader gives hides or raises FormatError (a text without an element), nothing else;
// - no hide is read twice;
// - the hides written back with the XML writer read back as the same hides, each control
//   character that XML cannot hold turned into U+FFFD.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/settings/pending_offer_hides.h"
#include "fuzz/fuzz_support.h"

using namespace orv::base;
using namespace orv::settings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<OfferHide> hides;
  try {
    hides = ReadPendingOfferHides(UStringRef<UTF8>(data, data + size));
  } catch (const FormatError&) {
  } catch (const std::exception& e) {
    fuzz::Fail("the hides reader raised", fuzz::Outcome(e), "");
  }
  for (std::size_t i = 0; i < hides.size(); ++i)
    fuzz::Check(std::find(hides.begin() + i + 1, hides.end(), hides[i]) == hides.end(),
                "a hide read once");

  const AutoUString<UTF8> document = WritePendingOfferHides(hides);
  const std::vector<OfferHide> again = ReadPendingOfferHides(document.Ref());
  std::vector<OfferHide> expected;
  for (const OfferHide& hide : hides) {
    OfferHide shown{hide.first, fuzz::AsXmlWrites(hide.second)};
    if (std::find(expected.begin(), expected.end(), shown) == expected.end())
      expected.push_back(shown);
  }
  fuzz::Check(again == expected, "the hides read back");
  return 0;
}
