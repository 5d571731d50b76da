#pragma once

// Snapshots of a service instance as relevance values: "smf snapshot", one named snapshot,
// and "smf snapshot part", one of its levels: the property groups the snapshot holds for
// the instance (the "instance part", the snapshot's base level) or for its service (the
// "service part", the level after it). A third level is never shown.
//
//   smf_snapshot        holds the snapshot; its parts are looked up once, on first use
//                       of "part(s)", "instance part" or "service part", and kept by the
//                       value and by every copy made afterwards. A failure while looking
//                       them up leaves the value unresolved, to try again at the next use.
//   smf_snapshot_part   holds the level and shares its snapshot; its property groups
//                       (smf.h) carry that snapshot, which gives them their "parent
//                       snapshot part".
//
// Also here, for the instance inspectors' vocabulary that needs this type: the snapshots
// of an instance (all, or one by name) and the "parent instance" of a snapshot.
//
// Absent parts, a group that is not a level's, a snapshot or group absent by name and the
// end of a list are NoSuchObject; every other failure of the library ends the evaluation
// with the error of the call that failed (smf_errors.h).
//
// Example:
//   smf_snapshot running = named_snapshot_of_smf_instance(AsInspectorString(U8("running")),
//                                                         instance);
//   smf_snapshot_part part = instance_part_of_smf_snapshot(running);
//   name_of_smf_snapshot(parent_snapshot_of_smf_snapshot_part(part));   // "running"
//
// Threads: the evaluating thread (the parts cache is filled without a lock).

#include <cstdint>

#include "foundation/base/threads/sharing.h"
#include "inspectors/processes/smf.h"
#include "inspectors/processes/smf_object.h"
#include "relevance/engine/inspector_string.h"

namespace orv::processes {

class smf_snapshot_part;

class smf_snapshot : public smf_object<system::SolSCF::SnapshotTraits> {
 public:
  using LevelPointer = base::SharingPtr<system::SolSCF::Snaplevel>;

  // Takes the caller's pointer over; the parts are not looked up yet.
  explicit smf_snapshot(base::SharingPtr<Wrapper>& snapshot) : smf_object(snapshot) {}

  static const char* TypeName() { return "smf snapshot"; }

  void initParts() const;
  // The level of that part (NoSuchObject when the snapshot has none).
  LevelPointer getInstanceSnaplevel() const;
  LevelPointer getServiceSnaplevel() const;
  bool partsResolved() const { return resolved_; }

 private:
  mutable LevelPointer instanceLevel_;
  mutable LevelPointer serviceLevel_;
  mutable bool resolved_ = false;
};

class smf_snapshot_part {
 public:
  using SnapshotPointer =
      base::SharingPtr<system::SolSCF::ObjWrapper<system::SolSCF::SnapshotTraits>>;

  // Takes the caller's level over and shares the snapshot.
  smf_snapshot_part(base::SharingPtr<system::SolSCF::Snaplevel>& level,
                    const SnapshotPointer& snapshot)
      : snapshot_(snapshot) {
    level_.swap(level);
  }

  static const char* TypeName() { return "smf snapshot part"; }

  const base::SharingPtr<system::SolSCF::Snaplevel>& Pointer() const { return level_; }
  const system::SolSCF::Snaplevel& Object() const { return *level_; }
  const base::SharingPtr<system::SolSCF::LocalScope>& Scope() const { return level_->scope(); }
  const SnapshotPointer& Snapshot() const { return snapshot_; }

 private:
  SnapshotPointer snapshot_;
  base::SharingPtr<system::SolSCF::Snaplevel> level_;
};

// ---- Snapshots.
relevance_engine::inspector_string name_of_smf_snapshot(const smf_snapshot& snapshot);
relevance_engine::inspector_string smf_snapshot_as_string(const smf_snapshot& snapshot);
smf_snapshot_part instance_part_of_smf_snapshot(const smf_snapshot& snapshot);
smf_snapshot_part service_part_of_smf_snapshot(const smf_snapshot& snapshot);
smf_snapshot parent_snapshot_of_smf_snapshot_part(const smf_snapshot_part& part);

// The instance part, then the service part, each when it exists.
class part_of_snapshot_iterator {
 public:
  smf_snapshot_part First(const smf_snapshot& snapshot);
  smf_snapshot_part Next(const smf_snapshot& snapshot);

 private:
  std::uint64_t count_ = 0;
};

// ---- Snapshot parts.
smf_property_group named_property_group_of_smf_snapshot_part(
    const relevance_engine::inspector_string& name, const smf_snapshot_part& part);
smf_snapshot_part parent_snapshot_part_of_smf_property_group(const smf_property_group& group);

// Every group of the part's level, of any type, each carrying the part's snapshot.
class smf_property_group_of_snapshot_part_iterator {
 public:
  smf_property_group First(const smf_snapshot_part& part);
  smf_property_group Next(const smf_snapshot_part& part);

 private:
  system::SolSCF::IteratorWrapper<system::SolSCF::PropertyGroupOfSnaplevelIteratorTraits> walk_;
};

// ---- Instances and their snapshots.
smf_snapshot named_snapshot_of_smf_instance(const relevance_engine::inspector_string& name,
                                            const smf_instance& instance);
smf_instance parent_instance_of_smf_snapshot(const smf_snapshot& snapshot);

using smf_snapshot_of_instance_iterator =
    smf_walk<system::SolSCF::SnapshotOfInstanceIteratorTraits, smf_instance, smf_snapshot>;

}  // namespace orv::processes
