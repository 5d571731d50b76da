// A GRUB boot menu as the menu reader takes it, line by line: every value it keeps is a
// trimmed piece of some line, and a record comes out exactly when a "title" line was read.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "inspectors/hardware/grub/grub_config.h"

using namespace orv::hardware;

namespace {

// An empty string counts as trimmed, and testing for it first keeps front() and back() from being
// called on one.
bool Trimmed(const std::string& s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  return s.empty() || (!space(s.front()) && !space(s.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  GrubConfigFileParser parser("menu");
  bool titled = false;
  while (!text.empty()) {
    // On a last line without a line feed, end is npos and substr takes all that is left. A '\r'
    // before the line feed stays in the line.
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    std::string_view keyword, value;
    if (gotKeywordLine(line, keyword, value) && keyword == "title")
      titled = true;
    parser.nextLine(line);
    // For "title a\nb", end is 7, so 8 bytes go and "b" remains. The npos case is separate because
    // npos + 1 wraps to 0, which would remove nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  GrubConfigFileInfo info;
  bool made = parser.finish(info);
  fuzz::Check(made == titled, "a record exactly when a title was read");
  if (!made)
    return 0;
  fuzz::Check(info.path == "menu" && !info.bootableImages.empty(), "record");
  // An index is held to the unsigned 32-bit maximum only when hasIndex is set; the text must be
  // trimmed either way.
  for (const grub_image_choice& c : info.fallbackImages)
    fuzz::Check(Trimmed(c.text) && (!c.hasIndex || c.index <= 4294967295u), "choice");
  fuzz::Check(!info.hasTimeout || info.timeout <= 4294967295u, "timeout");
  for (const grub_bootable_image& image : info.bootableImages) {
    fuzz::Check(Trimmed(image.title), "title trimmed");
    const grub_file_location& l = image.kernel.location;
    // A location may have a path, a block list or neither, but not both.
    fuzz::Check(Trimmed(l.text) && !(l.hasPath && l.hasBlockList), "kernel location");
    if (l.hasDevice)
      fuzz::Check(l.device.text.front() == '(' && l.device.text.back() == ')', "device");
    // Arguments must also be non-empty, whereas an empty title or module text passes Trimmed.
    for (const std::string& a : image.kernel.bootArguments)
      fuzz::Check(!a.empty() && Trimmed(a), "argument");
    for (const grub_module& m : image.modules)
      fuzz::Check(Trimmed(m.text), "module");
  }
  return 0;
}
