#pragma once

// The index of a carry: the held notations that a stopped update could not pass on yet,
// kept in a folder of the site for the next update (NotationHolder::Carry and LoadCarried).
// Each carried item is a file of notation records in the folder, named by a decimal number,
// with the entries nobody took over; each message file that the update put back names the
// ids that files merged before the stop already took over from it, so that they are never
// reported as gone.
//
// The same index, written by a gather once its files are held and before anything of them
// changes, is the journal that a kill leaves: each held item names its message file, and its
// records file is the file's notation file, moved there when the gather reaches the file (none
// for a file not reached). The next gather takes the records found as the state before the
// killed merge and merges the named files again over them. A journal kept past a merge's end
// until the site's save also names each file the merge added, with no ids: one the next load
// does not record tells that the save was never made.
//
// The index is the agent's own file, but it is read as outside input: a disk or a kill may
// leave anything there. Its text, one value group a line, numbers in decimal without sign
// or leading zeros:
//   "carried notations 1\n"
//   "item <file> <count>\n"         then <count> lines "<content id> <ordinal> <marks>\n"
//   "held <file> <count> <length> <name>\n" the same for a held item of the message file
//                                   <name> (<length> bytes, any bytes)
//   "taken <count> <length> <name>\n" (the name is <length> bytes, any bytes)
//                                   then <count> lines "<content id>\n"
//   "end\n"
// Every item comes before every name; items in list order (the first wins an id), file numbers
// below 10^9 and unique, ordinals below 0xFFFFFFFF, marks among HeldMark's low three bits, names 1
// to 4096 bytes.
//
// Example:
//   CarriedNotations carry;
//   carry.items.push_back({7, {{4242, 0, HeldMark::reportMarked}}});
//   std::string text = FormatCarriedNotations(carry);
//   CarriedNotations back;
//   bool ok = ParseCarriedNotations(text, back);  // true, back == carry

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::evaluation {

struct CarriedNotations {
  struct Entry {
    unsigned long long contentId;
    std::uint32_t ordinal;
    std::uint8_t marks;
    bool operator==(const Entry&) const = default;
  };
  struct Item {
    std::uint32_t file;
    std::vector<Entry> entries;
    // The held message file's name; empty for an item a stop carried.
    std::string name;
    bool operator==(const Item&) const = default;
  };
  struct Taken {
    std::string name;
    std::vector<unsigned long long> ids;
    bool operator==(const Taken&) const = default;
  };
  std::vector<Item> items;
  std::vector<Taken> taken;
  bool operator==(const CarriedNotations&) const = default;
};

inline constexpr std::uint32_t kCarriedFileLimit = 1000000000;
inline constexpr std::size_t kCarriedNameLimit = 4096;

std::string FormatCarriedNotations(const CarriedNotations& carry);
// False, with `carry` emptied, when the text is not a whole index as above.
bool ParseCarriedNotations(std::string_view text, CarriedNotations& carry);

}  // namespace orv::evaluation
