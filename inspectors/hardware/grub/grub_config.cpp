/*
 * Reads a boot menu into a record in one forward pass. Each line goes to a parser with two states:
 * it takes menu-wide settings until the first "title", then entry commands until the end. Lines
 * are split into views of the keyword and value, and the value constructors copy and split what is
 * kept. Optional parts carry a has flag, and their getters throw NoSuchObject while it is false.
 * The two read functions return true for failure, while the parser's finish returns true for
 * success, so the result is negated between them.
 */
#include "inspectors/hardware/grub/grub_config.h"

#include <utility>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base_services/file_line_reader.h"
#include "foundation/files/file_location.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_interruption.h"

namespace orv::hardware {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

// A function-local static is built on first use, so the setting also works when called during the
// start-up of other files. The reference lets SetGrubConfigRoot assign in place.
std::string& Root() {
  static std::string root;
  return root;
}

// A fixed byte set keeps the result independent of the locale. It also takes negative char values,
// which std::isspace must not be given, so UTF-8 bytes in titles and paths are never trimmed.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The result is a view into the caller's bytes and must be copied before they go away. Text of
// white space alone becomes empty.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back()))
    s.remove_suffix(1);
  return s;
}

// A whole-range ASCII decimal numeral not above 4294967295.
bool ReadNumeral(std::string_view s, std::uint64_t& value) {
  unsigned v;
  if (TryReadAsciiDecimalNumeral(ConstData(s.data(), s.data() + s.size()), v) !=
      ReadNumeralResult::Success)
    return false;
  // Written only on success, so a caller's earlier value survives a refused numeral.
  value = v;
  return true;
}

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsSpace(s[i]))
      ++i;
    std::size_t from = i;
    while (i < s.size() && !IsSpace(s[i]))
      ++i;
    // White space at the end of the text leaves i equal to from, and this test keeps an empty word
    // out of the list.
    if (i > from)
      words.push_back(s.substr(from, i - from));
  }
  return words;
}

}  // namespace

grub_device::grub_device(std::string_view t) : text(Trim(t)) {}
grub_block_list::grub_block_list(std::string_view t) : text(Trim(t)) {}
grub_color::grub_color(std::string_view t) : text(Trim(t)) {}
grub_module::grub_module(std::string_view t, bool d) : text(Trim(t)), decompress(d) {}

// "(hd0,0)/boot/x" has its ")" at 6, so the device is "(hd0,0)" and the rest from 7 is the path
// "/boot/x". At most one of block list and path is ever set.
grub_file_location::grub_file_location(std::string_view t) {
  std::string_view s = Trim(t);
  text = s;
  std::size_t at = 0;
  if (!s.empty() && s[0] == '(') {
    std::size_t close = s.find(')', 1);
    // An unclosed "(" leaves every part absent; only text tells what was written.
    if (close == std::string_view::npos)
      return;
    device = grub_device(s.substr(0, close + 1));
    hasDevice = true;
    at = close + 1;
    while (at < s.size() && IsSpace(s[at]))
      ++at;
    // A device alone, such as "(hd0,0)", has neither a path nor a block list.
    if (at == s.size())
      return;
  }
  std::string_view rest = s.substr(at);
  // The first byte alone decides: "+1" and "0+16" are block lists, "/boot/x" is a path. Empty text
  // takes the other branch and counts as a present, empty path.
  if (!rest.empty() && (rest[0] == '+' || IsDigit(rest[0]))) {
    blockList = grub_block_list(rest);
    hasBlockList = true;
  } else {
    path = rest;
    hasPath = true;
  }
}

// "0" gives index 0 with hasIndex true, while "saved" leaves index at 0 with hasIndex false, so
// index means nothing without the flag.
grub_image_choice::grub_image_choice(std::string_view t) : text(Trim(t)) {
  hasIndex = ReadNumeral(text, index);
}

// The first "/" splits: "a/b/c" gives "a" and "b/c". "white/" has a background that is present but
// empty.
grub_color_pair::grub_color_pair(std::string_view word) {
  std::size_t slash = word.find('/');
  if (slash == std::string_view::npos) {
    foreground = grub_color(word);
    return;
  }
  foreground = grub_color(word.substr(0, slash));
  background = grub_color(word.substr(slash + 1));
  hasBackground = true;
}

std::string grub_color_pair::asString() const {
  return foreground.text + "/" + background.text;
}

namespace {
// Returns a reference to the field itself, so it is valid only as long as the object that holds
// it.
template <class T>
const T& Present(bool has, const T& field) {
  if (!has)
    throw NoSuchObject();
  return field;
}
}  // namespace

const grub_device& grub_file_location::getDevice() const {
  return Present(hasDevice, device);
}
const grub_block_list& grub_file_location::getBlockList() const {
  return Present(hasBlockList, blockList);
}
const std::string& grub_file_location::getPath() const {
  return Present(hasPath, path);
}
std::uint64_t grub_image_choice::getIndex() const {
  return Present(hasIndex, index);
}
const grub_color& grub_color_pair::getBackground() const {
  return Present(hasBackground, background);
}
const grub_color_pair& grub_color_scheme::getNormal() const {
  return Present(hasNormal, normal);
}
const grub_color_pair& grub_color_scheme::getHighlight() const {
  return Present(hasHighlight, highlight);
}
const grub_kernel& grub_bootable_image::getKernel() const {
  return Present(hasKernel, kernel);
}
const grub_file_location& grub_bootable_image::getChainloader() const {
  return Present(hasChainloader, chainloader);
}
const grub_file_location& grub_bootable_image::getInitrd() const {
  return Present(hasInitrd, initrd);
}
const grub_device& grub_bootable_image::getRoot() const {
  return Present(hasRoot, root);
}
const grub_device& grub_bootable_image::getRootnoverify() const {
  return Present(hasRootnoverify, rootnoverify);
}
const grub_image_choice& grub_config_file::getDefaultImage() const {
  return Present(hasDefault, defaultImage);
}
const grub_file_location& grub_config_file::getGfxmenu() const {
  return Present(hasGfxmenu, gfxmenu);
}
const grub_file_location& grub_config_file::getSplashimage() const {
  return Present(hasSplashimage, splashimage);
}
std::uint64_t grub_config_file::getTimeout() const {
  return Present(hasTimeout, timeout);
}
const grub_color_scheme& grub_config_file::getColorScheme() const {
  return Present(hasColorScheme, colorScheme);
}

// On false, keyword may already be set while value is not, as for "timeout=", so callers must not
// use either. At most one "=" is skipped: "default==1" gives the value "=1".
bool gotAssignmentLine(std::string_view line, std::string_view& keyword, std::string_view& value) {
  std::size_t i = 0, n = line.size();
  while (i < n && IsSpace(line[i]))
    ++i;
  if (i == n || line[i] == '=')
    return false;
  std::size_t from = i;
  while (i < n && line[i] != '=' && !IsSpace(line[i]))
    ++i;
  if (i == n)
    return false;
  keyword = line.substr(from, i - from);
  if (line[i] == '=') {
    ++i;
  } else {
    while (i < n && IsSpace(line[i]))
      ++i;
    if (i < n && line[i] == '=')
      ++i;
  }
  while (i < n && IsSpace(line[i]))
    ++i;
  if (i == n)
    return false;
  value = Trim(line.substr(i));
  return true;
}

// Unlike the assignment form, a keyword without a value succeeds with an empty value, which
// "hiddenmenu" and "quiet" need.
bool gotKeywordLine(std::string_view line, std::string_view& keyword, std::string_view& value) {
  std::size_t i = 0, n = line.size();
  while (i < n && IsSpace(line[i]))
    ++i;
  if (i == n)
    return false;
  std::size_t from = i;
  while (i < n && !IsSpace(line[i]))
    ++i;
  keyword = line.substr(from, i - from);
  value = Trim(line.substr(i));
  return true;
}

void GrubConfigFileParser::nextLine(std::string_view line) {
  if (inImageSection_) {
    handleBootableImageSectionLine(line);
    return;
  }
  std::string_view keyword, value;
  if (gotAssignmentLine(line, keyword, value)) {
    if (keyword == "default") {
      // The first "default" wins; later ones are dropped but still count as handled.
      if (!file_.hasDefault) {
        file_.defaultImage = grub_image_choice(value);
        file_.hasDefault = true;
      }
      return;
    }
    if (keyword == "fallback") {
      file_.fallbackImages.emplace_back(value);
      return;
    }
    if (keyword == "gfxmenu") {
      if (!file_.hasGfxmenu) {
        file_.gfxmenu = grub_file_location(value);
        file_.hasGfxmenu = true;
      }
      return;
    }
    if (keyword == "splashimage") {
      if (!file_.hasSplashimage) {
        file_.splashimage = grub_file_location(value);
        file_.hasSplashimage = true;
      }
      return;
    }
    if (keyword == "timeout") {
      std::uint64_t seconds;
      // A value that is no numeral leaves hasTimeout false, so "timeout=abc" followed by
      // "timeout=5" gives 5.
      if (!file_.hasTimeout && ReadNumeral(value, seconds)) {
        file_.timeout = seconds;
        file_.hasTimeout = true;
      }
      return;
    }
  }
  // The line is split again from the start, now with "=" as part of the word: "title=Linux" is one
  // unknown keyword and opens no entry.
  if (!gotKeywordLine(line, keyword, value))
    return;
  if (keyword == "hiddenmenu") {
    file_.hiddenmenu = true;
  } else if (keyword == "color") {
    doColorLine(value);
  } else if (keyword == "title") {
    // The open entry lives in current_ and joins the record only at the next "title" or in finish.
    current_ = GrubBootableImageInfo(value);
    inImageSection_ = true;
  }
}

void GrubConfigFileParser::handleBootableImageSectionLine(std::string_view line) {
  std::string_view keyword, value;
  if (!gotKeywordLine(line, keyword, value))
    return;
  GrubBootableImageInfo& e = current_;
  if (keyword == "title") {
    // The previous entry must be stored before the new title is set, because this call also resets
    // current_.
    appendBootableImage();
    current_.title = value;
  } else if (keyword == "kernel") {
    if (!e.hasKernel)
      doKernelLine(value);
  } else if (keyword == "chainloader") {
    if (!e.hasChainloader) {
      e.chainloader = grub_file_location(value);
      e.hasChainloader = true;
    }
  } else if (keyword == "initrd") {
    if (!e.hasInitrd) {
      e.initrd = grub_file_location(value);
      e.hasInitrd = true;
    }
  } else if (keyword == "root") {
    if (!e.hasRoot) {
      e.root = grub_device(value);
      e.hasRoot = true;
    }
  } else if (keyword == "rootnoverify") {
    if (!e.hasRootnoverify) {
      e.rootnoverify = grub_device(value);
      e.hasRootnoverify = true;
    }
  } else if (keyword == "savedefault") {
    e.savedefault = true;
  } else if (keyword == "quiet") {
    e.quiet = true;
  } else if (keyword == "module") {
    // Both module commands append to one list, so their order in the menu is kept.
    e.modules.emplace_back(value, true);
  } else if (keyword == "modulenounzip") {
    e.modules.emplace_back(value, false);
  }
}

void GrubConfigFileParser::appendBootableImage() {
  file_.bootableImages.push_back(std::move(current_));
  // Moving leaves the has flags as they were. Without a fresh value the next entry would seem to
  // have a kernel already and skip its own.
  current_ = GrubBootableImageInfo();
}

// "(hd0,0)/vmlinuz ro quiet" gives the location "(hd0,0)/vmlinuz" and the arguments "ro" and
// "quiet". A bare "kernel" still counts as present, with an empty location.
void GrubConfigFileParser::doKernelLine(std::string_view value) {
  grub_kernel kernel;
  std::vector<std::string_view> words = Words(value);
  if (!words.empty()) {
    kernel.location = grub_file_location(words[0]);
    for (std::size_t i = 1; i < words.size(); ++i)
      kernel.bootArguments.emplace_back(words[i]);
  }
  current_.kernel = std::move(kernel);
  current_.hasKernel = true;
}

// Each "color" line replaces the whole scheme, so the last one wins, and a line with one word
// drops an earlier highlight. Words after the second are ignored.
void GrubConfigFileParser::doColorLine(std::string_view value) {
  grub_color_scheme scheme;
  std::vector<std::string_view> words = Words(value);
  if (!words.empty()) {
    scheme.normal = grub_color_pair(words[0]);
    scheme.hasNormal = true;
  }
  if (words.size() >= 2) {
    scheme.highlight = grub_color_pair(words[1]);
    scheme.hasHighlight = true;
  }
  file_.colorScheme = std::move(scheme);
  file_.hasColorScheme = true;
}

// The record is moved out on success, so a parser is good for one file.
bool GrubConfigFileParser::finish(GrubConfigFileInfo& info) {
  if (inImageSection_) {
    appendBootableImage();
    inImageSection_ = false;
  }
  if (file_.bootableImages.empty())
    return false;
  info = std::move(file_);
  return true;
}

bool readGrubConfigFile(const std::string& path, GrubConfigFileInfo& info) {
  // A path with a NUL byte names no file; it must not be cut short at the NUL.
  if (path.empty() || path.find('\0') != std::string::npos)
    return true;
  try {
    GrubConfigFileParser parser(path);
    FileLineReader reader{FileLocation(path.c_str())};
    unsigned long count = 0;
    for (; reader.Unfinished(); ++reader) {
      const UStringRef<UTF8>& line = reader.Line();
      // The view is good only for this step; the parser copies what it keeps into strings before
      // the reader advances.
      parser.nextLine(std::string_view(reinterpret_cast<const char*>(line.begin()),
                                       std::size_t(line.end() - line.begin())));
      if (++count % 128 == 0)
        Check_For_Inspector_Interruption();
    }
    return !parser.finish(info);
  } catch (...) {
    // A stopped evaluation stops here too: an interruption is no unreadable file.
    if (IsInspectorInterruption())
      throw;
    return true;
  }
}

bool readDefaultGrubConfigFile(GrubConfigFileInfo& info) {
  const std::string& root = Root();
  // The second file is tried only when the first read returns true, which includes a menu.lst that
  // exists but has no entry.
  return readGrubConfigFile(root + "/boot/grub/menu.lst", info) &&
         readGrubConfigFile(root + "/boot/grub/grub.conf", info);
}

void SetGrubConfigRoot(const std::string& root) {
  Root() = root;
}

}  // namespace orv::hardware
