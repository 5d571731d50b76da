// The notation cache and the open-file pools: a message's notation taken from the cache
// (hit), taken while the evaluation walks more messages than the cache holds (every take
// evicts, writes back and reads), against the same reads and writes made directly on the
// notation store; and a read of a message file through the pool when its files fit and
// when they do not.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/site_roots.h"
#include "content/evaluation/notation_cache.h"
#include "foundation/files/open_file.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/system_root.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_file.h"
#include "trust/registry/site.h"
#include "trust/registry/site_map_holder.h"

using namespace orv::evaluation;
using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

using Roots = bench::SiteRoots;

NotationBuffer Record(uint32_t i) {
  NotationBuffer b;
  b.Set<uint32_t>(0, 0x18);
  b.Set<uint32_t>(4, 10 * i);
  b.Set<uint32_t>(8, 10 * i + 9);
  b.Set<uint64_t>(16, 1000 + i);
  b.Set<uint16_t>(48, 1);
  return b;
}

// A site with one message file of n messages, their records stored, and their locations.
struct Messages {
  Messages(const Roots& roots, uint32_t n) {
    site =
        Site::CreateSite(SiteType(true, 1, View("operator"), View(""), false),
                         URL(View("http://relay.example/gather/bench")), View("bench"), View(""));
    std::ofstream(roots.Data() + "/bench/m.zqf") << "a message file";
    file = site->AddMessageFile(site->SiteFolder().Child(View("m.zqf")));
    file->FileInSync();
    for (uint32_t i = 0; i < n; ++i) {
      file->GetNotationFile().Write(Record(i), i);
      where.push_back(std::make_unique<MessageLocation>(
          *file, i, PersistentMessageLocationData{0x18, 10 * i, 10 * i + 9, 0}));
    }
  }
  ~Messages() {
    NotationCache::TheNotationCache()->ReleaseAll();
    where.clear();
  }
  Site* site;
  MessageFile* file;
  std::vector<std::unique_ptr<MessageLocation>> where;
};

void CachedNotationHit(benchmark::State& state) {
  Roots roots;
  Messages m(roots, 100);
  uint32_t i = 0;
  for (auto _ : state) {
    NotationReference n(*m.where[i]);
    benchmark::DoNotOptimize(n->Flags());
    i = (i + 1) % 100;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CachedNotationHit);

// More messages than the cache holds, each changed: every take evicts one.
void CachedNotationChangeWithEviction(benchmark::State& state) {
  Roots roots;
  Messages m(roots, 1000);
  uint32_t i = 0, sequence = 0;
  for (auto _ : state) {
    NotationReference n(*m.where[i]);
    n.SetMutable()->SetReportSequence(++sequence);
    i = (i + 1) % 1000;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CachedNotationChangeWithEviction);

// The same work made directly on the store: read, unpack, change, pack, write.
void DirectNotationChange(benchmark::State& state) {
  Roots roots;
  Messages m(roots, 1000);
  NotationFile& store = m.file->GetNotationFile();
  uint32_t i = 0, sequence = 0;
  for (auto _ : state) {
    NotationBuffer record;
    store.Read(record, i);
    Notation n;
    n.Unpack(record);
    n.SetReportSequence(++sequence);
    n.Pack(record);
    store.Write(record, i);
    i = (i + 1) % 1000;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DirectNotationChange);

// Reading 64 bytes of one of `files` message files in turn: up to 8 stay open, 9 and more
// make every open close another.
void PooledMessageFileRead(benchmark::State& state) {
  Roots roots;
  const int files = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<OpenFileCache>> pool;
  for (int i = 0; i < files; ++i) {
    std::string path = roots.Data() + "/p" + std::to_string(i);
    std::ofstream(path) << std::string(4096, 'x');
    pool.push_back(std::make_unique<OpenFileCache>(FileLocation(View(path))));
  }
  unsigned char bytes[64];
  int i = 0;
  for (auto _ : state) {
    PoolUse<OpenFileCache> use(*pool[i]);
    FileReader reader(pool[i]->ReadingPath(), 1024);
    reader >> Data(bytes, sizeof bytes);
    benchmark::DoNotOptimize(bytes[0]);
    i = (i + 1) % files;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PooledMessageFileRead)->Arg(8)->Arg(9);

}  // namespace
