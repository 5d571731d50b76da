// The vocabulary of snapshots and their parts, and of the instance's snapshots. Every
// property reads the repository anew (a snapshot keeps only its parts), so only the cast
// depends on its value alone.
#include "inspectors/processes/smf_snapshot.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::processes {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using S = inspector_string;
using Part = smf_snapshot_part;
constexpr FingerprintFunction UnknownDependency = nullptr;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// Snapshots.
Type<smf_snapshot, FingerprintingChoice::None> smfSnapshotType;
Property<smf_snapshot, S> nameOfSMFSnapshot("name", "names", &name_of_smf_snapshot,
                                            UnknownDependency);
Cast<smf_snapshot, S> smfSnapshotAsString("string", &smf_snapshot_as_string, depends);
IteratedPropertyOf<part_of_snapshot_iterator, smf_snapshot, Part> partsOfSMFSnapshot(
    "part", "parts", &part_of_snapshot_iterator::First, &part_of_snapshot_iterator::Next,
    UnknownDependency);
Property<smf_snapshot, Part> instancePartOfSMFSnapshot("instance part", "instance parts",
                                                       &instance_part_of_smf_snapshot,
                                                       UnknownDependency);
Property<smf_snapshot, Part> servicePartOfSMFSnapshot("service part", "service parts",
                                                      &service_part_of_smf_snapshot,
                                                      UnknownDependency);
Property<Part, smf_snapshot> parentSnapshotOfSMFSnapshotPart("parent snapshot", "parent snapshots",
                                                             &parent_snapshot_of_smf_snapshot_part,
                                                             UnknownDependency);

// Snapshot parts.
Type<Part, FingerprintingChoice::None> smfSnapshotPartType;
IteratedPropertyOf<smf_property_group_of_snapshot_part_iterator, Part, smf_property_group>
    propertyGroupsOfSMFSnapshotPart("property group", "property groups",
                                    &smf_property_group_of_snapshot_part_iterator::First,
                                    &smf_property_group_of_snapshot_part_iterator::Next,
                                    UnknownDependency);
NamedProperty<Part, smf_property_group, S> namedPropertyGroupOfSMFSnapshotPart(
    "property group", "property groups", &named_property_group_of_smf_snapshot_part,
    UnknownDependency);
Property<smf_property_group, Part> parentSnapshotPartOfSMFPropertyGroup(
    "parent snapshot part", "parent snapshot parts", &parent_snapshot_part_of_smf_property_group,
    UnknownDependency);

// The snapshots of an instance.
IteratedPropertyOf<smf_snapshot_of_instance_iterator, smf_instance, smf_snapshot>
    snapshotsOfSMFInstance("snapshot", "snapshots", &smf_snapshot_of_instance_iterator::First,
                           &smf_snapshot_of_instance_iterator::Next, UnknownDependency);
NamedProperty<smf_instance, smf_snapshot, S> namedSnapshotOfSMFInstance(
    "snapshot", "snapshots", &named_snapshot_of_smf_instance, UnknownDependency);
Property<smf_snapshot, smf_instance> parentInstanceOfSMFSnapshot("parent instance",
                                                                 "parent instances",
                                                                 &parent_instance_of_smf_snapshot,
                                                                 UnknownDependency);

}  // namespace

}  // namespace orv::processes
