#pragma once
// The legacy GRUB boot menu read into a plain record: the menu-wide settings and the boot
// entries. The reader never reports a syntax error: a line it does not understand, a command
// in the wrong place and a value it cannot use are skipped. Values are kept as written,
// trimmed of white space at both ends; locations are split into device, block list and path,
// image choices into text and number, kernel lines into file and arguments, colour words
// into foreground and background. Nothing else is validated.
//
//   GrubConfigFileParser parser("/boot/grub/menu.lst");
//   parser.nextLine("timeout 5");  parser.nextLine("title Linux");
//   GrubConfigFileInfo info;
//   parser.finish(info);                      // true: the record has at least one entry
//
//   readGrubConfigFile(path, info)            false on success (info filled), true when the
//                                             file cannot be read or has no entry (info
//                                             untouched); the engine's interruption passes
//   readDefaultGrubConfigFile(info)           menu.lst, else grub.conf, under the root that
//                                             SetGrubConfigRoot names ("" is the machine's)
//
// Line forms: before the first "title", "default", "fallback", "gfxmenu", "splashimage" and
// "timeout" take "keyword=value", "keyword value" or "keyword = value"; everything else
// (and every line inside an entry) is "keyword value", with "=" an ordinary byte. Keywords
// are case-sensitive; there is no comment syntax ("#title" is an unknown keyword).
//
// Threads: a parser and its record belong to one thread; the root setting is process-wide
// and must not change while a read runs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::hardware {

// A device text such as "(hd0,0)", not parsed.
struct grub_device {
  grub_device() = default;
  explicit grub_device(std::string_view text);
  std::string text;
  static const char* TypeName() { return "grub device"; }
};

// A block-list text such as "+1" or "0+16,100+1", not parsed.
struct grub_block_list {
  grub_block_list() = default;
  explicit grub_block_list(std::string_view text);
  std::string text;
  static const char* TypeName() { return "grub block list"; }
};

// A file location: "(device)path", "(device)blocks", "path" or "blocks".
struct grub_file_location {
  grub_file_location() = default;
  explicit grub_file_location(std::string_view text);
  const grub_device& getDevice() const;         // NoSuchObject when absent
  const grub_block_list& getBlockList() const;  // NoSuchObject when absent
  const std::string& getPath() const;           // NoSuchObject when absent

  std::string text;  // as written, trimmed
  grub_device device;
  bool hasDevice = false;
  grub_block_list blockList;
  bool hasBlockList = false;
  std::string path;
  bool hasPath = false;
  static const char* TypeName() { return "grub file location"; }
};

struct grub_kernel {
  grub_file_location location;
  std::vector<std::string> bootArguments;  // the words after the file, in order
  static const char* TypeName() { return "grub kernel"; }
};

struct grub_module {
  grub_module() = default;
  grub_module(std::string_view text, bool decompress);
  std::string text;        // trimmed, not parsed as a location
  bool decompress = true;  // false for "modulenounzip"
  static const char* TypeName() { return "grub module"; }
};

// A "default" or "fallback" value: a number, or a word such as "saved".
struct grub_image_choice {
  grub_image_choice() = default;
  explicit grub_image_choice(std::string_view text);
  std::uint64_t getIndex() const;  // NoSuchObject when the text is no decimal numeral
  std::string text;
  std::uint64_t index = 0;
  bool hasIndex = false;
  static const char* TypeName() { return "grub image choice"; }
};

struct grub_color {
  grub_color() = default;
  explicit grub_color(std::string_view text);
  std::string text;
  static const char* TypeName() { return "grub color"; }
};

// "foreground/background"; the background is present exactly when the word has a "/".
struct grub_color_pair {
  grub_color_pair() = default;
  explicit grub_color_pair(std::string_view word);
  const grub_color& getBackground() const;  // NoSuchObject when absent
  std::string asString() const;             // foreground "/" background, the "/" always
  grub_color foreground;
  grub_color background;
  bool hasBackground = false;
  static const char* TypeName() { return "grub color pair"; }
};

struct grub_color_scheme {
  const grub_color_pair& getNormal() const;     // NoSuchObject when absent
  const grub_color_pair& getHighlight() const;  // NoSuchObject when absent
  grub_color_pair normal;
  bool hasNormal = false;
  grub_color_pair highlight;
  bool hasHighlight = false;
  static const char* TypeName() { return "grub color scheme"; }
};

// One boot entry.
struct grub_bootable_image {
  grub_bootable_image() = default;
  explicit grub_bootable_image(std::string_view title) : title(title) {}
  const grub_kernel& getKernel() const;              // NoSuchObject when absent
  const grub_file_location& getChainloader() const;  // likewise
  const grub_file_location& getInitrd() const;
  const grub_device& getRoot() const;
  const grub_device& getRootnoverify() const;

  std::string title;
  grub_kernel kernel;
  bool hasKernel = false;
  grub_file_location chainloader;
  bool hasChainloader = false;
  grub_file_location initrd;
  bool hasInitrd = false;
  grub_device root;
  bool hasRoot = false;
  grub_device rootnoverify;
  bool hasRootnoverify = false;
  bool savedefault = false;
  bool quiet = false;
  std::vector<grub_module> modules;
  static const char* TypeName() { return "grub bootable image"; }
};
using GrubBootableImageInfo = grub_bootable_image;

// One parsed file.
struct grub_config_file {
  grub_config_file() = default;
  explicit grub_config_file(std::string path) : path(std::move(path)) {}
  const grub_image_choice& getDefaultImage() const;  // NoSuchObject when absent
  const grub_file_location& getGfxmenu() const;      // likewise
  const grub_file_location& getSplashimage() const;
  std::uint64_t getTimeout() const;
  const grub_color_scheme& getColorScheme() const;

  std::string path;  // as passed to the reader
  grub_image_choice defaultImage;
  bool hasDefault = false;
  std::vector<grub_image_choice> fallbackImages;
  grub_file_location gfxmenu;
  bool hasGfxmenu = false;
  grub_file_location splashimage;
  bool hasSplashimage = false;
  std::uint64_t timeout = 0;
  bool hasTimeout = false;
  bool hiddenmenu = false;
  std::vector<grub_bootable_image> bootableImages;
  grub_color_scheme colorScheme;
  bool hasColorScheme = false;
  static const char* TypeName() { return "grub config file"; }
};
using GrubConfigFileInfo = grub_config_file;

class GrubConfigFileParser {
 public:
  explicit GrubConfigFileParser(std::string path) : file_(std::move(path)) {}
  // One line, without its line ending.
  void nextLine(std::string_view line);
  // Closes the open entry; moves the record into info and returns true when it has an entry.
  bool finish(GrubConfigFileInfo& info);

 private:
  void handleBootableImageSectionLine(std::string_view line);
  void appendBootableImage();
  void doColorLine(std::string_view value);
  void doKernelLine(std::string_view value);

  bool inImageSection_ = false;
  GrubConfigFileInfo file_;
  GrubBootableImageInfo current_;
};

// The line splitters (exposed for tests).
bool gotAssignmentLine(std::string_view line, std::string_view& keyword, std::string_view& value);
bool gotKeywordLine(std::string_view line, std::string_view& keyword, std::string_view& value);

bool readGrubConfigFile(const std::string& path, GrubConfigFileInfo& info);
bool readDefaultGrubConfigFile(GrubConfigFileInfo& info);

// The folder the default menu files are looked for under; "" for the machine's own.
void SetGrubConfigRoot(const std::string& root);

}  // namespace orv::hardware
