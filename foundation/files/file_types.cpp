/*
 * Translates between file extensions and kind numbers by scanning one constant table in order, in
 * either direction. Each scan ends at the row with kind 0, which must stay last.
 */
#include "foundation/files/file_types.h"

#include "foundation/base/text/text_ops.h"

namespace orv::files {

using namespace orv::base;

namespace {

struct ExtensionRow {
  UStringRef<UTF8> extension;
  int32_t kind;
};

// In lookup order; the last row (kind 0, not a kind) ends the table. ".htm" comes before
// ".html", so HTML gives ".htm".
const ExtensionRow* Table() {
  // Built once, on the first call, and shared by all later lookups.
  static const ExtensionRow rows[] = {
      {U8(cRESERVED_FILE_EXTENSION_SITE_DEFINITION), 1},
      {U8(cRESERVED_FILE_EXTENSION_ADVICE_POOL), 2},
      {U8(cRESERVED_FILE_EXTENSION_ADVICE_FILE), 3},
      {U8(cRESERVED_EXTENSION), 4},
      {U8(cRESERVED_EXTENSION_LONG), 4},
      {U8(cRESERVED_FILE_EXTENSION_TEXT), 5},
      {U8(cRESERVED_FILE_EXTENSION_SITE_LOG_FILE), 6},
      {U8(cRESERVED_FILE_EXTENSION_SITE_BACKUP_LOG_FILE), 7},
      {U8(cRESERVED_FILE_EXTENSION_DLL), 8},
      {U8(cRESERVED_FILE_EXTENSION_NOTATION), 9},
      {U8(cRESERVED_FILE_EXTENSION_SITE_DATA), 10},
      {U8(cRESERVED_FILE_EXTENSION_PREFERENCES), 12},
      {U8(cRESERVED_FILE_EXTENSION_PROFILE), 11},
      {U8(""), 0},
  };
  return rows;
}

}  // namespace

bool operator==(VelkorFileType a, VelkorFileType b) {
  // Testing a alone is enough, since both kinds are already known to be equal.
  return a.Kind() == b.Kind() && a.Kind() != AdviceFileTypes::Miscellany().Kind();
}

bool operator!=(VelkorFileType a, VelkorFileType b) {
  return !(a == b);
}

VelkorFileType AdviceFileTypes::TypeOfExtension(const UStringRef<UTF8>& extension) {
  for (const ExtensionRow* row = Table(); row->kind != 0; ++row) {
    // Rows without extension name kinds that no extension can select.
    if (row->extension.SizeInUnits() == 0)
      continue;
    // Compares the whole extension including its dot, so "zqf" does not match ".zqf".
    if (EqualIgnoringCase(row->extension, extension))
      return VelkorFileType(row->kind);
  }
  return Miscellany();
}

UStringRef<UTF8> AdviceFileTypes::ExtensionOfType(VelkorFileType type) {
  const ExtensionRow* row = Table();
  // Kind 4 stops at ".htm", the first of its two rows. A kind without a row, such as 13 or 99,
  // runs to the end row and gets its empty extension.
  while (row->kind != 0 && row->kind != type.Kind())
    ++row;
  return row->extension;
}

}  // namespace orv::files
