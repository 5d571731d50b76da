// The vocabulary of the generic SMBIOS inspectors (smbios_inspectors.h), in registration
// order: the "smbios" object, its structures, a structure's name, length and type, the
// "smbios value" type and its properties, the values of a structure by position, name and
// kind, and the two casts of a value. "smbios" itself depends on the machine and the switch
// setting; the keyed lookups have no dependency function, so nothing that uses them is taken
// as unchanged from an earlier evaluation.
#include "inspectors/hardware/smbios_inspectors.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::hardware {

using namespace orv::relevance_engine;
using namespace orv::types;

// An smbios value adds nothing to a fingerprint: it stands for the one snapshot of the process.
inline Fingerprinter& operator<<(Fingerprinter& fingerprinter, const smbios&) {
  return fingerprinter;
}

namespace {

using S = inspector_string;
using Structure = smbios_structure;
using Value = smbios_value;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction unknown = nullptr;

template <class It, class R>
using Keyed = IteratedPropertyByIndexOf<It, Structure, R, S>;

// clang-format off
Type<smbios, FingerprintingChoice::ByBytes> smbios_type;
GlobalProperty<smbios> makeSMBios("smbios", "smbioses", &SMBios_of_world, unknown);
Type<Structure, FingerprintingChoice::None> smbios_structure_type;
IteratedPropertyOf<smbios_structure_iterator, smbios, Structure> i_smbios_structure_of(
    "structure", "structures", &smbios_structure_iterator::First, &smbios_structure_iterator::Next, depends);
IteratedPropertyByIndexOf<named_smbios_structure_iterator, smbios, Structure, S> i_smbios_named_structure_of(
    "structure", "structures", &named_smbios_structure_iterator::First, &named_smbios_structure_iterator::Next, unknown);
Property<Structure, S> make_smbios_structure_name_of("name", "names", &smbios_structure_name_of, depends);
Property<Structure, integer> make_smbios_structure_length_of("length", "lengths", &smbios_structure_length_of, depends);
Property<Structure, integer> make_smbios_structure_type_of("type", "types", &smbios_structure_type_of, depends);
Type<Value, FingerprintingChoice::None> smbios_value_type;
Property<Value, S> make_smbios_name_of("name", "names", &smbios_name_of, depends);
Property<Value, S> make_smbios_type_of("type", "types", &smbios_type_of, depends);
Property<Value, integer> make_smbios_offset_of("offset", "offsets", &smbios_offset_of, depends);
Property<Value, Structure> make_smbios_structure_of("structure", "structures", &smbios_structure_of, depends);
Property<Value, S> make_smbios_hex_of("hexadecimal", "hexadecimals", &smbios_hex_of, depends);
IteratedPropertyOf<smbios_value_iterator, Structure, Value> i_smbios_value_of(
    "value", "values", &smbios_value_iterator::First, &smbios_value_iterator::Next, depends);
Keyed<named_smbios_value_iterator, Value> i_named_smbios_value_of(
    "value", "values", &named_smbios_value_iterator::First, &named_smbios_value_iterator::Next, unknown);
Keyed<named_smbios_integer_value_iterator, Value> i_named_smbios_integer_value_of(
    "integer value", "integer values", &named_smbios_integer_value_iterator::First, &named_smbios_integer_value_iterator::Next, unknown);
Keyed<named_smbios_string_value_iterator, Value> i_named_smbios_string_value_of(
    "string value", "string values", &named_smbios_string_value_iterator::First, &named_smbios_string_value_iterator::Next, unknown);
Keyed<named_smbios_integer_iterator, integer> i_named_smbios_integer_of(
    "integer", "integers", &named_smbios_integer_iterator::First, &named_smbios_integer_iterator::Next, unknown);
Keyed<named_smbios_string_iterator, S> i_named_smbios_string_of(
    "string", "strings", &named_smbios_string_iterator::First, &named_smbios_string_iterator::Next, unknown);
Keyed<named_smbios_hex_iterator, S> i_named_smbios_hex_of(
    "hexadecimal", "hexadecimals", &named_smbios_hex_iterator::First, &named_smbios_hex_iterator::Next, unknown);
Cast<Value, S> smbios_valueAsString("string", &AsString, depends);
Cast<Value, S> smbios_valueAsHexadecimal("hexadecimal", &smbios_hex_of, depends);
// clang-format on

}  // namespace

}  // namespace orv::hardware
