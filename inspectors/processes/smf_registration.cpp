// The vocabulary of the service inspectors, module by module in registration order. Every
// property reads the repository anew, so only the casts depend on their value alone.
#include "inspectors/processes/smf.h"
#include "inspectors/processes/smf_fmri_time.h"
#include "inspectors/processes/smf_value.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::processes {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using S = inspector_string;
// Passed by every registration below that is not a Cast. It is a null pointer, so the engine gets
// no function that tells it what the answer depends on, and nothing is promised about the answer
// staying the same.
constexpr FingerprintFunction UnknownDependency = nullptr;
// Passed by the casts alone. A new cast may use it only while its result follows from the value it
// is given; one that depends on anything else needs UnknownDependency.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// FMRI and time values.
Type<smf_fmri, FingerprintingChoice::None> smfFmriType;
Type<smf_time, FingerprintingChoice::None> smfTimeType;
Property<smf_time, integer> secondsOfSMFTime("seconds value", "seconds values",
                                             &seconds_of_smf_time, UnknownDependency);
Property<smf_time, integer> nanosecondsOfSMFTime("nanoseconds value", "nanoseconds values",
                                                 &nanoseconds_of_smf_time, UnknownDependency);
// A cast has one phrase, the word written after "as", and no plural form: "fmri of X as string"
// and "fmris of X as string" both end in the same word.
Cast<smf_fmri, S> smfFmriAsString("string", &smf_fmri_as_string, depends);
Cast<smf_time, S> smfTimeAsString("string", &smf_time_as_string, depends);

// The root and its services.
Type<smf, FingerprintingChoice::None> smfType;
// The entry to the vocabulary: it has no parent object, so a path such as "services of smf" ends
// in it. smf_of_world builds an empty value without opening the repository, so "smf" itself exists
// even where its services do not.
GlobalProperty<smf> smfOfWorld("smf", "smfs", &smf_of_world, UnknownDependency);
// The template list names the iterator class, the parent and the result type. First opens a scope
// and starts the walk, which the iterator object keeps for the later calls of Next; NoSuchObject
// ends the list.
IteratedPropertyOf<smf_service_iterator, smf, smf_service> servicesOfSMF(
    "service", "services", &smf_service_iterator::First, &smf_service_iterator::Next,
    UnknownDependency);
// Same phrases as the list above, but with an index of type S: "services of smf" takes the
// iterator, and service "site/web" of smf comes here. A name with a NUL in it is NoSuchObject
// before the repository is opened.
NamedProperty<smf, smf_service, S> namedServiceOfSMF("service", "services", &named_service_of_smf,
                                                     UnknownDependency);

// Services.
Type<smf_service, FingerprintingChoice::None> smfServiceType;
Property<smf_service, S> nameOfSMFService("name", "names", &name_of_smf_service, UnknownDependency);
// Gives the same text as the name property, since both functions return SMFNameOf; only the
// dependency they are registered with differs.
Cast<smf_service, S> smfServiceAsString("string", &smf_service_as_string, depends);
IteratedPropertyOf<smf_instance_of_service_iterator, smf_service, smf_instance>
    instancesOfSMFService("instance", "instances", &smf_instance_of_service_iterator::First,
                          &smf_instance_of_service_iterator::Next, UnknownDependency);
IteratedPropertyOf<smf_property_group_of_service_iterator, smf_service, smf_property_group>
    propertyGroupsOfSMFService("property group", "property groups",
                               &smf_property_group_of_service_iterator::First,
                               &smf_property_group_of_service_iterator::Next, UnknownDependency);
NamedProperty<smf_service, smf_instance, S> namedInstanceOfSMFService(
    "instance", "instances", &named_instance_of_smf_service, UnknownDependency);
NamedProperty<smf_service, smf_property_group, S> namedPropertyGroupOfSMFService(
    "property group", "property groups", &named_property_group_of_smf_service, UnknownDependency);
// The result is an smf_fmri, not a string. Getting text such as svc:/site/web:default takes the
// smfFmriAsString cast as a further step.
Property<smf_service, smf_fmri> fmriOfSMFService("fmri", "fmris", &fmri_of_smf_service,
                                                 UnknownDependency);
Property<smf_instance, smf_service> parentServiceOfSMFInstance("parent service", "parent services",
                                                               &parent_service_of_smf_instance,
                                                               UnknownDependency);
// A group can come from a service, an instance or a snapshot level, and only the first has a
// parent service. For the others the answer is absent; "parent instance" below is the counterpart
// for the groups of an instance.
Property<smf_property_group, smf_service> parentServiceOfSMFPropertyGroup(
    "parent service", "parent services", &parent_service_of_smf_property_group, UnknownDependency);

// Instances.
Type<smf_instance, FingerprintingChoice::None> smfInstanceType;
Property<smf_instance, S> nameOfSMFInstance("name", "names", &name_of_smf_instance,
                                            UnknownDependency);
Cast<smf_instance, S> smfInstanceAsString("string", &smf_instance_as_string, depends);
IteratedPropertyOf<smf_property_group_of_instance_iterator, smf_instance, smf_property_group>
    propertyGroupsOfSMFInstance("property group", "property groups",
                                &smf_property_group_of_instance_iterator::First,
                                &smf_property_group_of_instance_iterator::Next, UnknownDependency);
NamedProperty<smf_instance, smf_property_group, S> namedPropertyGroupOfSMFInstance(
    "property group", "property groups", &named_property_group_of_smf_instance, UnknownDependency);
Property<smf_instance, smf_fmri> fmriOfSMFInstance("fmri", "fmris", &fmri_of_smf_instance,
                                                   UnknownDependency);
Property<smf_property_group, smf_instance> parentInstanceOfSMFPropertyGroup(
    "parent instance", "parent instances", &parent_instance_of_smf_property_group,
    UnknownDependency);

// Values.
Type<smf_value, FingerprintingChoice::None> smfValueType;
Property<smf_value, S> typeOfSMFValue("type", "types", &type_of_smf_value, UnknownDependency);
Cast<smf_value, S> smfValueAsString("string", &smf_value_as_string, depends);
Cast<smf_value, integer> smfValueAsInteger("integer", &smf_value_as_integer, depends);
Cast<smf_value, boolean> smfValueAsBoolean("boolean", &smf_value_as_boolean, depends);
// Gives an smf_time, so "seconds value" and "nanoseconds value" can be asked of the result, while
// the casts above end in engine types.
Cast<smf_value, smf_time> smfValueAsTime("smf time", &smf_value_as_time, depends);

// Property groups.
Type<smf_property_group, FingerprintingChoice::None> smfPropertyGroupType;
Property<smf_property_group, S> nameOfSMFPropertyGroup("name", "names", &name_of_smf_property_group,
                                                       UnknownDependency);
Cast<smf_property_group, S> smfPropertyGroupAsString("string", &smf_property_group_as_string,
                                                     depends);
IteratedPropertyOf<smf_property_of_property_group_iterator, smf_property_group, smf_property>
    propertiesOfSMFPropertyGroup("property", "properties",
                                 &smf_property_of_property_group_iterator::First,
                                 &smf_property_of_property_group_iterator::Next, UnknownDependency);
NamedProperty<smf_property_group, smf_property, S> namedPropertyOfSMFPropertyGroup(
    "property", "properties", &named_property_of_smf_property_group, UnknownDependency);
// Bit 0 of the flags decides alone: flags of 1 or 3 give True, 0 or 2 give False.
Property<smf_property_group, boolean> nonpersistentFlagOfSMFPropertyGroup(
    "nonpersistent flag", "nonpersistent flags", &nonpersistent_flag_of_smf_property_group,
    UnknownDependency);
Property<smf_property_group, S> typeOfSMFPropertyGroup("type", "types", &type_of_smf_property_group,
                                                       UnknownDependency);
Property<smf_property_group, smf_fmri> fmriOfSMFPropertyGroup("fmri", "fmris",
                                                              &fmri_of_smf_property_group,
                                                              UnknownDependency);

// Properties.
Type<smf_property, FingerprintingChoice::None> smfPropertyType;
Property<smf_property, S> nameOfSMFProperty("name", "names", &name_of_smf_property,
                                            UnknownDependency);
Cast<smf_property, S> smfPropertyAsString("string", &smf_property_as_string, depends);
IteratedPropertyOf<smf_value_of_property_iterator, smf_property, smf_value> valuesOfSMFProperty(
    "value", "values", &smf_value_of_property_iterator::First,
    &smf_value_of_property_iterator::Next, UnknownDependency);
// The type here is a library type code turned into text by typeAsString, whereas the type of a
// property group is text read as it stands, such as "method".
Property<smf_property, S> typeOfSMFProperty("type", "types", &type_of_smf_property,
                                            UnknownDependency);
Property<smf_property, smf_fmri> fmriOfSMFProperty("fmri", "fmris", &fmri_of_smf_property,
                                                   UnknownDependency);

}  // namespace

}  // namespace orv::processes
