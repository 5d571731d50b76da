/*
 * Turns a CarriedNotations into its text form and back, refusing text that breaks the form.
 * Parsing runs a Cursor over the text, which moves on only past what matched, and adds to the
 * result as it goes; ParseCarriedNotations throws away the partial result of a failure. Formatting
 * checks no limits, so the caller must keep names, file numbers and marks within the parser's
 * bounds for the text to be read back.
 */
#include "content/evaluation/carried_notations.h"

#include <unordered_set>

namespace orv::evaluation {

namespace {

constexpr std::string_view kTitle = "carried notations 1\n";

// The text read so far; every take checks what is left.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : rest_(text) {}

  // A mismatch takes nothing, so Parse can try one keyword after another at the same place. A rest
  // shorter than the word simply compares unequal.
  bool Literal(std::string_view word) {
    if (rest_.substr(0, word.size()) != word)
      return false;
    rest_.remove_prefix(word.size());
    return true;
  }
  // A decimal number up to `limit`, without sign or leading zeros.
  bool Number(unsigned long long limit, unsigned long long& value) {
    std::size_t n = 0;
    value = 0;
    while (n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9') {
      const unsigned digit = static_cast<unsigned>(rest_[n] - '0');
      // "0" alone passes; "07" is refused at its second digit.
      if (n == 1 && value == 0)
        return false;  // a leading zero
      // Tested before multiplying, so that value * 10 + digit can neither wrap nor pass the limit.
      // With limit 25, "25" gives (25 - 5) / 10 = 2 and passes, while "26" gives (25 - 6) / 10 =
      // 1, below the 2 read so far, and fails. The first test keeps limit - digit from wrapping.
      if (digit > limit || value > (limit - digit) / 10)
        return false;
      value = value * 10 + digit;
      ++n;
    }
    if (n == 0)
      return false;
    rest_.remove_prefix(n);
    return true;
  }
  bool Bytes(std::size_t n, std::string& out) {
    if (rest_.size() < n)
      return false;
    out.assign(rest_.data(), n);
    rest_.remove_prefix(n);
    return true;
  }
  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// The limits given to Number make both casts lossless, and `entry` is set only once the whole line
// has been read.
bool ParseEntry(Cursor& in, CarriedNotations::Entry& entry) {
  unsigned long long id = 0, ordinal = 0, marks = 0;
  if (!in.Number(UINT64_MAX, id) || !in.Literal(" ") || !in.Number(0xFFFFFFFEull, ordinal) ||
      !in.Literal(" ") || !in.Number(7, marks) || !in.Literal("\n"))
    return false;
  entry = CarriedNotations::Entry{id, static_cast<std::uint32_t>(ordinal),
                                  static_cast<std::uint8_t>(marks)};
  return true;
}

// " <length> <name>", the name 1 to kCarriedNameLimit bytes.
bool Name(Cursor& in, std::string& name) {
  // The length comes first because a name may itself hold blanks or line breaks; Bytes takes them
  // as they are.
  unsigned long long length = 0;
  return in.Literal(" ") && in.Number(kCarriedNameLimit, length) && length != 0 &&
         in.Literal(" ") && in.Bytes(static_cast<std::size_t>(length), name);
}

bool Parse(std::string_view text, CarriedNotations& carry) {
  Cursor in(text);
  if (!in.Literal(kTitle))
    return false;
  std::unordered_set<std::uint32_t> files;
  for (;;) {
    unsigned long long count = 0;
    // Items before names: one text for one index.
    const bool held = carry.taken.empty() && in.Literal("held ");
    // Once a name has been read, neither item keyword is tried: a late item falls through to the
    // check for "end" and fails there.
    if (held || (carry.taken.empty() && in.Literal("item "))) {
      unsigned long long file = 0;
      if (!in.Number(kCarriedFileLimit - 1, file) || !in.Literal(" ") ||
          !in.Number(UINT32_MAX, count))
        return false;
      std::string name;
      if (held && !Name(in, name))
        return false;
      if (!in.Literal("\n"))
        return false;
      // One records file for two items would give both the same records.
      if (!files.insert(static_cast<std::uint32_t>(file)).second)
        return false;
      CarriedNotations::Item& item = carry.items.emplace_back();
      item.file = static_cast<std::uint32_t>(file);
      item.name = std::move(name);
      // Each entry takes a line of the text: a count beyond it fails at the text's end.
      for (unsigned long long i = 0; i < count; ++i)
        if (!ParseEntry(in, item.entries.emplace_back()))
          return false;
    } else if (in.Literal("taken ")) {
      if (!in.Number(UINT32_MAX, count))
        return false;
      CarriedNotations::Taken& taken = carry.taken.emplace_back();
      if (!Name(in, taken.name) || !in.Literal("\n"))
        return false;
      // Nothing is reserved from `count`, so a huge count costs no memory beyond the ids really
      // present.
      for (unsigned long long i = 0; i < count; ++i) {
        unsigned long long id = 0;
        if (!in.Number(UINT64_MAX, id) || !in.Literal("\n"))
          return false;
        taken.ids.push_back(id);
      }
    } else {
      // Reached by any line that opens no group; only "end\n" with nothing behind it makes the
      // text whole.
      return in.Literal("end\n") && in.AtEnd();
    }
  }
}

}  // namespace

std::string FormatCarriedNotations(const CarriedNotations& carry) {
  std::string text(kTitle);
  for (const CarriedNotations::Item& item : carry.items) {
    // File 7 with the one entry {4242, 0, 1} gives "item 7 1" and "4242 0 1"; with the name "a b"
    // the first line is "held 7 1 3 a b".
    text += (item.name.empty() ? "item " : "held ") + std::to_string(item.file) + " " +
            std::to_string(item.entries.size());
    if (!item.name.empty())
      text += " " + std::to_string(item.name.size()) + " " + item.name;
    text += "\n";
    for (const CarriedNotations::Entry& e : item.entries)
      text += std::to_string(e.contentId) + " " + std::to_string(e.ordinal) + " " +
              std::to_string(static_cast<unsigned>(e.marks)) + "\n";
  }
  for (const CarriedNotations::Taken& taken : carry.taken) {
    // A name without ids still gets its line: "a.zqf" gives "taken 0 5 a.zqf".
    text += "taken " + std::to_string(taken.ids.size()) + " " + std::to_string(taken.name.size()) +
            " " + taken.name + "\n";
    for (unsigned long long id : taken.ids)
      text += std::to_string(id) + "\n";
  }
  text += "end\n";
  return text;
}

bool ParseCarriedNotations(std::string_view text, CarriedNotations& carry) {
  // Parse appends to `carry` and accepts items only while `taken` is empty, so old contents must
  // go first.
  carry = CarriedNotations();
  if (Parse(text, carry))
    return true;
  carry = CarriedNotations();
  return false;
}

}  // namespace orv::evaluation
