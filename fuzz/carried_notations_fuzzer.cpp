// The carry index of a stopped update (content/evaluation/carried_notations.h): the text as
// ParseCarriedNotations reads it from the site's carry folder.
//
// Checks:
// - the parser never raises, and a refused text leaves nothing behind;
// - what parses is within the index's bounds (file numbers, marks, names);
// - what parses formats back to exactly the same text: only one text stands for an index;
// - every prefix of an accepted text short of its whole is refused (a cut index is never
//   taken for a shorter one).
#include <cstddef>
#include <cstdint>
#include <string>

#include "content/evaluation/carried_notations.h"
#include "fuzz/fuzz_support.h"

using namespace orv::evaluation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::Bytes(data, size);
  CarriedNotations carry;
  if (!ParseCarriedNotations(input, carry)) {
    fuzz::Check(carry == CarriedNotations(), "carried notations: a refused text left entries",
                input);
    return 0;
  }
  for (const CarriedNotations::Item& item : carry.items) {
    fuzz::Check(item.file < kCarriedFileLimit, "carried notations: a file number too large", input);
    fuzz::Check(item.name.size() <= kCarriedNameLimit, "carried notations: a name out of bounds",
                input);
    for (const CarriedNotations::Entry& e : item.entries)
      fuzz::Check(e.marks <= 7 && e.ordinal != 0xFFFFFFFF,
                  "carried notations: an entry out of bounds", input);
  }
  for (const CarriedNotations::Taken& taken : carry.taken)
    fuzz::Check(!taken.name.empty() && taken.name.size() <= kCarriedNameLimit,
                "carried notations: a name out of bounds", input);
  fuzz::CheckEqual(input, FormatCarriedNotations(carry),
                   "carried notations: an index formats to another text");
  for (std::size_t cut : fuzz::CutsFor(data, size)) {
    if (cut >= size)
      continue;
    CarriedNotations part;
    fuzz::Check(!ParseCarriedNotations(input.substr(0, cut), part),
                "carried notations: a cut index was accepted", input.substr(0, cut));
  }
  return 0;
}
