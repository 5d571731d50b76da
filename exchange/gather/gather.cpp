/*
 * Fixes the folders and borrowed objects one synchronisation works with, and supplies the small
 * decisions its longer steps share: when to stop, what a download costs, which list item a file
 * belongs to and whether a file's content is the listed one. Both validity checks run through
 * DigestMatches and differ only in the digests they hand it. The listed digests describe an item
 * before its agent transform is undone, the agent digests the file as kept afterwards.
 */
#include "exchange/gather/gather.h"

#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/control_manager.h"
#include "trust/crypto/hash_receiver.h"
#include "foundation/files/read_file.h"
#include "foundation/files/storage_path.h"
#include "trust/registry/site.h"
#include "trust/signatures/allowable_hash_algorithms.h"

using namespace orv::filelist;
using namespace orv::control;
using namespace orv::evaluation;

namespace orv::gather {

using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::signatures;
using namespace orv::files;

Gather::Gather(AdviceList& index, Site& site, const HashAlgorithms& hashes)
    : stopRequested([] { return ControlManager::The().GetStopRequest(); }),
      site(site),
      adviceList(index),
      allowedHashes(hashes),
      fileListLocation(StoragePath::SiteFileList(site.DataFolder())),
      newFileListLocation(StoragePath::SiteFileListNew(site.DataFolder())),
      gatherFolder(site.GatherFolder()) {}

Gather::~Gather() = default;

bool Gather::Stopping() const {
  // An empty stopRequested counts as no stop, since calling an empty std::function would throw.
  return stopRequested && stopRequested();
}

std::uint64_t Gather::SyncCost(std::uint32_t count, std::uint64_t bytes) {
  // For one archive of 10,000,000 bytes the cost is 2441 * 3 = 7323; under 4096 bytes the shift
  // gives 0, whatever the count.
  const std::uint32_t factor = 3u * count;  // 32 bits, as the cost has always been computed
  return (bytes >> 12) * factor;
}

const STDFileItem* Gather::STDFileListFindFileNameInList(const STDFileList& list,
                                                         const FileName& name) {
  return list.LookupByName(name);
}

const STDFileItem* Gather::STDFileListFindFileLocationOnStage(const STDFileList& list,
                                                              const FileLocation& location) const {
  // The name alone is not enough: a file in a subfolder of the stage may share a listed name, yet
  // must not pass for that item.
  if (location.Parent().Compare(gatherFolder) != 0)
    return nullptr;
  return list.LookupByName(location.Name());
}

std::uint64_t ExpectedLocalSize(const STDFileItem& item) {
  return item.agentTransform.Type() != STDFileTransform::plain ? item.agentSize : item.size;
}

const std::vector<OpenSSLHashValue>& ExpectedLocalHashes(const STDFileItem& item) {
  return item.agentTransform.Type() != STDFileTransform::plain ? item.agentHashes : item.hashes;
}

namespace {

bool DigestMatches(const std::vector<OpenSSLHashValue>& offered, const FileItem& file,
                   const HashAlgorithms& hashes) {
  ClientCpuBudget::The().Balance();
  const OpenSSLHashValue* best = AllowableHashAlgorithms::ChooseBestHash(hashes, offered);
  // Without an allowed digest the file counts as not matching, and it is not read at all.
  if (best == nullptr)
    return false;
  const EVP_MD* md = GetEVP_MD(best->GetAlgorithm());
  if (md == nullptr)
    return false;
  OpenSSLHashReceiver digest;
  // The file is hashed with the algorithm of the chosen digest, so the two values compared below
  // are of the same kind.
  ReadFile(file.Location(), digest(md), 0, &ClientCpuBudget::The());
  return digest.Value() == *best;
}

}  // namespace

bool FileValid(const STDFileItem& item, const FileItem& file, const HashAlgorithms& hashes) {
  return DigestMatches(item.hashes, file, hashes);
}

bool PostTransformFileValid(const STDFileItem& item, const FileItem& file,
                            const HashAlgorithms& hashes) {
  return DigestMatches(ExpectedLocalHashes(item), file, hashes);
}

}  // namespace orv::gather
