// The legacy GRUB menu through the engine: menus the tests write, each read by its path and
// asked one question, and the choice between the two default files under a root of the
// test's own.
#include "inspectors/hardware/grub/grub_config.h"

#include <gtest/gtest.h>

#include <string>

#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::hardware {

using namespace orv::relevance_engine;

namespace {

using namespace expression_table;  // Evaluate, kNone

// One menu, one question. In the expression, "F" stands for the menu read by its path.
struct MenuRow {
  // Becomes the test's name through RowName, so it should stay unique in the table.
  const char* id;
  // The whole text of the file, handed to WriteFile as it stands. Several rows leave out the last
  // newline, so the reader must also take a final line that simply ends, as in "title
  // x\nchainloader +1".
  const char* menu;
  // Expression() replaces each capital F, wherever it stands, so a question may use that letter
  // for nothing but the menu. "PATH" becomes the bare path of the file.
  const char* expression;
  // Compared as a whole with the text Evaluate returns: the type, a colon, then the values, with "
  // | " between the items of a plural. An empty string shows as nothing, so "( string, string ): ,
  // /k" is an empty title followed by /k.
  const char* answer;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of MenuRow.
// A failure then shows the row's id and question instead of raw bytes.
void PrintTo(const MenuRow& row, std::ostream* os) {
  *os << row.id << " [" << row.expression << "]";
}

// The shortest useful menu: a file without a title line has no value at all (see "no-title"), so
// rows that ask about something absent still need one entry.
const char* const kEntry = "title x\n";

// Menu settings count only before the first title and entry commands only after one: a timeout
// below a title is not seen, nor is a kernel above it. When timeout is repeated, the first valid
// value wins, so abc, 7, 9 gives 7, and 4294967295 is the largest accepted. Fallbacks add up
// instead, and a later color line replaces the earlier one whole, so "a/b c/d" followed by "e"
// leaves no highlight. An equals sign separates timeout, fallback and splashimage from their
// values, but not title, kernel or hiddenmenu.
const MenuRow kMenus[] = {
    // Files and entries.
    {"only-title", "title x",
     "(title of it, exists kernel of it, exists chainloader of it, "
     "exists initrd of it, exists root of it, number of modules of it, savedefault of it, "
     "quiet of it) of bootable image 0 of F",
     "( string, boolean, boolean, boolean, boolean, integer, boolean, boolean ): x, False, "
     "False, False, False, 0, False, False"},
    {"no-title", "timeout 5\ndefault 0\nhiddenmenu\n", "exists F", "boolean: False"},
    {"empty-file", "", "exists F", "boolean: False"},
    {"path", kEntry, "path of F = \"PATH\"", "boolean: True"},
    {"entries-in-order", "title a\ntitle b\n  title   My  OS  \n", "titles of bootable images of F",
     "plural string: a | b | My  OS"},
    {"entry-past-the-end", "title a\ntitle b\n", "exists bootable image 2 of F", "boolean: False"},
    {"entry-negative", "title a\n", "exists bootable image (-1) of F", "boolean: False"},
    {"entry-by-title", "title linux\ntitle Linux\nkernel /b\ntitle Linux\nkernel /c\n",
     "path of location of kernel of bootable image \"Linux\" of F", "string: /b"},
    {"entry-by-title-missing", "title Linux \n", "exists bootable image \"linux\" of F",
     "boolean: False"},
    {"entry-as-string", "title  A B \n", "bootable image 0 of F as string", "string: A B"},
    {"keywords-case-sensitive", "Title x\ntitle y\nKERNEL /vmlinuz\n",
     "(number of bootable images of it, exists kernel of bootable image 0 of it) of F",
     "( integer, boolean ): 1, False"},
    {"hash-is-no-comment", "#title x\n# title y\ntitle z\n", "titles of bootable images of F",
     "plural string: z"},
    // Timeout.
    {"timeout-equals", "timeout=5\ntitle x", "timeout of F", "integer: 5"},
    {"timeout-space", "timeout 5\ntitle x", "timeout of F", "integer: 5"},
    {"timeout-space-equals", "timeout = 5\ntitle x", "timeout of F", "integer: 5"},
    {"timeout-equals-after-space", "  timeout =5  \ntitle x", "timeout of F", "integer: 5"},
    {"timeout-alone", "timeout\ntitle x", "exists timeout of F", "boolean: False"},
    {"timeout-with-words", "timeout 5 # seconds\ntitle x", "exists timeout of F", "boolean: False"},
    {"timeout-negative", "timeout -1\ntitle x", "exists timeout of F", "boolean: False"},
    {"timeout-too-large", "timeout 4294967296\ntitle x", "exists timeout of F", "boolean: False"},
    {"timeout-largest", "timeout 4294967295\ntitle x", "timeout of F", "integer: 4294967295"},
    {"timeout-first-valid", "timeout abc\ntimeout 7\ntimeout 9\ntitle x", "timeout of F",
     "integer: 7"},
    {"timeout-first-wins", "timeout 3\ntimeout 7\ntitle x", "timeout of F", "integer: 3"},
    {"timeout-after-title", "title x\ntimeout 3\n", "exists timeout of F", "boolean: False"},
    // Default and fallback.
    {"default-saved", "default saved\ntitle x",
     "(it as string, exists index of it) of default image of F",
     "( string, boolean ): saved, False"},
    {"default-number", "default 1\ntitle a\ntitle b\n",
     "title of bootable image (index of default image of it) of it of F", "string: b"},
    {"default-first-wins", "default 1\ndefault 0\ntitle x", "index of default image of F",
     "integer: 1"},
    {"default-after-title", "title x\ndefault 0\n", "exists default image of F", "boolean: False"},
    {"fallbacks", "fallback 1\nfallback=2\ntitle x", "indexes of fallback images of F",
     "plural integer: 1 | 2"},
    {"fallback-two-words", "fallback 1 2\ntitle x",
     "(it as string, exists index of it) of fallback images of F",
     "plural ( string, boolean ): 1 2, False"},
    {"fallback-numbered", "fallback 1\nfallback saved\ntitle x",
     "(fallback image 1 of it as string, exists fallback image 2 of it) of F",
     "( string, boolean ): saved, False"},
    {"no-fallbacks", kEntry, "number of fallback images of F", "integer: 0"},
    // Locations.
    {"splash-device-path", "splashimage=(hd0,0)/boot/grub/splash.xpm.gz\ntitle x",
     "(it as string = \"(hd0,0)/boot/grub/splash.xpm.gz\", device of it as string = "
     "\"(hd0,0)\", path of it, exists block list of it) of splashimage of F",
     "( boolean, boolean, string, boolean ): True, True, /boot/grub/splash.xpm.gz, False"},
    {"gfxmenu-path", "gfxmenu /boot/message\ntitle x",
     "(path of it, exists device of it) of gfxmenu of F",
     "( string, boolean ): /boot/message, False"},
    {"gfxmenu-first-wins", "gfxmenu /a\ngfxmenu /b\ntitle x", "path of gfxmenu of F", "string: /a"},
    {"chainloader-blocks", "title x\nchainloader +1",
     "(block list of it as string, exists path of it) of chainloader of bootable image 0 of F",
     "( string, boolean ): +1, False"},
    {"chainloader-device-blocks", "title x\nchainloader (hd0,0)+1",
     "(device of it as string = \"(hd0,0)\", block list of it as string) of chainloader of "
     "bootable image 0 of F",
     "( boolean, string ): True, +1"},
    {"chainloader-unclosed", "title x\nchainloader (hd0,0",
     "(it as string = \"(hd0,0\", exists device of it, exists path of it, exists block list "
     "of it) of chainloader of bootable image 0 of F",
     "( boolean, boolean, boolean, boolean ): True, False, False, False"},
    {"device-alone", "title x\ninitrd (hd0,1)  ",
     "(device of it as string = \"(hd0,1)\", exists path of it) of initrd of bootable image "
     "0 of F",
     "( boolean, boolean ): True, False"},
    {"device-space-path", "title x\ninitrd (hd0,0) /initrd.img",
     "(device of it as string = \"(hd0,0)\", path of it) of initrd of bootable image 0 of F",
     "( boolean, string ): True, /initrd.img"},
    // Kernel.
    {"kernel-arguments", "title x\nkernel /vmlinuz ro quiet",
     "(path of location of it, boot arguments of it) of kernel of bootable image 0 of F",
     "plural ( string, string ): /vmlinuz, ro | /vmlinuz, quiet"},
    {"kernel-word-is-no-flag", "title x\nkernel /vmlinuz ro quiet",
     "quiet of bootable image 0 of F", "boolean: False"},
    {"kernel-device-then-path", "title x\nkernel (hd0,0) /vmlinuz ro",
     "(device of location of it as string = \"(hd0,0)\", exists path of location of it, boot "
     "arguments of it) of kernel of bootable image 0 of F",
     "plural ( boolean, boolean, string ): True, False, /vmlinuz | True, False, ro"},
    {"kernel-device-path", "title x\nkernel (hd0,0)/vmlinuz root=/dev/sda1 console=ttyS0,9600",
     "device of location of kernel of bootable image 0 of F", "grub device: (hd0,0)"},
    {"kernel-argument-as-written",
     "title x\nkernel (hd0,0)/vmlinuz root=/dev/sda1 console=ttyS0,9600",
     "boot argument 2 of kernel of bootable image 0 of F", "string: console=ttyS0,9600"},
    {"kernel-no-device", "title x\nkernel /vmlinuz",
     "exists device of location of kernel of bootable image 0 of F", "boolean: False"},
    {"boot-argument-from-one", "title x\nkernel /k a b",
     "(boot argument 1 of it, exists boot argument 0 of it, exists boot argument 3 of it) of "
     "kernel of bootable image 0 of F",
     "( string, boolean, boolean ): a, False, False"},
    {"kernel-first-wins", "title x\nkernel /a\nkernel /b",
     "path of location of kernel of bootable image 0 of F", "string: /a"},
    {"kernel-empty", "title x\nkernel",
     "(location of it as string, number of boot arguments of it) of kernel of bootable image 0 "
     "of F",
     "( string, integer ): , 0"},
    {"kernel-equals-is-no-separator", "title x\nkernel=/vmlinuz",
     "exists kernel of bootable image 0 of F", "boolean: False"},
    {"kernels-per-entry", "title a\nkernel /a\ntitle b\ntitle c\nkernel /c\n",
     "paths of locations of kernels of bootable images of F", "plural string: /a | /c"},
    // Entry commands.
    {"root-devices", "title x\nroot (hd0,0)\nroot (hd1,0)\nrootnoverify  (hd2,0) \n",
     "(root of it as string = \"(hd0,0)\", rootnoverify of it as string = \"(hd2,0)\") of "
     "bootable image 0 of F",
     "( boolean, boolean ): True, True"},
    {"flags", "title x\nsavedefault 3\nquiet",
     "(savedefault of it, quiet of it) of bootable image 0 of F",
     "( boolean, boolean ): True, True"},
    {"modules", "title x\nmodule /boot/x.gz\nmodulenounzip /boot/y",
     "(it as string, nounzip of it) of modules of bootable image 0 of F",
     "plural ( string, boolean ): /boot/x.gz, False | /boot/y, True"},
    {"module-numbered", "title x\nmodule /a\nmodule /b",
     "(module 0 of it as string, exists module 2 of it) of bootable image 0 of F",
     "( string, boolean ): /a, False"},
    {"entry-command-before-title", "kernel /vmlinuz\ntitle x",
     "exists kernel of bootable image 0 of F", "boolean: False"},
    {"menu-command-in-entry", "title x\nhiddenmenu\ncolor red\n",
     "(hiddenmenu of it, exists color scheme of it) of F", "( boolean, boolean ): False, False"},
    // Menu flags and colours.
    {"hiddenmenu", "hiddenmenu yes\ntitle x", "hiddenmenu of F", "boolean: True"},
    {"hiddenmenu-equals", "hiddenmenu=1\ntitle x", "hiddenmenu of F", "boolean: False"},
    {"no-hiddenmenu", kEntry, "hiddenmenu of F", "boolean: False"},
    {"colors-two-pairs", "color light-gray/blue black/light-gray\ntitle x",
     "(foreground of normal of it as string, background of normal of it as string, "
     "foreground of highlight of it as string, highlight of it as string) of color scheme of F",
     "( string, string, string, string ): light-gray, blue, black, black/light-gray"},
    {"color-one-word", "color white\ntitle x",
     "(normal of it as string, exists background of normal of it, exists highlight of it) of "
     "color scheme of F",
     "( string, boolean, boolean ): white/, False, False"},
    {"color-empty-background", "color white/\ntitle x",
     "(background of normal of it as string, normal of it as string) of color scheme of F",
     "( string, string ): , white/"},
    {"color-alone", "color\ntitle x",
     "(exists normal of it, exists highlight of it) of color scheme of F",
     "( boolean, boolean ): False, False"},
    {"color-replaced", "color a/b c/d\ncolor e\ntitle x",
     "(normal of it as string, exists highlight of it) of color scheme of F",
     "( string, boolean ): e/, False"},
    {"no-color", kEntry, "exists color scheme of F", "boolean: False"},
    // Title values.
    {"title-equals-keyword", "title=x\ntitle y", "titles of bootable images of F",
     "plural string: y"},
    {"title-space-equals", "title =x", "titles of bootable images of F", "plural string: =x"},
    {"title-empty", "title\nkernel /k",
     "(title of it, path of location of kernel of it) of "
     "bootable image 0 of F",
     "( string, string ): , /k"},
    // Line endings and a long menu (past the interruption checks).
    {"crlf", "timeout 4\r\ntitle a\r\nkernel /k r\r\n",
     "(timeout of it, boot arguments of kernel of bootable image 0 of it) of F",
     "plural ( integer, string ): 4, r"},
};

// GoogleTest builds a new fixture for each row, so each menu lies in a TempFolder of its own and
// no row reads a file left by another.
class GrubMenus : public ::testing::TestWithParam<MenuRow> {
 protected:
  // Turns a row's question into one the engine can evaluate. With the path /t/menu.lst, "exists F"
  // becomes: exists grub config file "/t/menu.lst".
  static std::string Expression(const std::string& text, const std::string& path) {
    std::string out;
    // Walks the row's text and not the growing result, so a capital F inside the inserted path is
    // left alone.
    for (char c : text) {
      if (c == 'F')
        out += "grub config file \"" + path + "\"";
      else
        out += c;
    }
    std::string::size_type at;
    // Each search starts again at the front, so the loop ends only because the folder's path does
    // not itself contain PATH. The replaced length, 4, is that of the placeholder.
    while ((at = out.find("PATH")) != std::string::npos)
      out.replace(at, 4, path);
    return out;
  }
  TempFolder dir_;
};

// The file has to be on disk before Evaluate runs, because the expression opens it by name.
TEST_P(GrubMenus, Answers) {
  const MenuRow& row = GetParam();
  // The expression names this path outright, so the file name plays no part in the choice between
  // the default files. Only GrubDefaultFiles exercises that choice.
  std::string path = dir_.File("menu.lst");
  WriteFile(path, row.menu);
  EXPECT_EQ(Evaluate(Expression(row.expression, path), {}), row.answer);
}

// Makes one test per row. ValuesIn copies the rows, which is cheap and leaves nothing dangling,
// since a MenuRow holds only pointers to string literals.
INSTANTIATE_TEST_SUITE_P(
    Table, GrubMenus, ::testing::ValuesIn(kMenus),
    [](const ::testing::TestParamInfo<MenuRow>& info) {
      // RowName takes the parameter info of a Row, so a Row is built here with just the id filled
      // in, and the index is passed on. The ids contain hyphens, which GoogleTest does not accept
      // in test names, so they are not returned directly.
      return RowName(::testing::TestParamInfo<Row>({info.param.id, "", ""}, info.index));
    });

// Writes 2001 lines: one timeout, then a title and a kernel for each of 1000 entries. Entries
// count from 0, so the last one is number 999.
TEST(GrubMenuFile, LongMenuKeepsEveryEntry) {
  TempFolder dir;
  std::string menu = "timeout 1\n";
  for (int i = 0; i < 1000; ++i)
    menu += "title e" + std::to_string(i) + "\nkernel /k" + std::to_string(i) + "\n";
  WriteFile(dir.File("menu"), menu);
  const std::string f = "grub config file \"" + dir.File("menu") + "\"";
  // The count shows that no entry was lost. Asking the last entry for both title and kernel shows
  // that the two still belong together, as a slip by one would give e999 beside another kernel.
  EXPECT_EQ(Evaluate("(number of bootable images of it, title of bootable image 999 of it, path "
                     "of location of kernel of bootable image 999 of it) of " +
                         f,
                     {}),
            "( integer, string, string ): 1000, e999, /k999");
}

// A path given in the expression is final. A usable default file is set up under the root, so a
// reader that fell back to it would answer True here.
TEST(GrubMenuFile, NamedFileThatIsMissingHasNoValue) {
  TempFolder dir;
  SetGrubConfigRoot(dir.Path());
  RunCommand("mkdir -p '" + dir.Path() + "/boot/grub'");
  WriteFile(dir.File("boot/grub/grub.conf"), kEntry);  // never a fallback for a named file
  EXPECT_EQ(Evaluate("exists grub config file \"" + dir.File("missing") + "\"", {}),
            "boolean: False");
  // The folder itself exists but is no menu, so it has no value either.
  EXPECT_EQ(Evaluate("exists grub config file \"" + dir.Path() + "\"", {}), "boolean: False");
  // The root is shared by the whole test program and would otherwise keep pointing at this test's
  // folder.
  SetGrubConfigRoot("");
}

// The engine reads %00 in a string literal as a NUL byte. The path must be refused as a whole and
// not end at that byte, as a C string would.
TEST(GrubMenuFile, PathWithNulByteNamesNoFile) {
  TempFolder dir;
  WriteFile(dir.File("menu"), kEntry);
  // "%00" cut short would name the file written above.
  EXPECT_EQ(Evaluate("exists grub config file \"" + dir.File("menu") + "%00.other\"", {}),
            "boolean: False");
  GrubConfigFileInfo info;
  // The reader returns true when it fails and false when it has filled info. The NUL is added as a
  // one-character std::string because a plain literal would be cut at that byte while being
  // converted.
  EXPECT_TRUE(readGrubConfigFile(dir.File("menu") + std::string(1, '\0') + "x", info));
  // The same file is read without trouble under its plain path, so the refusal above came from the
  // NUL byte and not from the contents.
  EXPECT_FALSE(readGrubConfigFile(dir.File("menu"), info));
}

// An evaluation that is being stopped while the reader is in a long menu stops: the stop is
// no unreadable file (after which the other default file would be read and the evaluation
// would run on).
struct Stopping : InspectorContext, InspectorInterrupter {
  // Derives from the engine's interruption type, which lets the test expect the base class and
  // still throw something of its own.
  struct Stop : InspectorInterruption {};
  // Nothing is put off as too early, so the test does not depend on how fast the menu is read.
  bool TooSoon() const override { return false; }
  void ThrowInterruptingEvent() const override { throw Stop(); }
};

// Calls the reader directly, so that an exception passing through it can be told apart from its
// ordinary failure result.
TEST(GrubMenuFile, InterruptionInsideTheReaderEndsTheEvaluation) {
  TempFolder dir;
  std::string menu;
  // 300 title lines are enough for the reader to reach an interruption check, while the single
  // line of the short menu below is not.
  for (int i = 0; i < 300; ++i)
    menu += "title e" + std::to_string(i) + "\n";
  WriteFile(dir.File("menu"), menu);
  Stopping stopping;
  // Makes the stopping context current until the end of the test. It is declared after the context
  // it points to, so it is destroyed first and never refers to a dead object.
  InspectorContextMaintainer scope(&stopping);
  GrubConfigFileInfo info;
  // The interruption must leave the reader as an exception. Returned as true, it would look like
  // an unreadable file.
  EXPECT_THROW(readGrubConfigFile(dir.File("menu"), info), InspectorInterruption);
  // A reading that was cut off hands over no entries, not even those parsed before the stop.
  EXPECT_TRUE(info.bootableImages.empty());
  // A short menu meets no check.
  WriteFile(dir.File("short"), "title a\n");
  // The stopping context is still current, so a check during this read would throw and fail the
  // test. False means the menu was read.
  EXPECT_FALSE(readGrubConfigFile(dir.File("short"), info));
}

// The default files under a root of the test's own.
class GrubDefaultFiles : public ::testing::Test {
 protected:
  // Creates the folder but neither file, so each test decides which of the two exist. The quotes
  // keep a path with spaces as one argument to the shell.
  void SetUp() override {
    RunCommand("mkdir -p '" + dir_.Path() + "/boot/grub'");
    SetGrubConfigRoot(dir_.Path());
  }
  // GoogleTest runs this even after a failed expectation, so the next test does not inherit a root
  // in this folder.
  void TearDown() override { SetGrubConfigRoot(""); }
  // The default file that is tried first.
  std::string Menu() const { return dir_.File("boot/grub/menu.lst"); }
  // The second choice, used when the first is missing or has no entry.
  std::string Conf() const { return dir_.File("boot/grub/grub.conf"); }
  TempFolder dir_;
};

// Both files are usable and differ in their title, so path and title together show which was read.
// A single title in the answer also shows that the two menus are not merged.
TEST_F(GrubDefaultFiles, MenuListFirst) {
  WriteFile(Menu(), "title menu\n");
  WriteFile(Conf(), "title conf\n");
  EXPECT_EQ(Evaluate("(path of it, titles of bootable images of it) of grub config file", {}),
            "plural ( string, string ): " + Menu() + ", menu");
}

// Two ways to reach the second file: first the menu list does not exist, then it exists but
// contains settings and no title line.
TEST_F(GrubDefaultFiles, ConfWhenMenuListIsMissingOrHasNoEntry) {
  WriteFile(Conf(), "title conf\n");
  EXPECT_EQ(Evaluate("path of grub config file", {}), "string: " + Conf());
  WriteFile(Menu(), "timeout 5\ndefault 0\n");
  // The rejected menu list set a timeout of 5 and grub.conf sets none. The answer False proves
  // that nothing from the first file is carried into the result of the second.
  EXPECT_EQ(Evaluate("(path of it, exists timeout of it) of grub config file", {}),
            "( string, boolean ): " + Conf() + ", False");
}

// Covers both files missing, and then both present but without an entry.
TEST_F(GrubDefaultFiles, NeitherFileHasNoValue) {
  EXPECT_EQ(Evaluate("exists grub config file", {}), "boolean: False");
  WriteFile(Menu(), "");
  WriteFile(Conf(), "hiddenmenu\n");
  // Here the question is not wrapped in "exists", which would turn the absence into False, so the
  // evaluation itself ends without a value.
  EXPECT_EQ(Evaluate("path of grub config file", {}), kNone);
}

}  // namespace

}  // namespace orv::hardware
