// Conversion of older site data: older site data files and older database rows.

#include "trust/registry/site_conversion.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/numbers/stringy.h"
#include "foundation/base/numbers/version.h"
#include "foundation/base/text/text_ops.h"
#include "trust/registry/notation_file.h"
#include "trust/registry/side_lined_state.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/base/numbers/win_version.h"
#include "trust/registry/site.h"
#include "trust/registry/site_map_holder.h"
#include "trust/registry/site_row.h"
#include "trust/registry/site_services.h"

namespace orv::registry {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

// Brings stored site data up to the current record version in steps. ConvertSiteDataFile drives
// the file side: an older file is first rewritten in the 1.1.6 layout, then copied into database
// rows, and only then renamed. TransformSiteData separately lifts existing rows to the newest
// version. The steps share one pattern: fields are read strictly in stored order, doubtful values
// are collected in a Faults object while being passed on, and a checksum is built from the row
// followed by the sum of the per-file checksums. Bit 2 of a file's bits decides throughout whether
// notations or side-lined fingerprints belong to it.
UStringRef<UTF8> Text(const char* s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  return UStringRef<UTF8>(p, p + std::strlen(s));
}

// The stored order is little-endian whatever the host, as in the other fixed-width helpers here.
uint32_t Read32(DataReader& in) {
  uint32_t v = 0;
  in >> LittleEndian<4>(v);
  return v;
}

uint16_t Read16(DataReader& in) {
  uint16_t v = 0;
  in >> LittleEndian<2>(v);
  return v;
}

uint8_t Read8(DataReader& in) {
  uint8_t v = 0;
  in >> LittleEndian<1>(v);
  return v;
}

int64_t Read64(DataReader& in) {
  uint64_t v = 0;
  in >> LittleEndian<8>(v);
  return static_cast<int64_t>(v);
}

// The bytes are encoded into a local buffer and sent on as one piece, so a CheckedOutput adds
// exactly the stored form to its checksum.
void Write32(DataWriter& out, uint32_t v) {
  unsigned char b[4];
  Data(b, 4) << LittleEndian<4>(v);
  out << ConstData(b, 4);
}

void Write8(DataWriter& out, uint8_t v) {
  out << ConstData(&v, 1);
}

void Write64(DataWriter& out, int64_t v) {
  unsigned char b[8];
  Data(b, 8) << LittleEndian<8>(static_cast<uint64_t>(v));
  out << ConstData(b, 8);
}

// Feeds the value in a fixed byte order, since a checksum over its memory form would differ
// between hosts.
void Feed64(ChecksumReceiver& crc, uint64_t v) {
  unsigned char b[8];
  Data(b, 8) << LittleEndian<8>(v);
  crc.Receive(ConstData(b, 8));
}

// The result is a copy because the text it is made from is a local that ends with this call.
CopiedUString<UTF8> ManyVersionText(ConstManyVersionRef version) {
  auto text = ManyVersionToText(version);
  ConstData d(text);
  return CopiedUString<UTF8>(UStringRef<UTF8>(d.Start(), d.Start() + d.Length()));
}

ManyVersionOfSize<128> ManyVersionFromText(const AutoUString<UTF8>& text) {
  return TextToManyVersion(ConstData(text.begin(), text.SizeInUnits()));
}

// What the conversions found; becomes bits of XForm115Faults.
struct Faults {
  bool badDate = false, wideValue = false, strayFields = false;
  // The flag is only ever set, so one bad date marks the whole site and later good ones do not
  // clear it. The date itself is not changed.
  void Date(uint32_t seconds) {
    if (Site::IsBadDate(seconds))
      badDate = true;
  }
  // Example: a bad date and stray fields without a wide value give 1 | 4 = 5.
  uint8_t Bits() const {
    return static_cast<uint8_t>((badDate ? 1 : 0) | (wideValue ? 2 : 0) | (strayFields ? 4 : 0));
  }
};

// The older versions of the site data file and how each differs from 1.1.6.
struct LegacyVersion {
  const char* text;
  NotationBufferType notationType;
  // Set for 1.0.5 and 1.0.6 only; passed on to the notation reader along with the type.
  bool olderRecords;
  // When false the file has no field 10, and reading one anyway would shift every field after it.
  bool hasManyVersion;
  bool hasOrigin;  // fields 18 and 19, the origin in 16-bit parts
};
// The texts must stay distinct, as the lookup takes whichever row matches. Example: ">Version
// 1.0.9" has notation type 2 and neither many-version nor origin, so both of those are filled with
// defaults.
const LegacyVersion kLegacyVersions[] = {
    {">Version 1.0.5", 0, true, false, false},  {">Version 1.0.6", 0, true, false, false},
    {">Version 1.0.7", 0, false, false, false}, {">Version 1.0.8", 1, false, false, false},
    {">Version 1.0.9", 2, false, false, false}, {">Version 1.1.0", 2, false, true, false},
    {">Version 1.1.1", 3, false, true, false},  {">Version 1.1.2", 4, false, true, false},
    {">Version 1.1.3", 6, false, true, false},  {">Version 1.1.4", 6, false, true, false},
    {">Version 1.1.5", 6, false, true, true},
};

const char kLastCountedMarker[] = ">LastCountedtag";
const char kSiteFlagsMarker[] = ">SiteFlagsTag";
const char kEndMarker[] = ">End";

// Everything written to the new file, kept with its running checksum; the file is written
// in one piece at the end.
class CheckedOutput : public DataWriter {
 public:
  // Bytes and checksum must grow together: anything appended to one alone would make the stored
  // checksum disagree with the file.
  CheckedOutput& operator<<(ConstData d) override {
    bytes.append(reinterpret_cast<const char*>(d.Start()), d.Length());
    crc.Receive(d);
    return *this;
  }
  std::string bytes;
  ChecksumReceiver crc;
};

// Header and version of a site data file; FormatError for a wrong header.
AutoUString<UTF8> ReadHeaderAndVersion(DataReader& in) {
  if (ReadUTF8File(in).Ref() != Text(cSITE_DATA_FILE_HEADER))
    throw FormatError();
  // The version text is returned unjudged; which versions are acceptable is up to the caller.
  return ReadUTF8File(in);
}

// Reads a marker record and, when it is the expected one, the 32-bit value after it (else 0).
// A marker of a different text is consumed all the same.
uint32_t ReadMarkedValue(DataReader& in, const char* marker) {
  AutoUString<UTF8> text = ReadUTF8File(in);
  // The value is read only after a matching marker. With another text the four bytes that follow
  // stay unread, and the caller gets 0.
  return text.Ref() == Text(marker) ? Read32(in) : 0;
}

std::string StringOf(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Side-lined state and file rows.

void ReadSideLinedState(SideLinedState& state, DataReader& in) {
  uint32_t count = Read32(in);
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char b[16];
    in >> Data(b, 16);
    ConstBuffer record{ConstData(b, 16)};
    // Fingerprints are added to what the state already holds, so callers pass a new one.
    state.AddInspectorFingerPrint(ReadInspectionFingerprint(record));
  }
}

void WriteSideLinedState(DataWriter& out, const SideLinedState& state) {
  // The count goes first because the reader relies on it to know where the list ends. Three
  // fingerprints take 4 + 3 * 16 = 52 bytes.
  Write32(out, state.Count());
  for (unsigned i = 0; i < state.Count(); ++i)
    out << ConstData(Flatten(state.GetInspectionFingerprint(i)));
}

void TransformMessageFileInfo(sqlite3* db, const UStringRef<UTF8>& siteName,
                              const UStringRef<UTF8>& fileName, uint32_t id, uint32_t size,
                              uint32_t date, uint32_t bits) {
  // REPLACE lets TransformSiteData write back a file it has just read, where a plain INSERT would
  // conflict with a row of the same unique key.
  SQLite::AutoStmt replace = SQLite::prepare(
      db,
      "REPLACE INTO MESSAGEFILE_INFO ( Site_Name, File_Name, File_Id, File_Size, File_Date, "
      "File_Bits ) values ( ?, ?, ?, ?, ?, ? )");
  SQLite::bind(replace, 1, siteName);
  SQLite::bind(replace, 2, fileName);
  SQLite::bind(replace, 3, id);
  SQLite::bind(replace, 4, size);
  SQLite::bind(replace, 5, date);
  SQLite::bind(replace, 6, bits);
  // Constructing the Stepper runs the statement; the variable is not used otherwise.
  SQLite::Stepper step(replace);
}

void TransformSideLinedStateToDb(sqlite3* db, const UStringRef<UTF8>& name, uint32_t id,
                                 const SideLinedState& state) {
  {
    // The old fingerprints go first. If the new state is shorter, the surplus rows would otherwise
    // remain under their old sequence numbers.
    SQLite::AutoStmt remove =
        SQLite::prepare(db, "DELETE FROM SIDELINED_STATE WHERE Site_Name = ? AND File_Id = ?");
    SQLite::bind(remove, 1, name);
    SQLite::bind(remove, 2, id);
    SQLite::Stepper step(remove);
  }
  SQLite::AutoStmt insert =
      SQLite::prepare(db,
                      "INSERT INTO SIDELINED_STATE ( Site_Name, File_id, Sequence_Number, "
                      "Inspection_Fingerprint ) values ( ?, ?, ?, ? )");
  // One prepared statement serves all rows. The Stepper lives inside the loop body, so it has
  // ended before the next values are bound.
  for (uint32_t i = 0; i < state.Count(); ++i) {
    ConstDataOfCapacity<16> record = Flatten(state.GetInspectionFingerprint(i));
    SQLite::bind(insert, 1, name);
    SQLite::bind(insert, 2, id);
    SQLite::bind(insert, 3, i);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the blob, which is needed as the record
    // lasts for this turn of the loop only.
    SQLite::bind_blob(insert, 4, ConstData(record), SQLITE_TRANSIENT);
    SQLite::Stepper step(insert);
  }
}

// ---------------------------------------------------------------------------------------
// Older file to 1.1.6 file.

namespace {

void TransformLegacySiteMessageFileInfo(DataReader& in, NotationBufferType type, bool olderRecords,
                                        DataWriter& out, Faults& faults) {
  uint32_t count = Read32(in);
  Write32(out, count);
  for (uint32_t i = 0; i < count; ++i) {
    WriteUTF8File(ReadUTF8File(in).Ref(), out);
    // Declarators are initialized from left to right, so the three reads follow the file order. As
    // arguments of one call their order would not be fixed.
    uint32_t size = Read32(in), date = Read32(in), bits = Read32(in);
    faults.Date(date);
    Write32(out, size);
    Write32(out, date);
    Write32(out, bits);
    // Bits 3 has bit 2 set, so fingerprints follow; bits 1 has not, so notations follow. Taking
    // the wrong branch would misread the rest of the file.
    if ((bits & 2) == 0) {
      NotationFile::TransformLegacyNotations(out, in, type, olderRecords, faults.badDate,
                                             faults.strayFields, faults.wideValue);
    } else {
      SideLinedState state;
      ReadSideLinedState(state, in);
      WriteSideLinedState(out, state);
    }
  }
}

}  // namespace

// The new file is built in memory while the source is read, and replaces it as the last step. A
// failure before that leaves the source as it was.
void TransformLegacySiteData(const UStringRef<UTF8>& name) {
  FileLocation source = StoragePath::GetSiteDataFileLocation(name);
  FileLocation temporary = StoragePath::GetSiteDataTempFileLocation(name);
  // Removes what an interrupted earlier run may have left under the temporary name.
  ForceNonexistenceWithRetry(temporary);
  CheckedOutput out;
  Faults faults;
  {
    // The inner block closes the reader before the new file is moved over the source.
    FileReadingPath path(source, false);
    FileReader in(path, 0);
    AutoUString<UTF8> version = ReadHeaderAndVersion(in);
    const LegacyVersion* legacy = nullptr;
    for (const LegacyVersion& v : kLegacyVersions)
      if (version.Ref() == Text(v.text))
        legacy = &v;
    // An unknown version stops here, before any field is interpreted by a layout that may not fit.
    if (!legacy)
      throw FormatError();
    WriteUTF8File(Text(cSITE_DATA_FILE_HEADER), out);
    WriteUTF8File(Text(cSITE_DATA_FILE_VERSION), out);
    // Fields 3 to 9: kind, URL, position, reply-to, three dates, schedule, version.
    WriteUTF8File(ReadUTF8File(in).Ref(), out);
    WriteUTF8File(ReadUTF8File(in).Ref(), out);
    Write32(out, Read32(in));
    WriteUTF8File(ReadUTF8File(in).Ref(), out);
    for (int i = 0; i < 3; ++i) {
      uint32_t date = Read32(in);
      // A bad date is noted but still written unchanged; the fault bit is the only trace of it.
      faults.Date(date);
      Write32(out, date);
    }
    SiteSchedule schedule;
    schedule.Read(in);
    schedule.Write(out);
    Write32(out, Read32(in));
    // Field 10, the many-version.
    CopiedUString<UTF8> many = legacy->hasManyVersion ? CopiedUString<UTF8>(ReadUTF8File(in).Ref())
                                                      : ManyVersionText(ManyVersionOfSize<128>());
    // Versions before 1.1.0 get the text of a default many-version here, so the field is present
    // in each rewritten file.
    WriteUTF8File(many.Ref(), out);
    // Fields 11 to 16.
    Write64(out, Read64(in));
    Write32(out, Read32(in));
    // These two single bytes are the last status and the protect flag when TransformFileSiteData
    // reads them back.
    Write8(out, Read8(in));
    Write8(out, Read8(in));
    Write32(out, Read32(in));
    Write32(out, Read32(in));
    TransformLegacySiteMessageFileInfo(in, legacy->notationType, legacy->olderRecords, out, faults);
    // Fields 18 and 19.
    uint32_t parts[4] = {0, 0, 0, 0};
    uint32_t partCount = 4;
    uint8_t storedFaults = 0;
    // Version 1.1.5 keeps the parts in 16 bits each and the new layout in 32, so they grow from 8
    // to 16 bytes; count and fault byte keep their size.
    if (legacy->hasOrigin) {
      for (uint32_t& p : parts)
        p = Read16(in);
      partCount = Read32(in);
      storedFaults = Read8(in);
    }
    for (uint32_t p : parts)
      Write32(out, p);
    Write32(out, partCount);
    // Has to come after the file list, because notations and file dates can still add faults.
    // Those found by an earlier conversion are kept by the OR.
    Write8(out, static_cast<uint8_t>(storedFaults | faults.Bits()));
    // Fields 20 and 21.
    WriteUTF8File(Text(kLastCountedMarker), out);
    Write32(out, ReadMarkedValue(in, kLastCountedMarker));
    WriteUTF8File(Text(kSiteFlagsMarker), out);
    // The marker is written even if the older file had none, with the value 0, so the new layout
    // has the same fields in every file.
    Write32(out, ReadMarkedValue(in, kSiteFlagsMarker));
    WriteUTF8File(Text(kEndMarker), out);
  }
  // Taken before it is written itself, so it covers everything from the header to the end marker.
  uint32_t check = out.crc.Checksum();
  Write32(out, check);
  {
    // This block closes the temporary file before the move, so the source is replaced by a
    // finished file.
    FileWritingPath path(temporary, OpenNewFileOrAsNewFile);
    FileWriter writer(path, 0);
    writer << ConstData(reinterpret_cast<const unsigned char*>(out.bytes.data()), out.bytes.size());
  }
  ForceMoveFileWithRetry(temporary, source);
}

// ---------------------------------------------------------------------------------------
// 1.1.6 file to database rows of ">Version 1.1.7".

namespace {

// Each table with rows of a site has to be listed, or old rows would survive beside the converted
// ones. The name column is SiteName in the first table and Site_Name in the others.
const char* const kDeleteSiteRows[] = {
    "DELETE FROM SITEDATA_INFO WHERE SiteName = ?",
    "DELETE FROM MESSAGEFILE_INFO WHERE Site_Name = ?",
    "DELETE FROM NOTATION_FILE WHERE Site_Name = ?",
    "DELETE FROM SIDELINED_STATE WHERE Site_Name = ?",
};

// Opens no transaction of its own: the caller's keeps the deletions from taking effect without the
// new rows.
void DeleteSiteRows(sqlite3* db, const UStringRef<UTF8>& name) {
  for (const char* sql : kDeleteSiteRows) {
    SQLite::AutoStmt remove = SQLite::prepare(db, sql);
    SQLite::bind(remove, 1, name);
    SQLite::Stepper step(remove);
  }
}

void TransformSiteMessageFileInfo(DataReader& in, ChecksumReceiver& checkValue, sqlite3* db,
                                  const UStringRef<UTF8>& name, Faults& faults) {
  SiteServices& services = SiteServices::The();
  uint32_t count = Read32(in);
  // Adding the checksums makes the total independent of the order of the files, and 64 bits leave
  // room for the carries of many 32-bit values.
  uint64_t sum = 0;
  // File ids are given out here by position, starting at 1, and link the file row to its notations
  // or fingerprints.
  for (uint32_t id = 1; id <= count; ++id) {
    AutoUString<UTF8> fileName = ReadUTF8File(in);
    uint32_t size = Read32(in), date = Read32(in), bits = Read32(in);
    faults.Date(date);
    TransformMessageFileInfo(db, name, fileName.Ref(), id, size, date, bits);
    ChecksumReceiver fileCrc;
    CalculateMsgFileCrc(fileCrc, fileName.Ref(), id, size, date, bits);
    if ((bits & 2) == 0) {
      NotationFile::TransformFileNotations(db, in, fileCrc, name, id, faults.badDate,
                                           faults.strayFields, faults.wideValue);
    } else {
      // Fingerprints do not enter the file's checksum; for such a file it covers the file row
      // alone.
      SideLinedState state;
      ReadSideLinedState(state, in);
      TransformSideLinedStateToDb(db, name, id, state);
    }
    sum += fileCrc.Checksum();
    if (id % 16 == 0)
      services.Balance();
  }
  Feed64(checkValue, sum);
}

}  // namespace

void TransformFileSiteData(const UStringRef<UTF8>& name) {
  SQLite::AutoDatabase db = Site::OpenSiteDataDb(StoragePath::GetSiteDataDbLocation());
  {
    // Leaving this block by an exception skips the commit, so the deleted rows come back and the
    // file is still in place.
    SQLite::Transaction transaction(db, SQLite::Transaction::Deferred);
    // The site's older rows go in the same transaction that writes the new ones.
    DeleteSiteRows(db, name);
    FileReadingPath path(StoragePath::GetSiteDataFileLocation(name), false);
    FileReader in(path, 0);
    // The version is not compared here. ConvertSiteDataFile calls this only after it has seen the
    // 1.1.6 text.
    ReadHeaderAndVersion(in);
    Faults faults;
    SiteRow r;
    // The row gets the previous record version, not the newest, because the notations are stored
    // in that older form; TransformSiteData picks its notation type by this text.
    r.siteVersion = Text(cSITE_DATA_PREVIOUS_VERSION);
    r.siteType = ReadUTF8File(in);
    r.siteUrl = ReadUTF8File(in);
    r.position = Read32(in);
    r.replyTo = ReadUTF8File(in);
    r.startDate = Read32(in);
    r.lastDate = Read32(in);
    r.lastScheduled = Read32(in);
    for (uint32_t d : {r.startDate, r.lastDate, r.lastScheduled})
      faults.Date(d);
    SiteSchedule schedule;
    schedule.Read(in);
    r.scheduleOption = schedule.option;
    r.userRepeat = schedule.userRepeat;
    r.publisherRepeat = schedule.publisherRepeat;
    r.currentVersion = Read32(in);
    r.manyVersion = ManyVersionFromText(ReadUTF8File(in));
    r.totalEvaluationTime = Read64(in);
    r.numberOfEvaluations = Read32(in);
    r.lastStatus = Read8(in) != 0;
    r.protect = Read8(in) != 0;
    r.failuresCount = Read32(in);
    r.skipGatheringCount = Read32(in);

    ChecksumReceiver crc;
    // Starts from the fields read so far and must come before the file sum is fed, since a
    // checksum depends on order.
    StartRowCheckValue(crc, r);
    TransformSiteMessageFileInfo(in, crc, db, name, faults);

    WinVersion origin;
    // Four 32-bit parts, then the count, matching what TransformLegacySiteData writes.
    for (uint32_t& part : origin.component)
      part = Read32(in);
    origin.count = Read32(in);
    r.originatingClientVersion = origin.AsUString();
    r.xformFaults = static_cast<uint8_t>(Read8(in) | faults.Bits());
    r.lastCountedTag = ReadMarkedValue(in, kLastCountedMarker);
    r.siteFlagsTag = ReadMarkedValue(in, kSiteFlagsMarker);
    path.Close();
    // The row is written last because its checksum and fault bits are known only after all files
    // are through.
    r.checkValue = crc.Checksum();
    UpdateSiteDataInfo(db, name, r);
    transaction.CommitWithRetry();
  }
  // Outside the inner block, so the transaction has ended before the database is closed.
  db.Dispose();
}

void ConvertSiteDataFile(const UStringRef<UTF8>& name) {
  FileLocation file = StoragePath::GetSiteDataFileLocation(name);
  if (!Exists(file))
    return;
  // Found out in a block of its own, which closes the file before a conversion moves another one
  // over it.
  bool current = false;
  {
    FileReadingPath path(file, false);
    FileReader in(path, 0);
    current = ReadHeaderAndVersion(in).Ref() == Text(cSITE_DATA_FILE_VERSION);
  }
  // The rewritten file is opened again to confirm its version before any database row is touched.
  if (!current) {
    TransformLegacySiteData(name);
    FileReadingPath path(file, false);
    FileReader in(path, 0);
    if (ReadHeaderAndVersion(in).Ref() != Text(cSITE_DATA_FILE_VERSION))
      throw FormatError();
  }
  TransformFileSiteData(name);
  // The file is renamed only after the commit. If the process stops in between, the next call
  // finds it again and repeats the copy, which first deletes the rows of the earlier one. The
  // suffix is added to the full name, so "a.b" becomes "a.b.bak".
  std::string backup = StringOf(file.Name().NameURef()) + ".bak";
  ForceMoveFileWithRetry(file, file.Parent().Child(Text(backup.c_str())));
}

// ---------------------------------------------------------------------------------------
// Database rows of an older record version to ">Version 1.1.8".

void TransformSiteData(sqlite3* db, const UStringRef<UTF8>& name) {
  SiteRow r = ReadSiteRow(db, name);
  if (!r.exists)
    return;
  // Rows written by TransformFileSiteData carry the previous version and so use type 5; a row of
  // any other version is read as type 6.
  NotationBufferType type = r.siteVersion.Ref() == Text(cSITE_DATA_PREVIOUS_VERSION) ? 5 : 6;
  Faults faults;
  for (uint32_t d : {r.startDate, r.lastDate, r.lastScheduled})
    faults.Date(d);

  SQLite::Transaction transaction(db, SQLite::Transaction::Deferred);
  // Set before the checksum is started, so that it is computed for the row in its new version.
  r.siteVersion = Text(cSITE_DATA_VERSION);
  ChecksumReceiver crc;
  StartRowCheckValue(crc, r);

  struct FileRow {
    // A copy, because SQLite's column text is valid only until the statement steps on.
    CopiedUString<UTF8> name;
    uint32_t id, size, date, bits;
  };
  // All file rows are collected first. The loop below writes to the same table, and changing it
  // under an open SELECT would leave it undefined which rows are visited.
  std::vector<FileRow> files;
  {
    SQLite::AutoStmt select = SQLite::prepare(
        db,
        "SELECT File_Name, File_Id, File_Size, File_Date, File_Bits FROM MESSAGEFILE_INFO "
        "WHERE Site_Name = ? ORDER BY File_Id");
    SQLite::bind(select, 1, name);
    for (SQLite::Stepper step(select); step.HasRow(); step.step())
      files.push_back(
          FileRow{CopiedUString<UTF8>(SQLite::column<UStringRef<UTF8>>(select, 0)),
                  SQLite::column<uint32_t>(select, 1), SQLite::column<uint32_t>(select, 2),
                  SQLite::column<uint32_t>(select, 3), SQLite::column<uint32_t>(select, 4)});
  }
  SiteServices& services = SiteServices::The();
  uint64_t sum = 0;
  unsigned n = 0;
  for (const FileRow& f : files) {
    faults.Date(f.date);
    TransformMessageFileInfo(db, name, f.name.Ref(), f.id, f.size, f.date, f.bits);
    ChecksumReceiver fileCrc;
    CalculateMsgFileCrc(fileCrc, f.name.Ref(), f.id, f.size, f.date, f.bits);
    if ((f.bits & 2) == 0) {
      NotationFile::TransformNotations(db, fileCrc, name, type, f.id, faults.badDate,
                                       faults.strayFields, faults.wideValue);
    } else {
      // The fingerprints are held in memory while TransformSideLinedStateToDb deletes and inserts
      // their rows.
      SideLinedState state;
      SQLite::AutoStmt select = SQLite::prepare(
          db,
          "SELECT Inspection_Fingerprint FROM SIDELINED_STATE where Site_Name = ? AND "
          "File_Id = ?");
      SQLite::bind(select, 1, name);
      SQLite::bind(select, 2, f.id);
      for (SQLite::Stepper step(select); step.HasRow(); step.step()) {
        // The blob belongs to the current row, so it is decoded before the next step.
        ConstBuffer in(SQLite::column_blob(select, 0));
        state.AddInspectorFingerPrint(ReadInspectionFingerprint(in));
      }
      // Ends the SELECT before the rows it read are deleted.
      select.Dispose();
      TransformSideLinedStateToDb(db, name, f.id, state);
    }
    sum += fileCrc.Checksum();
    // Counts files rather than using the id, which comes from the database here and need not run
    // without gaps.
    if (++n % 16 == 0)
      services.Balance();
  }
  Feed64(crc, sum);
  // Faults recorded by earlier conversions stay set; this one can only add bits.
  r.xformFaults = static_cast<uint8_t>(r.xformFaults | faults.Bits());
  r.checkValue = crc.Checksum();
  UpdateSiteDataInfo(db, name, r);
  transaction.CommitWithRetry();
}

}  // namespace orv::registry
