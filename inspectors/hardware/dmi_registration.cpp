// The vocabulary of the dmi object: the object itself, the OEM strings and configuration
// options on it, then every device of an on-board devices structure, in registration order.
// "dmi" depends on the machine and the switch setting, so nothing that uses it is taken as
// unchanged from an earlier evaluation.
#include "inspectors/hardware/dmi_inspector.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::hardware {

using namespace orv::relevance_engine;
using namespace orv::types;

// A dmi value adds nothing to a fingerprint: it stands for the one snapshot of the process.
inline Fingerprinter& operator<<(Fingerprinter& fingerprinter, const dmi&) {
  return fingerprinter;
}

namespace {

using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction unknown = nullptr;

// The strings numbered 1, 2, ... of one SMBIOS type; the first missing number ends the list.
template <inspector_string (*Get)(unsigned long long, const dmi&)>
struct NumberedStrings {
  uint64_t number = 0;
  S First(const dmi& d) {
    number = 1;
    return Get(number, d);
  }
  S Next(const dmi& d) { return Get(++number, d); }
};
using OemStrings = NumberedStrings<&dmi_oem_string_of>;
using ConfigurationOptions = NumberedStrings<&dmi_system_configuration_option_of>;

Type<dmi, FingerprintingChoice::ByBytes> dmiType;
GlobalProperty<dmi> makeDmi("dmi", "dmis", &Dmi_of_world, unknown);
Type<dmi_oem_string, FingerprintingChoice::None> oemStringType;
IteratedPropertyOf<OemStrings, dmi, S> oemStrings("oem_string", "oem_strings", &OemStrings::First,
                                                  &OemStrings::Next, depends);
NumberedProperty<dmi, S> oemString("oem_string", "oem_strings", &dmi_oem_string_of, depends);
Type<dmi_system_configuration_option, FingerprintingChoice::None> configurationOptionType;
IteratedPropertyOf<ConfigurationOptions, dmi, S> configurationOptions(
    "system_configuration_option", "system_configuration_options", &ConfigurationOptions::First,
    &ConfigurationOptions::Next, depends);
NumberedProperty<dmi, S> configurationOption("system_configuration_option",
                                             "system_configuration_options",
                                             &dmi_system_configuration_option_of, depends);

// The devices 1, 2, ... of one on-board devices structure; the first missing one ends the list.
template <class R, R (*Get)(unsigned long long, const dmi_on_board_devices_information&)>
struct Devices {
  uint64_t number = 0;
  R First(const dmi_on_board_devices_information& s) { return Get(number = 1, s); }
  R Next(const dmi_on_board_devices_information& s) { return Get(++number, s); }
};
using DeviceTypes = Devices<integer, &func_device_type_of>;
using DeviceDescriptions = Devices<S, &func_device_description_of>;
using Board = dmi_on_board_devices_information;

IteratedPropertyOf<DeviceTypes, Board, integer> i_device_type_of("device_type", "device_types",
                                                                 &DeviceTypes::First,
                                                                 &DeviceTypes::Next, depends);
NumberedProperty<Board, integer> n_device_type_of("device_type", "device_types",
                                                  &func_device_type_of, depends);
IteratedPropertyOf<DeviceDescriptions, Board, S> i_device_description_of("device_description",
                                                                         "device_descriptions",
                                                                         &DeviceDescriptions::First,
                                                                         &DeviceDescriptions::Next,
                                                                         depends);
NumberedProperty<Board, S> n_device_description_of("device_description", "device_descriptions",
                                                   &func_device_description_of, depends);

}  // namespace

}  // namespace orv::hardware
