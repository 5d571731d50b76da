// Snapshots, their parts and the groups of a part; the snapshots of an instance.
#include "inspectors/processes/smf_snapshot.h"

#include <string>

#include "foundation/base/errors/no_such_object.h"

using namespace orv::system;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::processes {

// ---------------------------------------------------------------- snapshots

void smf_snapshot::initParts() const {
  // Also covers a snapshot without levels: it is resolved with both pointers null, so it is not
  // looked up again.
  if (resolved_)
    return;
  LevelPointer base = SolSCF::Snaplevel::create(Scope(), true);
  // True means that there is no such level; a failing library call throws instead and leaves this
  // function before anything is stored.
  if (SolSCF::getBaseSnaplevel(Object(), *base)) {
    resolved_ = true;  // no level at all
    return;
  }
  LevelPointer next = SolSCF::Snaplevel::create(Scope(), true);
  const bool noNext = SolSCF::getNextSnaplevel(*base, *next);
  // Stored only when both lookups went through: a failure leaves the value unresolved.
  instanceLevel_ = base;
  // With one level noNext is true and the service level stays null. With levels a, b and c, a
  // becomes the instance level, b the service level, and c is never asked for.
  serviceLevel_ = noNext ? LevelPointer() : next;
  resolved_ = true;
}

smf_snapshot::LevelPointer smf_snapshot::getInstanceSnaplevel() const {
  initParts();
  if (!instanceLevel_)
    throw NoSuchObject();
  return instanceLevel_;
}

smf_snapshot::LevelPointer smf_snapshot::getServiceSnaplevel() const {
  initParts();
  if (!serviceLevel_)
    throw NoSuchObject();
  return serviceLevel_;
}

inspector_string name_of_smf_snapshot(const smf_snapshot& snapshot) {
  return SMFNameOf(snapshot);
}

inspector_string smf_snapshot_as_string(const smf_snapshot& snapshot) {
  return name_of_smf_snapshot(snapshot);
}

smf_snapshot_part instance_part_of_smf_snapshot(const smf_snapshot& snapshot) {
  // A named copy is needed: the part's constructor swaps its argument away. Swapping the cached
  // pointer itself would empty the cache.
  smf_snapshot::LevelPointer level = snapshot.getInstanceSnaplevel();
  return smf_snapshot_part(level, snapshot.Pointer());
}

smf_snapshot_part service_part_of_smf_snapshot(const smf_snapshot& snapshot) {
  smf_snapshot::LevelPointer level = snapshot.getServiceSnaplevel();
  return smf_snapshot_part(level, snapshot.Pointer());
}

smf_snapshot parent_snapshot_of_smf_snapshot_part(const smf_snapshot_part& part) {
  // The new value gets the snapshot but not the cache, so its parts are looked up again on first
  // use.
  SharingPtr<SolSCF::Snapshot> snapshot = part.Snapshot();
  return smf_snapshot(snapshot);
}

smf_snapshot_part part_of_snapshot_iterator::First(const smf_snapshot& snapshot) {
  count_ = 0;
  return Next(snapshot);
}

smf_snapshot_part part_of_snapshot_iterator::Next(const smf_snapshot& snapshot) {
  smf_snapshot::LevelPointer level;
  if (count_ == 0)
    level = snapshot.getInstanceSnaplevel();
  else if (count_ == 1)
    level = snapshot.getServiceSnaplevel();
  else
    throw NoSuchObject();
  // Reached only after a successful lookup. For a snapshot of one level First returns a part and
  // count_ goes to 1; Next then throws with count_ still 1, so a further call throws too.
  ++count_;
  return smf_snapshot_part(level, snapshot.Pointer());
}

// ---------------------------------------------------------------- parts

smf_property_group named_property_group_of_smf_snapshot_part(const inspector_string& name,
                                                             const smf_snapshot_part& part) {
  // Kept in a local because the lambda borrows its characters through c_str().
  const std::string text = SMFName(name);
  auto group =
      SMFNamedChild<SolSCF::PropertyGroupTraits>(part.Scope(), [&](SolSCF::PropertyGroup& target) {
        return SolSCF::getNamedPG(part.Object(), text.c_str(), target);
      });
  // The snapshot travels with the group; without it parent_snapshot_part_of_smf_property_group
  // would throw NoSuchObject for this group.
  return smf_property_group(group, part.Snapshot());
}

smf_snapshot_part parent_snapshot_part_of_smf_property_group(const smf_property_group& group) {
  // A service's or an instance's group belongs to no level: the library's "not that kind".
  auto level =
      SMFNamedChild<SolSCF::SnaplevelTraits>(group.Scope(), [&](SolSCF::Snaplevel& target) {
        return SolSCF::getParentSnaplevel(group.Object(), target);
      });
  if (!group.Snapshot())
    throw NoSuchObject();  // a level's group always comes through its snapshot's part
  return smf_snapshot_part(level, group.Snapshot());
}

smf_property_group smf_property_group_of_snapshot_part_iterator::First(
    const smf_snapshot_part& part) {
  walk_.init(part.Scope(), part.Pointer(), true);
  return Next(part);
}

smf_property_group smf_property_group_of_snapshot_part_iterator::Next(
    const smf_snapshot_part& part) {
  // A new wrapper at each step, so that filling it does not touch a group returned earlier.
  auto group = SolSCF::PropertyGroup::create(part.Scope(), true);
  if (!walk_.next(*group))
    throw NoSuchObject();
  return smf_property_group(group, part.Snapshot());
}

// ---------------------------------------------------------------- instances

smf_snapshot named_snapshot_of_smf_instance(const inspector_string& name,
                                            const smf_instance& instance) {
  return SMFNamedValue<smf_snapshot>(name, instance, &SolSCF::getNamedSnapshot);
}

smf_instance parent_instance_of_smf_snapshot(const smf_snapshot& snapshot) {
  auto instance = SolSCF::Instance::create(snapshot.Scope(), true);
  // Fills the wrapper in place; there is no answer for absence here, as a snapshot is taken to
  // have its instance.
  SolSCF::getParent(snapshot.Object(), *instance);
  return smf_instance(instance);
}

}  // namespace orv::processes
