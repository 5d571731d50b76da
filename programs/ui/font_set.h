#pragma once

// The choice of the X toolkit's default font set (resource "XtDefaultFontSet"), made once
// right after the display is opened and before any widget exists.
//
// Three phases: the configured resource ("xtDefaultFontSet", class "XtDefaultFontSet") when
// it makes a font set that lacks no charset; else the built-in pattern kDefaultFontSet when
// it lacks none (nothing is installed then); else a search of at most 1,000 installed
// 120-decipoint roman fonts, each turned into "that face in any charset" (FontSetPattern)
// and tried once. Among the search's candidates (a font set lacking exactly as many charsets
// as the fewest recorded so far) the smallest height wins, the first on equal heights, and
// its pattern is installed as "XtDefaultFontSet".
//
// MissingCharSets() keeps, for the warning handler's report, the headings and missing
// charset names of the attempts that lack the fewest charsets; a successful candidate
// empties it.
//
// Main thread only.
//
// Example:
//   FontSetPattern("-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1")
//       == "-misc-fixed-medium-r-normal--13-120-75-75-c-70-*,*"

#include <climits>
#include <string>
#include <vector>

// Xlib's own declaration, without its macros.
typedef struct _XDisplay Display;

namespace orv::xorvclientui {

inline constexpr char kDefaultFontSet[] = "-*-*-*-R-*-*-*-120-*-*-*-*,*";

// The search pattern of an installed font name: the name up to and including its 13th
// "-", then "*,*"; empty for a name with fewer than 13.
std::string FontSetPattern(const std::string& fontName);

// The bookkeeping of the attempts.
class MissingCharSetBook {
 public:
  // Records one made font set (heading, charsets it lacks); nothing for a count above the
  // smallest so far or of 0; a smaller count starts the list again.
  void Record(const std::string& heading, const std::vector<std::string>& missing);
  int Smallest() const { return smallest_; }
  void Clear() { lines_.clear(); }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  int smallest_ = INT_MAX;
  std::vector<std::string> lines_;
};

// Runs the three phases on the display; raises nothing.
void ConfigValidDefaultFontSet(Display* display);

// What the last ConfigValidDefaultFontSet left.
const std::vector<std::string>& GetMissingCharSets();

}  // namespace orv::xorvclientui
