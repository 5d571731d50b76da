#pragma once
// The generic, table-driven SMBIOS inspectors: "smbios" of the world, its structures in
// table order or by name, and the field values of a structure by position, by name and by
// kind (smbios_values.h reads them; smbios_tables.h names them).
//
//   SMBios_of_world                  "smbios": the loaded snapshot of Dmi_of_world
//                                    (dmi_inspector.h), whose failures pass unchanged
//   smbios_structure_iterator        "structures of smbios": every structure of types 0 to
//                                    41, then 126, then 127, each type in instance order; a
//                                    structure that cannot be had ends its type, not the list
//   named_smbios_structure_iterator  "structures <name> of smbios": the structures of the
//                                    type whose row name is the key (ASCII case ignored)
//   smbios_value_iterator            "values of <structure>": every element of every field in
//                                    table order, up to the first field whose element 0
//                                    cannot be read
//   NamedSMBiosValues<Filter>        "value(s) / integer value(s) / string value(s) <name> of":
//                                    the elements of the named field that the filter accepts
//   GetNamedValueOfNamedBIOSStructure     the text of one field of the first structure of a
//                                         name; the empty string when there is none
//   GetAllNamedValueOfNamedBIOSStructure  the texts of every string-kind value of the first
//                                         structure of a name; empty when there is none
//
// A structure's "length" is its formatted length (byte 1), never its string set.
//
// Threads: the evaluating thread; the snapshot cache behind the structures is not locked.
//
// Example:
//   smbios s = SMBios_of_world();
//   named_smbios_structure_iterator it;
//   smbios_structure system = it.First(AsInspectorString(U8("system_information")), s);
//   inspector_string maker = GetNamedValueOfNamedBIOSStructure(
//       Dmi_of_world(), AsInspectorString(U8("system_information")),
//       AsInspectorString(U8("manufacturer")));

#include <cstdint>
#include <vector>

#include "inspectors/hardware/dmi_inspector.h"
#include "inspectors/hardware/smbios_values.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/inspector_string.h"

namespace orv::hardware {

struct smbios {
  const dmi_info* info = nullptr;

  static const char* TypeName() { return "smbios"; }
};

smbios SMBios_of_world();

struct smbios_structure_iterator {
  std::uint8_t type = 0;
  std::uint64_t index = 0;

  smbios_structure First(const smbios& s);
  smbios_structure Next(const smbios& s);
  // 0..41 step by one, 42 goes to 126, 126 to 127; NoSuchObject after 127.
  void NextType();
};

struct named_smbios_structure_iterator {
  std::uint64_t index = 0;

  smbios_structure First(const relevance_engine::inspector_string& name, const smbios& s);
  smbios_structure Next(const relevance_engine::inspector_string& name, const smbios& s);
};

relevance_engine::inspector_string smbios_structure_name_of(const smbios_structure& s);
relevance_engine::integer smbios_structure_length_of(const smbios_structure& s);
relevance_engine::integer smbios_structure_type_of(const smbios_structure& s);

relevance_engine::inspector_string smbios_name_of(const smbios_value& v);
relevance_engine::inspector_string smbios_type_of(const smbios_value& v);
relevance_engine::integer smbios_offset_of(const smbios_value& v);
smbios_structure smbios_structure_of(const smbios_value& v);
relevance_engine::inspector_string smbios_hex_of(const smbios_value& v);
// Texts as they are, numbers in unsigned decimal.
relevance_engine::inspector_string AsString(const smbios_value& v);

smbios_value smbios_value_of(const smbios_structure& s, std::uint64_t position,
                             std::uint32_t element);

struct smbios_value_iterator {
  std::uint64_t position = 0;
  std::uint32_t element = 0;

  smbios_value First(const smbios_structure& s);
  smbios_value Next(const smbios_structure& s);
};

// The elements of one named field that the filter accepts, from element 0.
template <SMBStringOrInteger Filter>
struct NamedSMBiosValues {
  std::uint32_t element = 0;

  smbios_value First(const relevance_engine::inspector_string& name, const smbios_structure& s) {
    element = 0;
    return Read(name, s);
  }
  smbios_value Next(const relevance_engine::inspector_string& name, const smbios_structure& s) {
    ++element;
    return Read(name, s);
  }

 private:
  smbios_value Read(const relevance_engine::inspector_string& name, const smbios_structure& s) {
    return smbiosValueByNameAndIndex(base::UStringRef<base::UTF8>(name.Begin(), name.End()), s,
                                     element, Filter);
  }
};
using named_smbios_value_iterator = NamedSMBiosValues<kSMBAnyKind>;
using named_smbios_integer_value_iterator = NamedSMBiosValues<kSMBIntegerKinds>;
using named_smbios_string_value_iterator = NamedSMBiosValues<kSMBStringKinds>;

// The same elements in one form of theirs.
template <SMBStringOrInteger Filter, class R, R (*Form)(const smbios_value&)>
struct NamedSMBiosForms {
  NamedSMBiosValues<Filter> values;

  R First(const relevance_engine::inspector_string& name, const smbios_structure& s) {
    return Form(values.First(name, s));
  }
  R Next(const relevance_engine::inspector_string& name, const smbios_structure& s) {
    return Form(values.Next(name, s));
  }
};
relevance_engine::integer smbios_integer_form(const smbios_value& v);
relevance_engine::inspector_string smbios_string_form(const smbios_value& v);
using named_smbios_integer_iterator =
    NamedSMBiosForms<kSMBIntegerKinds, relevance_engine::integer, &smbios_integer_form>;
using named_smbios_string_iterator =
    NamedSMBiosForms<kSMBStringKinds, relevance_engine::inspector_string, &smbios_string_form>;
using named_smbios_hex_iterator =
    NamedSMBiosForms<kSMBStringKinds, relevance_engine::inspector_string, &smbios_hex_of>;

relevance_engine::inspector_string GetNamedValueOfNamedBIOSStructure(
    const dmi& d, const relevance_engine::inspector_string& structureName,
    const relevance_engine::inspector_string& fieldName);
std::vector<relevance_engine::inspector_string> GetAllNamedValueOfNamedBIOSStructure(
    const dmi& d, const base::UStringRef<base::UTF8>& structureName);

}  // namespace orv::hardware
