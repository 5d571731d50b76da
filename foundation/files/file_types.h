#pragma once

// Content file kinds: what the agent makes of a file by its extension.
//
//   VelkorFileType                     one kind (a small value holding the kind number)
//   AdviceFileTypes::Masthead() ...    the kinds, one static function each
//   AdviceFileTypes::TypeOfExtension   the kind of an extension (".zqf" -> Advice), letter
//                                      case ignored; every unknown or empty one: Miscellany
//   AdviceFileTypes::ExtensionOfType   the extension of a kind (HTML -> ".htm"); empty for
//                                      the kinds without one
//
// Kinds and extensions (the extensions include their dot):
//   1 Masthead ".zqm"   2 Pool ".zqg"   3 Advice ".zqf"   4 HTML ".htm" and ".html"
//   5 Text ".txt"   6 Log ".log"   7 BackLog ".bkg"   8 Inspector ".so"   9 Notation ".dat"
//   10 Site, 11 Profile, 12 Preferences: no extension   13 Miscellany: every other file
//
// Comparison: Miscellany is equal to no kind, itself included, so "both are Miscellany"
// never counts as "same kind"; operator!= is the exact negation of operator==.
//
// Threads: the extension table is a constant built on first use; the first lookup happens
// during start-up on the main thread, and every thread may look up afterwards.
//
// Example:
//   AdviceFileTypes::TypeOfExtension(U8(".ZQF")) == AdviceFileTypes::Advice();   // true
//   AdviceFileTypes::ExtensionOfType(AdviceFileTypes::HTML());                    // ".htm"
//   AdviceFileTypes::Miscellany() == AdviceFileTypes::Miscellany();               // false

#include <cstdint>

#include "foundation/base/text/ustring.h"

namespace orv::files {

// The reserved extensions of the content file kinds.
inline constexpr char cRESERVED_FILE_EXTENSION_SITE_DEFINITION[] = ".zqm";
inline constexpr char cRESERVED_FILE_EXTENSION_ADVICE_POOL[] = ".zqg";
inline constexpr char cRESERVED_FILE_EXTENSION_ADVICE_FILE[] = ".zqf";
inline constexpr char cRESERVED_EXTENSION[] = ".htm";
inline constexpr char cRESERVED_EXTENSION_LONG[] = ".html";
inline constexpr char cRESERVED_FILE_EXTENSION_TEXT[] = ".txt";
inline constexpr char cRESERVED_FILE_EXTENSION_SITE_LOG_FILE[] = ".log";
inline constexpr char cRESERVED_FILE_EXTENSION_SITE_BACKUP_LOG_FILE[] = ".bkg";
inline constexpr char cRESERVED_FILE_EXTENSION_DLL[] = ".so";
inline constexpr char cRESERVED_FILE_EXTENSION_NOTATION[] = ".dat";
inline constexpr char cRESERVED_FILE_EXTENSION_SITE_DATA[] = "";
inline constexpr char cRESERVED_FILE_EXTENSION_PROFILE[] = "";
inline constexpr char cRESERVED_FILE_EXTENSION_PREFERENCES[] = "";

class VelkorFileType {
 public:
  constexpr explicit VelkorFileType(int32_t kind) : kind_(kind) {}
  constexpr int32_t Kind() const { return kind_; }

 private:
  int32_t kind_;
};

bool operator==(VelkorFileType a, VelkorFileType b);
bool operator!=(VelkorFileType a, VelkorFileType b);

struct AdviceFileTypes {
  static constexpr VelkorFileType Masthead() { return VelkorFileType(1); }
  static constexpr VelkorFileType Pool() { return VelkorFileType(2); }
  static constexpr VelkorFileType Advice() { return VelkorFileType(3); }
  static constexpr VelkorFileType HTML() { return VelkorFileType(4); }
  static constexpr VelkorFileType Text() { return VelkorFileType(5); }
  static constexpr VelkorFileType Log() { return VelkorFileType(6); }
  static constexpr VelkorFileType BackLog() { return VelkorFileType(7); }
  static constexpr VelkorFileType Inspector() { return VelkorFileType(8); }
  static constexpr VelkorFileType Notation() { return VelkorFileType(9); }
  static constexpr VelkorFileType Site() { return VelkorFileType(10); }
  static constexpr VelkorFileType Profile() { return VelkorFileType(11); }
  static constexpr VelkorFileType Preferences() { return VelkorFileType(12); }
  static constexpr VelkorFileType Miscellany() { return VelkorFileType(13); }

  static VelkorFileType TypeOfExtension(const base::UStringRef<base::UTF8>& extension);
  // A view of a process-wide text.
  static base::UStringRef<base::UTF8> ExtensionOfType(VelkorFileType type);
};

}  // namespace orv::files
