// The site store (trust/registry/site.h): an older agent's site data file of the operator site
// "ops" as Site::Load converts it into the site database and loads it. The site folder holds
// the content files "a.msg" and "c.msg"; any other file the input's rows name is gone.
//
// Checks, for a file that loads:
// - the site saves;
// - the saved site, loaded again as at the agent's next start, loads, and loads as the same
//   site: its record, and per message file its name, id, size, date, flags, fingerprints and
//   notation records;
// - the save kept no notation or fingerprint rows of a file id that no file row of the site
//   holds.
// The storage and settings roots are a scratch folder made once per process under TMPDIR (or
// /tmp) and removed at a normal exit; the data folder is made afresh for every input.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "foundation/base_services/sqlite.h"
#include "foundation/files/file_location.h"
#include "foundation/files/site_type.h"
#include "foundation/files/storage_path.h"
#include "fuzz/agent_scratch_root.h"
#include "fuzz/fuzz_support.h"
#include "trust/crypto/startup.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_file.h"
#include "trust/registry/site.h"
#include "trust/registry/site_map_holder.h"

using namespace orv::registry;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

constexpr unsigned long long kComputerId = 4711;

std::string Text(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

void Write(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0)
    std::abort();
}

struct World {
  std::string root;
  std::string data;  // the data folder below the storage root

  World() {
    // A file of another kind of site has its masthead read, with the crypto library.
    orv::crypto::InitializeOpenSSL(false);
    root = fuzz::AgentScratchRoot("site_data_file_fuzzer");
    data = Text(StoragePath::CreateDataLocation().GetDisplayPath().Ref());
  }

  // As after the agent stopped: no site object, no site map, the database closed.
  static void Stop() {
    Site::DestroyAll();
    Site::CloseSiteDataDb();
    SiteMapHolder::ReleaseAll();
    SiteMapHolder::sitedataDbChecked = false;
  }

  // A data folder with nothing but the input as the site data file of "ops" and the two
  // content files.
  void Fresh(const std::string& input) {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
    StoragePath::CreateDataLocation();
    for (const std::string& folder : {data + "/ops", data + "/ops/__Local"})
      ::mkdir(folder.c_str(), 0755);
    Write(data + "/ops/a.msg", "aaaa");
    Write(data + "/ops/c.msg", "c");
    Write(Text(StoragePath::GetSiteDataFileLocation(U8("ops")).GetDisplayPath().Ref()), input);
  }

  // The action site that operator sites load beside, then "ops".
  static Site* Load() {
    Site* action = Site::CreateSite(SiteType(true, 0, U8(""), U8(""), true),
                                    URL(U8("http://relay.example:52311/gather/actionsite")),
                                    U8("actionsite"), U8(""));
    if (action == nullptr)
      std::abort();
    return Site::Load(U8("ops"), action, kComputerId);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

uint32_t Seconds(Instant t) {
  return static_cast<uint32_t>(t.Microseconds() / 1000000);
}

// What a load made of the site, in the units the database keeps.
std::string Describe(Site& s) {
  std::string d = Text(s.GetSiteType().AsString()) + "|" + Text(s.SiteLocator().Text()) + "|" +
                  Text(s.ReplyTo()) + "|";
  const SiteStatistics& st = s.Statistics();
  for (uint64_t v :
       {uint64_t{Seconds(st.startDate)}, uint64_t{Seconds(st.lastDate)},
        uint64_t{Seconds(st.lastScheduled)}, static_cast<uint64_t>(st.totalEvaluationTime),
        uint64_t{st.numberOfEvaluations}, uint64_t{st.lastStatus}, uint64_t{st.failuresCount},
        uint64_t{st.skipGatheringCount}, uint64_t{s.GetScheduleOption()}, uint64_t{s.UserRepeat()},
        uint64_t{s.PublisherRepeat()}, uint64_t{s.CurrentVersion()}, uint64_t{s.m_protect},
        uint64_t{s.m_xformFaults}, uint64_t{s.m_siteFlagsTag},
        uint64_t{Seconds(s.m_lastCountedTag)}})
    d += std::to_string(v) + ",";
  for (size_t i = 0; i < 128; ++i)
    d += s.CurrentManyVersion()[i] != 0
             ? std::to_string(i) + ":" + std::to_string(s.CurrentManyVersion()[i]) + ","
             : "";
  d += "|" + Text(s.m_originatingClientVersion.AsUString().Ref());
  for (MessageFileLoop loop(&s); loop; ++loop) {
    MessageFile& f = *loop;
    d += "; " + Text(f.Location().Name().NameURef()) + "|" + std::to_string(f.FileId()) + "|" +
         std::to_string(f.Size()) + "|" + std::to_string(Seconds(f.Date())) + "|" +
         std::to_string(f.AbsoluteReport()) + std::to_string(f.SideLined()) +
         std::to_string(f.Unprocessed()) + std::to_string(f.FileMissing()) + "|";
    const SideLinedState& state = f.GetSideLinedState();
    for (uint32_t i = 0; i < state.Count(); ++i) {
      ConstDataOfCapacity<16> flat = Flatten(state.GetInspectionFingerprint(i));
      d += fuzz::Printable(std::string(reinterpret_cast<const char*>(ConstData(flat).Start()), 16));
    }
    if (!f.SideLined()) {
      NotationFile& notations = f.GetNotationFile();
      for (uint32_t i = 0; i < notations.Count(); ++i) {
        NotationBuffer record;
        notations.Read(record, i);
        d += "|" + fuzz::Printable(
                       std::string(reinterpret_cast<const char*>(record.bytes), sizeof record));
      }
    }
  }
  return d;
}

// Notation and fingerprint rows of "ops" whose file id no file row of the site holds.
uint32_t RowsWithoutAFile() {
  uint32_t rows = 0;
  for (const char* table : {"NOTATION_FILE", "SIDELINED_STATE"}) {
    std::string sql = std::string("SELECT count(*) FROM ") + table +
                      " WHERE Site_Name = 'ops' AND File_Id NOT IN (SELECT File_Id FROM "
                      "MESSAGEFILE_INFO WHERE Site_Name = 'ops')";
    SQLite::AutoStmt count = SQLite::prepare(Site::GetSiteDataDb(), sql.c_str());
    SQLite::Stepper step(count);
    rows += SQLite::column<uint32_t>(count, 0);
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& world = TheWorld();
  world.Fresh(fuzz::Bytes(data, size));
  Site* first = nullptr;
  try {
    first = World::Load();
  } catch (...) {
    // A file this agent does not take: the start-up gathers such a site again.
    return 0;
  }
  if (first == nullptr)
    return 0;
  const std::string site = Describe(*first);
  try {
    first->Save(0u, kComputerId);
  } catch (const std::exception& e) {
    fuzz::Fail("a loaded site does not save", site, fuzz::Outcome(e));
  }

  World::Stop();
  Site* second = nullptr;
  try {
    second = World::Load();
  } catch (const std::exception& e) {
    fuzz::Fail("a saved site does not load again", site, fuzz::Outcome(e));
  } catch (...) {
    fuzz::Fail("a saved site does not load again", site, "!");
  }
  fuzz::Check(second != nullptr, "a saved site loads as none", site);
  fuzz::CheckEqual(site, Describe(*second), "the site loaded again");
  fuzz::Check(RowsWithoutAFile() == 0, "a saved site keeps rows of files that are gone", site);
  World::Stop();
  return 0;
}
