/*
 * Tries out font sets on the display and leaves the pattern of the chosen one in the display's
 * resource database. Each candidate is really made through Xlib, its missing charsets go into one
 * shared book, and the set is freed again, so only pattern strings outlive a trial. The configured
 * and built-in patterns come first and end the run when they lack nothing; otherwise their counts
 * stay in the book and set the bar for the search.
 */
#include "programs/ui/font_set.h"

#include <set>

#include <X11/Xlib.h>
#include <X11/Xresource.h>

namespace orv::xorvclientui {

namespace {

MissingCharSetBook& Book() {
  static MissingCharSetBook book;
  return book;
}

// A font set made from the list, or null; its missing charsets in `missing`.
XFontSet MakeFontSet(Display* display, const std::string& list, std::vector<std::string>& missing) {
  char** names = nullptr;
  int count = 0;
  char* fallback = nullptr;
  // The names in the missing list are copied and the list is then freed here, while the fallback
  // string remains Xlib's and must not be freed.
  XFontSet set = XCreateFontSet(display, list.c_str(), &names, &count, &fallback);
  missing.clear();
  for (int i = 0; i < count; ++i)
    missing.emplace_back(names[i]);
  if (names != nullptr)
    XFreeStringList(names);
  return set;
}

// Makes a font set and records it; true when one was made lacking nothing.
bool TryComplete(Display* display, const std::string& list, const std::string& heading) {
  std::vector<std::string> missing;
  XFontSet set = MakeFontSet(display, list, missing);
  Book().Record(heading, missing);
  // Both tests are needed: a null set may come with an empty missing list.
  bool complete = set != nullptr && missing.empty();
  if (set != nullptr)
    XFreeFontSet(display, set);
  return complete;
}

}  // namespace

std::string FontSetPattern(const std::string& fontName) {
  size_t dashes = 0;
  // The count rises only on a dash, since && skips the increment otherwise. The 13th dash stands
  // just before the charset fields, so "...-c-70-iso8859-1" is cut to "...-c-70-" and the wildcard
  // is added.
  for (size_t i = 0; i < fontName.size(); ++i)
    if (fontName[i] == '-' && ++dashes == 13)
      return fontName.substr(0, i + 1) + "*,*";
  return std::string();
}

void MissingCharSetBook::Record(const std::string& heading,
                                const std::vector<std::string>& missing) {
  int count = static_cast<int>(missing.size());
  // A count of 0 must not get past this point: it would lower smallest_ to 0 and shut out every
  // later attempt that lacks a charset.
  if (count == 0 || count > smallest_)
    return;
  if (count < smallest_) {
    lines_.clear();
    smallest_ = count;
  }
  lines_.push_back(heading);
  lines_.insert(lines_.end(), missing.begin(), missing.end());
}

void ConfigValidDefaultFontSet(Display* display) {
  // A new book rather than Clear(), which empties the lines but keeps the smallest count of an
  // earlier run.
  Book() = MissingCharSetBook();
  XrmDatabase db = XrmGetDatabase(display);

  char* type = nullptr;
  XrmValue value{};
  if (db != nullptr && XrmGetResource(db, "xtDefaultFontSet", "XtDefaultFontSet", &type, &value) &&
      type != nullptr && std::string(type) == "String" && value.addr != nullptr) {
    // Copied because value.addr points into the resource database.
    std::string configured(value.addr);
    if (TryComplete(display, configured, "Resource font type: " + configured)) {
      Book().Clear();
      return;
    }
  }

  if (TryComplete(display, kDefaultFontSet,
                  std::string("Default Xt font type: ") + kDefaultFontSet)) {
    Book().Clear();
    return;
  }

  int count = 0;
  char** names = XListFonts(display, "-*-*-*-r-*-*-*-120-*-*-*-*", 1000, &count);
  std::set<std::string> tried;
  std::string chosen;
  unsigned smallestHeight = UINT_MAX;
  for (int i = 0; i < count; ++i) {
    std::string pattern = FontSetPattern(names[i]);
    // Installed names that differ only in charset give the same pattern, and insert reports the
    // repeat, so each pattern is made once.
    if (pattern.empty() || !tried.insert(pattern).second)
      continue;
    std::vector<std::string> missing;
    XFontSet set = MakeFontSet(display, pattern, missing);
    Book().Record("Search font type: " + pattern, missing);
    if (set == nullptr)
      continue;
    if (static_cast<int>(missing.size()) == Book().Smallest()) {
      Book().Clear();
      XFontSetExtents* extents = XExtentsOfFontSet(set);
      unsigned height = extents != nullptr ? extents->max_logical_extent.height : UINT_MAX;
      // Strict, so the first of equal heights stays and a set without extents, counted as
      // UINT_MAX, cannot win.
      if (height < smallestHeight) {
        smallestHeight = height;
        chosen = pattern;
      }
    }
    XFreeFontSet(display, set);
  }
  if (names != nullptr)
    XFreeFontNames(names);
  if (!chosen.empty()) {
    if (db == nullptr) {
      // The new database is attached to the display before the resource is put into it, so the
      // display sees the entry.
      db = XrmGetStringDatabase("");
      XrmSetDatabase(display, db);
    }
    XrmPutStringResource(&db, "XtDefaultFontSet", chosen.c_str());
  }
}

const std::vector<std::string>& GetMissingCharSets() {
  return Book().Lines();
}

}  // namespace orv::xorvclientui
