#pragma once

// Conversion of site data written by older agents, run by Site::Load before it reads a site.
//
//   older site data file (versions 1.0.5 to 1.1.5)
//        | TransformLegacySiteData: rewritten in the 1.1.6 layout (a new file, moved over)
//   1.1.6 site data file
//        | TransformFileSiteData: copied into the database as a row of ">Version 1.1.7";
//        |                        the file is then moved aside with the extension "bak"
//   database row of another record version than ">Version 1.1.8"
//        | TransformSiteData: notations rewritten in the current layout, row ">Version 1.1.8"
//
// Each database step runs in one transaction: the site's old rows are replaced only when all
// new ones are written, so a conversion that fails leaves the older data as it was (the
// older file is moved aside only after its rows are committed). Suspicious values found on
// the way are ORed into the row's XForm115Faults byte: 1 a date before 1997-12-25 (not 0),
// 2 a notation value wider than 32 bits, 4 stray fields in a notation.
//
// A wrong header, a version outside the known ones or a malformed record raises FormatError;
// records of notations that fail their check raise NotationBufferError; the database
// layer's and the file operations' errors pass through. Main thread only.

#include <cstdint>

#include "foundation/base/bytes/checksum.h"
#include "foundation/base_services/sqlite.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {
class DataReader;
class DataWriter;
}  // namespace orv::base

namespace orv::registry {

class SideLinedState;

inline constexpr char cSITE_DATA_FILE_VERSION[] = ">Version 1.1.6";

// The site's data file (StoragePath::GetSiteDataFileLocation), when there is one, converted
// into the database and moved aside; nothing when there is none.
void ConvertSiteDataFile(const base::UStringRef<base::UTF8>& name);
void TransformLegacySiteData(const base::UStringRef<base::UTF8>& name);
void TransformFileSiteData(const base::UStringRef<base::UTF8>& name);
// The site's rows on db rewritten to record version ">Version 1.1.8"; nothing when the site
// has no row.
void TransformSiteData(sqlite3* db, const base::UStringRef<base::UTF8>& name);

void TransformMessageFileInfo(sqlite3* db, const base::UStringRef<base::UTF8>& siteName,
                              const base::UStringRef<base::UTF8>& fileName, uint32_t id,
                              uint32_t size, uint32_t date, uint32_t bits);
void TransformSideLinedStateToDb(sqlite3* db, const base::UStringRef<base::UTF8>& name, uint32_t id,
                                 const SideLinedState& state);
// A 32-bit count, then that many 16-byte fingerprints.
void ReadSideLinedState(SideLinedState& state, base::DataReader& in);
void WriteSideLinedState(base::DataWriter& out, const SideLinedState& state);

}  // namespace orv::registry
