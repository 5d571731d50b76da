// The merger of a document's leaf lists (exchange/filelist/file_list_merger.h), over leaves
// made from the input: up to four leaves of up to six entries, names from a small set that
// holds names equal but for case, version vectors of two small parts.
//
// Checks: the merged list is in name order ignoring case; no name appears twice when no leaf
// listed a name twice; every merged entry is an entry of some leaf that its leaf covered;
// the merged source versions are the part-wise maximum of the leaves' from the first leaf
// with versions on; replaying twice gives the same list; and, when no leaf lists a name
// twice, the merged entries are those of a plain model of the same rules that keeps the
// result in a map by exact name.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/numbers/version.h"
#include "foundation/base/text/text_ops.h"
#include "fuzz/fuzz_support.h"
#include "exchange/filelist/file_list_merger.h"

using namespace orv::filelist;
using namespace orv::base;
using namespace orv::files;

namespace {

const char* const kNames[] = {"a", "A", "b", "B", "ab", "Ab", "aB", "c"};

class Collect : public FileListReceiver {
 public:
  void Start(const FileListHeaderSet& h) override { header = h; }
  void ReceiveFileListEntry(const STDFileItem& item) override { items.push_back(item); }
  void ReceiveEnd() override {}
  FileListHeaderSet header;
  std::vector<STDFileItem> items;
};

std::string Key(const STDFileItem& item) {
  return std::string(reinterpret_cast<const char*>(item.name.NameURef().begin()),
                     item.name.NameURef().SizeInUnits()) +
         "#" + std::to_string(item.size);
}

// The rules over a map by exact name: what the merger must give, order aside.
class Model {
 public:
  void Leaf(const ManyVersionOfSize<128>& leafVersions, const std::vector<STDFileItem>& items) {
    const ManyVersionOfSize<128> previousVersions = versions_;
    const bool newer = previousVersions.Ref() <= leafVersions.Ref();
    std::map<std::string, STDFileItem> merged;
    for (const STDFileItem& item : items) {
      if (!Dominates(leafVersions, item.modificationVersions) ||
          !Dominates(item.modificationVersions, item.creationVersions))
        continue;
      const std::string name = Name(item);
      auto match = result_.find(name);
      if (match == result_.end()) {
        if (!StrictlyDominates(previousVersions, item.modificationVersions))
          merged.emplace(name, item);
        continue;
      }
      const bool d1 = Dominates(previousVersions, item.modificationVersions);
      const bool d2 = Dominates(leafVersions, match->second.modificationVersions);
      const bool incoming = d1 != d2 ? d2 : newer;
      merged.emplace(name, incoming ? item : match->second);
    }
    for (const auto& [name, previous] : result_) {
      if (merged.count(name) == 0 &&
          !StrictlyDominates(leafVersions, previous.modificationVersions))
        merged.emplace(name, previous);
    }
    result_ = merged;
    versions_ =
        WithoutTrailingZeroes(versions_).IsEmpty() ? leafVersions : Sup(versions_, leafVersions);
  }
  std::set<std::string> Keys() const {
    std::set<std::string> keys;
    for (const auto& entry : result_)
      keys.insert(Key(entry.second));
    return keys;
  }

 private:
  static std::string Name(const STDFileItem& item) {
    return std::string(reinterpret_cast<const char*>(item.name.NameURef().begin()),
                       item.name.NameURef().SizeInUnits());
  }
  std::map<std::string, STDFileItem> result_;
  ManyVersionOfSize<128> versions_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  auto next = [&]() -> unsigned { return at < size ? data[at++] : 0; };
  FileListMerger merger;
  merger.Reset();
  std::set<std::string> covered;  // entries their leaf covered
  bool duplicateInALeaf = false;
  ManyVersionOfSize<128> expectedVersions;
  Model model;
  const unsigned leaves = 1 + next() % 4;
  for (unsigned leaf = 0; leaf < leaves; ++leaf) {
    FileListHeaderSet header;
    header.sourceVersions[0] = next() % 4;
    header.sourceVersions[1] = next() % 4;
    header.version = leaf + 1;
    if (WithoutTrailingZeroes(expectedVersions).IsEmpty()) {
      expectedVersions = header.sourceVersions;
    } else {
      expectedVersions = Sup(expectedVersions, header.sourceVersions);
    }
    FileListReceiver& r = merger.StartLeafList();
    r.Start(header);
    std::vector<STDFileItem> leafItems;
    const unsigned entries = next() % 7;
    std::set<std::string> names;
    for (unsigned e = 0; e < entries; ++e) {
      const unsigned code = next();
      const char* name = kNames[code % 8];
      duplicateInALeaf |= !names.insert(name).second;
      ManyVersionOfSize<128> creation, modification;
      creation[0] = (code >> 3) & 1;
      creation[1] = (code >> 4) & 1;
      modification[0] = creation[0] + ((code >> 5) & 1);
      modification[1] = creation[1] + ((code >> 6) & 1);
      STDFileItem item(
          STDFileItem::ClientFileType(), URL(),
          UStringRef<UTF8>(reinterpret_cast<const UTF8::Unit*>(name),
                           reinterpret_cast<const UTF8::Unit*>(name) + std::string(name).size()),
          Instant(0), leaf * 100 + e, {}, creation, modification, U8(""));
      if (Dominates(header.sourceVersions, modification))
        covered.insert(Key(item));
      r.ReceiveFileListEntry(item);
      leafItems.push_back(item);
    }
    r.ReceiveEnd();
    model.Leaf(header.sourceVersions, leafItems);
  }
  Collect first, second, taken;
  merger.PutMergedFileList(first);
  merger.PutMergedFileList(second);
  merger.TakeMergedFileList(taken);
  fuzz::Check(first.items.size() == second.items.size(), "merger: replays differ");
  fuzz::Check(taken.items.size() == first.items.size(), "merger: the taken list differs");
  fuzz::Check(merger.MergedItems().empty(), "merger: items left after the list was taken");
  for (std::size_t i = 0; i < taken.items.size(); ++i)
    fuzz::Check(Key(taken.items[i]) == Key(first.items[i]), "merger: the taken list differs");
  std::set<std::string> exact;
  for (std::size_t i = 0; i < first.items.size(); ++i) {
    const STDFileItem& item = first.items[i];
    fuzz::Check(covered.count(Key(item)) == 1, "merger: an entry no leaf covered", Key(item));
    fuzz::Check(Key(item) == Key(second.items[i]), "merger: replays differ");
    if (i > 0)
      fuzz::Check(!FileItemNameIsLess(item, first.items[i - 1]), "merger: out of order",
                  Key(first.items[i - 1]), Key(item));
    const bool fresh = exact.insert(Key(item).substr(0, Key(item).find('#'))).second;
    fuzz::Check(fresh || duplicateInALeaf, "merger: a name twice", Key(item));
  }
  fuzz::Check(first.header.sourceVersions.Ref() == expectedVersions.Ref(),
              "merger: merged versions are not the maximum");
  if (!duplicateInALeaf) {
    std::set<std::string> merged;
    std::string mergedText, modelText;
    for (const STDFileItem& item : first.items) {
      merged.insert(Key(item));
      mergedText += Key(item) + " ";
    }
    for (const std::string& key : model.Keys())
      modelText += key + " ";
    fuzz::Check(merged == model.Keys(), "merger: not the model's entries", mergedText, modelText);
  }
  return 0;
}
