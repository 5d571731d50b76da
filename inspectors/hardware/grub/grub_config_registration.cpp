// The vocabulary of the legacy GRUB boot menu (grub_config.h): eleven value types, their
// string casts and properties. Every evaluation from "grub config file" reads the file
// again, and the values are not fingerprinted, so no property has a fingerprint; the casts
// read only their operand.

#include <cstdint>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/hardware/grub/grub_config.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::hardware {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace {

using S = inspector_string;
// Every property registration below passes this null as its last argument; the casts pass Same
// instead.
constexpr FingerprintFunction UnknownDependency = nullptr;

// The range is taken from size(), so a NUL byte inside the text does not end it.
S Str(const std::string& s) {
  return AsInspectorString(ConstData(s.data(), s.data() + s.size()));
}

// Positions count from 0, and n is unsigned, so one comparison covers every bad position. The
// result refers into the list, which must outlive its use.
template <class V>
const V& At(const std::vector<V>& list, unsigned long long n) {
  if (n >= list.size())
    throw NoSuchObject();
  return list[n];
}

// A walk over one list of an object: each step yields the next element.
template <class T, class V, const std::vector<V>& (*List)(const T&)>
struct ListIterator {
  // Resetting the position lets one iterator object start a new walk. On an empty list the first
  // step already throws NoSuchObject.
  V First(const T& object) {
    position = 0;
    return Next(object);
  }
  // With two elements, First yields position 0, Next yields position 1, and the following Next
  // throws NoSuchObject from At. That exception is the only end mark a walk gives. The element is
  // returned by value, so it does not depend on the object afterwards.
  V Next(const T& object) { return At(List(object), position++); }
  std::uint64_t position = 0;
};

// The list is handed out by reference because ListIterator takes exactly this function type, and
// because At returns a reference into the list. A copy made here would be gone before the element
// was read.
const std::vector<grub_bootable_image>& ImagesOf(const grub_config_file& f) {
  return f.bootableImages;
}
const std::vector<grub_image_choice>& FallbacksOf(const grub_config_file& f) {
  return f.fallbackImages;
}
// Holds "module" and "modulenounzip" lines together, in menu order; the decompress flag of each
// element tells them apart.
const std::vector<grub_module>& ModulesOf(const grub_bootable_image& b) {
  return b.modules;
}

// Names one instance of the walk for the registrations below. First and Next are inherited, so a
// pointer to them has the member-pointer type of the ListIterator base, not of this struct.
struct grub_bootable_image_iterator
    : ListIterator<grub_config_file, grub_bootable_image, &ImagesOf> {};
struct grub_fallback_image_iterator
    : ListIterator<grub_config_file, grub_image_choice, &FallbacksOf> {};
struct grub_bootable_image_module_iterator
    : ListIterator<grub_bootable_image, grub_module, &ModulesOf> {};
// Written out rather than built on ListIterator, because the stored std::string must pass through
// Str and ListIterator yields the stored type unchanged.
struct grub_kernel_boot_arg_iterator {
  S First(const grub_kernel& k) {
    position = 0;
    return Next(k);
  }
  S Next(const grub_kernel& k) { return Str(At(k.bootArguments, position++)); }
  std::uint64_t position = 0;
};

// A path from an expression: refused when it holds a NUL byte (readGrubConfigFile does).
std::string Bytes(const S& s) {
  // Built from both ends of the range, so an embedded NUL survives the conversion and can be seen
  // by the check in readGrubConfigFile. A copy made as a C string would stop there and name a
  // different file.
  return std::string(reinterpret_cast<const char*>(s.Begin()),
                     reinterpret_cast<const char*>(s.End()));
}

grub_config_file GrubConfigFileOfWorld() {
  grub_config_file info;
  // True means failure here: neither default file could be read with at least one entry in it. The
  // record is then still empty, so it must not be returned.
  if (readDefaultGrubConfigFile(info))
    throw NoSuchObject();
  return info;
}
// The path is used exactly as given; the folder set through SetGrubConfigRoot applies only to the
// default files. A file that can be read but holds no "title" line is reported as no object too.
grub_config_file NamedGrubConfigFileOfWorld(const S& path) {
  grub_config_file info;
  if (readGrubConfigFile(Bytes(path), info))
    throw NoSuchObject();
  return info;
}

// This is the path that was opened. For the default menu it includes the root folder and shows
// which of the two names was used.
S PathOfGrubConfigFile(const grub_config_file& f) {
  return Str(f.path);
}
// As in the other functions here that call a getter, an absent value leaves as NoSuchObject from
// the getter, and a present one is copied out of the record.
grub_image_choice DefaultImageOfGrubConfigFile(const grub_config_file& f) {
  return f.getDefaultImage();
}
// Counts from 0 in menu order. Every "fallback" line with a value before the first "title" adds
// one element, duplicates included.
grub_image_choice NumberedFallbackImageOfGrubConfigFile(unsigned long long n,
                                                        const grub_config_file& f) {
  return At(f.fallbackImages, n);
}
grub_file_location GfxmenuOfGrubConfigFile(const grub_config_file& f) {
  return f.getGfxmenu();
}
grub_file_location SplashimageOfGrubConfigFile(const grub_config_file& f) {
  return f.getSplashimage();
}
integer TimeoutOfGrubConfigFile(const grub_config_file& f) {
  // The cast cannot change the value, because the parser accepts no numeral above 4294967295.
  return integer(static_cast<long long>(f.getTimeout()));
}
// A missing "hiddenmenu" line gives false, not NoSuchObject: the flag has no absent state.
boolean HiddenmenuOfGrubConfigFile(const grub_config_file& f) {
  return f.hiddenmenu;
}
// Counts from 0, as the GRUB menu itself does, so the index of the default image can be used here
// directly: 0 is the entry of the first "title" line.
grub_bootable_image NumberedBootableImageOfGrubConfigFile(unsigned long long n,
                                                          const grub_config_file& f) {
  return At(f.bootableImages, n);
}
// The comparison is by exact bytes and is case-sensitive. Titles were trimmed when read, so a name
// with white space at either end matches nothing, while white space inside must be the same. When
// titles repeat, the entry that comes first in the menu is returned.
grub_bootable_image NamedBootableImageOfGrubConfigFile(const S& title, const grub_config_file& f) {
  const std::string wanted = Bytes(title);
  for (const grub_bootable_image& image : f.bootableImages)
    if (image.title == wanted)
      return image;
  throw NoSuchObject();
}
// Present as soon as the menu has a "color" line before its first "title". Either half can still
// be missing: "color white/blue" has a normal pair and no highlight.
grub_color_scheme ColorSchemeOfGrubConfigFile(const grub_config_file& f) {
  return f.getColorScheme();
}

// Every entry has a title, though it is empty for a "title" line without text, so this never
// throws NoSuchObject.
S TitleOfGrubBootableImage(const grub_bootable_image& b) {
  return Str(b.title);
}
grub_kernel KernelOfGrubBootableImage(const grub_bootable_image& b) {
  return b.getKernel();
}
// The usual "chainloader +1" gives a location with a block list and no path, so asking that
// location for its path throws NoSuchObject.
grub_file_location ChainloaderOfGrubBootableImage(const grub_bootable_image& b) {
  return b.getChainloader();
}
// Everything after the keyword is one location. "initrd /a /b" has the path "/a /b", whereas a
// kernel line is split into words.
grub_file_location InitrdOfGrubBootableImage(const grub_bootable_image& b) {
  return b.getInitrd();
}
// Comes only from a "root" line. An entry that uses "rootnoverify" has no root here, and the other
// way round.
grub_device RootOfGrubBootableImage(const grub_bootable_image& b) {
  return b.getRoot();
}
grub_device RootnoverifyOfGrubBootableImage(const grub_bootable_image& b) {
  return b.getRootnoverify();
}
// True when the entry has the command on any of its lines; text after the keyword is ignored.
boolean SavedefaultOfGrubBootableImage(const grub_bootable_image& b) {
  return b.savedefault;
}
// Set by a line of its own only. In "kernel /vmlinuz quiet" the word is a boot argument and leaves
// this false.
boolean QuietOfGrubBootableImage(const grub_bootable_image& b) {
  return b.quiet;
}
// Counts from 0, unlike the boot arguments of a kernel.
grub_module NumberedModuleOfGrubBootableImage(unsigned long long n, const grub_bootable_image& b) {
  return At(b.modules, n);
}

// Never throws: a "kernel" line without a file has a location with empty text and no parts, and
// NoSuchObject comes only when one of those parts is asked for.
grub_file_location LocationOfGrubKernel(const grub_kernel& k) {
  return k.location;
}
// Boot arguments count from 1.
S NumberedBootArgOfGrubKernel(unsigned long long n, const grub_kernel& k) {
  // For 0 the subtraction below would wrap round to the largest unsigned value, so 0 is refused
  // first. For the arguments "ro quiet", 1 gives "ro", 2 gives "quiet" and 3 throws in At.
  if (n == 0)
    throw NoSuchObject();
  return Str(At(k.bootArguments, n - 1));
}
// The record stores the opposite sense: "modulenounzip" has decompress false and so gives true
// here.
boolean NounzipOfGrubModule(const grub_module& m) {
  return !m.decompress;
}

// The device keeps its brackets, as in "(hd0,0)".
grub_device DeviceOfGrubFileLocation(const grub_file_location& l) {
  return l.getDevice();
}
// Excludes a path: a location that has one of the two throws NoSuchObject for the other, and
// "(hd0,0)" alone throws for both.
grub_block_list BlockListOfGrubFileLocation(const grub_file_location& l) {
  return l.getBlockList();
}
// The part after the device only: "(hd0,0)/boot/x" gives "/boot/x". The string cast gives the
// whole text.
S PathOfGrubFileLocation(const grub_file_location& l) {
  return Str(l.getPath());
}
// A word such as "saved" has no index and throws NoSuchObject, though its string cast still works.
// The cast to long long is lossless, as for the timeout.
integer IndexOfGrubImageChoice(const grub_image_choice& c) {
  return integer(static_cast<long long>(c.getIndex()));
}
// Needs no presence check, since every pair has a foreground; for "/blue" it is empty.
grub_color ForegroundOfGrubColorPair(const grub_color_pair& p) {
  return p.foreground;
}
// Throws for a word without "/", such as "white", but yields an empty colour for "white/".
grub_color BackgroundOfGrubColorPair(const grub_color_pair& p) {
  return p.getBackground();
}
grub_color_pair NormalOfGrubColorScheme(const grub_color_scheme& s) {
  return s.getNormal();
}
grub_color_pair HighlightOfGrubColorScheme(const grub_color_scheme& s) {
  return s.getHighlight();
}

S GrubDeviceAsString(const grub_device& d) {
  return Str(d.text);
}
S GrubBlockListAsString(const grub_block_list& b) {
  return Str(b.text);
}
// Uses the text as written, not the parts put together again, so a location with an unclosed "("
// still has a string although it has no parts.
S GrubFileLocationAsString(const grub_file_location& l) {
  return Str(l.text);
}
S GrubModuleAsString(const grub_module& m) {
  return Str(m.text);
}
// The same text as the title property; the commands of the entry do not show.
S GrubBootableImageAsString(const grub_bootable_image& b) {
  return Str(b.title);
}
S GrubImageChoiceAsString(const grub_image_choice& c) {
  return Str(c.text);
}
S GrubColorAsString(const grub_color& c) {
  return Str(c.text);
}
// Put together from the two colours, so "white" and "white/" both give "white/". Only the
// background property tells them apart.
S GrubColorPairAsString(const grub_color_pair& p) {
  return Str(p.asString());
}

constexpr auto None = FingerprintingChoice::None;
constexpr auto Same = DependsOnlyOnParameters;
using File = grub_config_file;
using Image = grub_bootable_image;

// Objects at namespace scope in one file are initialised in the order they are written, so keep
// the types ahead of the casts and properties that use them. These objects are named nowhere else;
// constructing them is their whole use.
Type<grub_device, None> grubDeviceType;
Type<grub_block_list, None> grubBlockListType;
Type<grub_file_location, None> grubFileLocationType;
Type<grub_kernel, None> grubKernelType;
Type<grub_module, None> grubModuleType;
Type<grub_bootable_image, None> grubBootableImageType;
Type<grub_image_choice, None> grubImageChoice;
Type<grub_color, None> grubColorType;
Type<grub_color_pair, None> grubColorPairType;
Type<grub_color_scheme, None> grubColorSchemeType;
Type<grub_config_file, None> grubConfigFileType;

// Eight of the eleven types have a string cast. The kernel, the colour scheme and the config file
// have none and are reached through their properties.
Cast<grub_device, S> grubDeviceAsString("string", &GrubDeviceAsString, Same);
Cast<grub_block_list, S> grubBlockListAsString("string", &GrubBlockListAsString, Same);
Cast<grub_file_location, S> grubFileLocationAsString("string", &GrubFileLocationAsString, Same);
Cast<grub_module, S> grubModuleAsString("string", &GrubModuleAsString, Same);
Cast<Image, S> grubBootableImageAsString("string", &GrubBootableImageAsString, Same);
Cast<grub_image_choice, S> grubImageChoiceAsString("string", &GrubImageChoiceAsString, Same);
Cast<grub_color, S> grubColorAsString("string", &GrubColorAsString, Same);
Cast<grub_color_pair, S> grubColorPairAsString("string", &GrubColorPairAsString, Same);

// One phrase has two forms: without a name it reads the default files, and with a name it reads
// the file at that path.
GlobalProperty<File> grubConfigFileOfWorld("grub config file", "grub config files",
                                           &GrubConfigFileOfWorld, UnknownDependency);
NamedGlobalProperty<File, S> namedGrubConfigFileOfWorld("grub config file", "grub config files",
                                                        &NamedGrubConfigFileOfWorld,
                                                        UnknownDependency);
Property<File, S> pathOfGrubConfigFile("path", "paths", &PathOfGrubConfigFile, UnknownDependency);
Property<File, grub_image_choice> defaultImageOfGrubConfigFile("default image", "default images",
                                                               &DefaultImageOfGrubConfigFile,
                                                               UnknownDependency);
// The plain form walks all elements and the numbered form below picks one. Both read the same list
// in the same order.
IteratedPropertyOf<grub_fallback_image_iterator, File, grub_image_choice>
    fallbackImagesOfGrubConfigFile("fallback image", "fallback images",
                                   &grub_fallback_image_iterator::First,
                                   &grub_fallback_image_iterator::Next, UnknownDependency);
NumberedProperty<File, grub_image_choice> numberedFallbackImageOfGrubConfigFile(
    "fallback image", "fallback images", &NumberedFallbackImageOfGrubConfigFile, UnknownDependency);
Property<File, grub_file_location> gfxmenuOfGrubConfigFile("gfxmenu", "gfxmenus",
                                                           &GfxmenuOfGrubConfigFile,
                                                           UnknownDependency);
Property<File, grub_file_location> splashimageOfGrubConfigFile("splashimage", "splashimages",
                                                               &SplashimageOfGrubConfigFile,
                                                               UnknownDependency);
Property<File, integer> timeoutOfGrubConfigFile("timeout", "timeouts", &TimeoutOfGrubConfigFile,
                                                UnknownDependency);
Property<File, boolean> hiddenmenuOfGrubConfigFile("hiddenmenu", "hiddenmenus",
                                                   &HiddenmenuOfGrubConfigFile, UnknownDependency);
// Three forms share this phrase: a walk over all entries, a choice by number from 0 and a choice
// by title.
IteratedPropertyOf<grub_bootable_image_iterator, File, Image> bootableImagesOfGrubConfigFile(
    "bootable image", "bootable images", &grub_bootable_image_iterator::First,
    &grub_bootable_image_iterator::Next, UnknownDependency);
NumberedProperty<File, Image> numberedBootableImageOfGrubConfigFile(
    "bootable image", "bootable images", &NumberedBootableImageOfGrubConfigFile, UnknownDependency);
NamedProperty<File, Image, S> namedBootableImageOfGrubConfigFile(
    "bootable image", "bootable images", &NamedBootableImageOfGrubConfigFile, UnknownDependency);
Property<File, grub_color_scheme> colorSchemeOfGrubConfigFile("color scheme", "color schemes",
                                                              &ColorSchemeOfGrubConfigFile,
                                                              UnknownDependency);

Property<Image, S> titleOfGrubBootableImage("title", "titles", &TitleOfGrubBootableImage,
                                            UnknownDependency);
Property<Image, grub_kernel> kernelOfGrubBootableImage("kernel", "kernels",
                                                       &KernelOfGrubBootableImage,
                                                       UnknownDependency);
Property<Image, grub_file_location> chainloaderOfGrubBootableImage("chainloader", "chainloaders",
                                                                   &ChainloaderOfGrubBootableImage,
                                                                   UnknownDependency);
Property<Image, grub_file_location> initrdOfGrubBootableImage("initrd", "initrds",
                                                              &InitrdOfGrubBootableImage,
                                                              UnknownDependency);
Property<Image, grub_device> rootOfGrubBootableImage("root", "roots", &RootOfGrubBootableImage,
                                                     UnknownDependency);
Property<Image, grub_device> rootnoverifyOfGrubBootableImage("rootnoverify", "rootnoverifys",
                                                             &RootnoverifyOfGrubBootableImage,
                                                             UnknownDependency);
Property<Image, boolean> savedefaultOfGrubBootableImage("savedefault", "savedefaults",
                                                        &SavedefaultOfGrubBootableImage,
                                                        UnknownDependency);
Property<Image, boolean> quietOfGrubBootableImage("quiet", "quiets", &QuietOfGrubBootableImage,
                                                  UnknownDependency);
IteratedPropertyOf<grub_bootable_image_module_iterator, Image, grub_module>
    modulesOfGrubBootableImage("module", "modules", &grub_bootable_image_module_iterator::First,
                               &grub_bootable_image_module_iterator::Next, UnknownDependency);
NumberedProperty<Image, grub_module> numberedModuleOfGrubBootableImage(
    "module", "modules", &NumberedModuleOfGrubBootableImage, UnknownDependency);

Property<grub_kernel, grub_file_location> locationOfGrubKernel("location", "locations",
                                                               &LocationOfGrubKernel,
                                                               UnknownDependency);
// The walk starts at the first argument, which the numbered form below calls 1, not 0.
IteratedPropertyOf<grub_kernel_boot_arg_iterator, grub_kernel, S> bootArgsOfGrubKernel(
    "boot argument", "boot arguments", &grub_kernel_boot_arg_iterator::First,
    &grub_kernel_boot_arg_iterator::Next, UnknownDependency);
NumberedProperty<grub_kernel, S> numberedBootArgOfGrubKernel("boot argument", "boot arguments",
                                                             &NumberedBootArgOfGrubKernel,
                                                             UnknownDependency);
Property<grub_module, boolean> nounzipOfGrubModule("nounzip", "nounzips", &NounzipOfGrubModule,
                                                   UnknownDependency);
Property<grub_file_location, grub_device> deviceOfGrubFileLocation("device", "devices",
                                                                   &DeviceOfGrubFileLocation,
                                                                   UnknownDependency);
Property<grub_file_location, grub_block_list> blockListOfGrubFileLocation(
    "block list", "block lists", &BlockListOfGrubFileLocation, UnknownDependency);
// The config file type has a "path" property too; the type of the object decides which of the two
// is meant.
Property<grub_file_location, S> pathOfGrubFileLocation("path", "paths", &PathOfGrubFileLocation,
                                                       UnknownDependency);
Property<grub_image_choice, integer> indexOfGrubImageChoice("index", "indexes",
                                                            &IndexOfGrubImageChoice,
                                                            UnknownDependency);
Property<grub_color_pair, grub_color> foregroundOfGrubColorPair("foreground", "foregrounds",
                                                                &ForegroundOfGrubColorPair,
                                                                UnknownDependency);
Property<grub_color_pair, grub_color> backgroundOfGrubColorPair("background", "backgrounds",
                                                                &BackgroundOfGrubColorPair,
                                                                UnknownDependency);
Property<grub_color_scheme, grub_color_pair> normalOfGrubColorScheme("normal", "normals",
                                                                     &NormalOfGrubColorScheme,
                                                                     UnknownDependency);
Property<grub_color_scheme, grub_color_pair> highlightOfGrubColorScheme("highlight", "highlights",
                                                                        &HighlightOfGrubColorScheme,
                                                                        UnknownDependency);

}  // namespace

}  // namespace orv::hardware
