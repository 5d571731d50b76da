/*
 * Walks SMBIOS structures and field values with a fresh numbered lookup at each step; no list is
 * built beforehand. The iterators hold only counters: First resets them, Next advances them, and
 * an exception from the lookup marks the end of a sequence. Structure instances count from 1,
 * field positions and elements from 0. The two functions at the end drive these iterators
 * themselves and turn a missing structure or field into an empty result.
 */
#include "inspectors/hardware/smbios_inspectors.h"

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/hardware/dmi_reader.h"
#include "relevance/engine/as_inspector_string.h"

namespace orv::hardware {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

UStringRef<UTF8> Ref(const inspector_string& s) {
  return UStringRef<UTF8>(s.Begin(), s.End());
}

}  // namespace

smbios SMBios_of_world() {
  smbios s;
  s.info = Dmi_of_world().info;
  return s;
}

smbios_structure smbios_structure_iterator::First(const smbios& s) {
  // Next increments before it looks, so the walk opens with instance 1 of type 0.
  type = 0;
  index = 0;
  return Next(s);
}

// With three structures of type 1, instance 4 fails and the loop goes on to instance 1 of type 2.
smbios_structure smbios_structure_iterator::Next(const smbios&) {
  ++index;
  for (;;) {
    try {
      return smbiosStructureOfType(type, index);
    } catch (...) {
      // Whatever keeps this instance from being read ends its type, not the list.
      index = 0;
      // Past type 127 this throws NoSuchObject out of the handler and so out of the loop, which is
      // how the walk ends.
      NextType();
      index = 1;
    }
  }
}

// Type 42 is still asked for before the jump to 126; 43 to 125 and 128 upward never are.
void smbios_structure_iterator::NextType() {
  if (type < 42)
    ++type;
  else if (type == 42)
    type = 126;
  else if (type == 126)
    type = 127;
  else
    throw NoSuchObject();
}

smbios_structure named_smbios_structure_iterator::First(const inspector_string& name,
                                                        const smbios&) {
  index = 1;
  return smbiosStructureWithName(Ref(name), index);
}

smbios_structure named_smbios_structure_iterator::Next(const inspector_string& name,
                                                       const smbios&) {
  return smbiosStructureWithName(Ref(name), ++index);
}

inspector_string smbios_structure_name_of(const smbios_structure& s) {
  return AsInspectorString(s.row->Name());
}

integer smbios_structure_length_of(const smbios_structure& s) {
  return integer(static_cast<long long>(GetBYTE(s.bytes, s.length, 1)));
}

integer smbios_structure_type_of(const smbios_structure& s) {
  return integer(s.row->type);
}

inspector_string smbios_name_of(const smbios_value& v) {
  return AsInspectorString(v.name);
}

inspector_string smbios_type_of(const smbios_value& v) {
  return AsInspectorString(v.GetValueType());
}

integer smbios_offset_of(const smbios_value& v) {
  return integer(v.offset);
}

smbios_structure smbios_structure_of(const smbios_value& v) {
  return v.structure;
}

inspector_string smbios_hex_of(const smbios_value& v) {
  return v.GetHexValue();
}

inspector_string AsString(const smbios_value& v) {
  return v.IsIntegerKind() ? v.GetDecimalValue() : v.GetStringValue();
}

integer smbios_integer_form(const smbios_value& v) {
  return integer(v.GetIntegerValue());
}

inspector_string smbios_string_form(const smbios_value& v) {
  return v.GetStringValue();
}

smbios_value smbios_value_of(const smbios_structure& s, std::uint64_t position,
                             std::uint32_t element) {
  return smbiosValueByPosition(s, position, element, kSMBAnyKind);
}

smbios_value smbios_value_iterator::First(const smbios_structure& s) {
  position = 0;
  element = 0;
  return smbios_value_of(s, position, element);
}

// A field with three elements yields 0, 1 and 2; asking for 3 throws, and the walk moves to
// element 0 of the next position. Failures other than NoSuchObject pass straight to the caller.
smbios_value smbios_value_iterator::Next(const smbios_structure& s) {
  try {
    return smbios_value_of(s, position, ++element);
  } catch (const NoSuchObject&) {
    // This field has no more elements; the next field's first element must be there.
    element = 0;
    return smbios_value_of(s, ++position, element);
  }
}

// Only the first structure of that name is searched. An empty result may mean no structure, no
// field or a field without text; other exceptions pass through.
inspector_string GetNamedValueOfNamedBIOSStructure(const dmi& d,
                                                   const inspector_string& structureName,
                                                   const inspector_string& fieldName) {
  try {
    smbios handle;
    handle.info = d.info;
    named_smbios_structure_iterator structures;
    smbios_structure s = structures.First(structureName, handle);
    named_smbios_value_iterator values;
    return values.First(fieldName, s).GetStringValue();
  } catch (const NoSuchObject&) {
    return inspector_string();
  }
}

std::vector<inspector_string> GetAllNamedValueOfNamedBIOSStructure(
    const dmi& d, const UStringRef<UTF8>& structureName) {
  std::vector<inspector_string> texts;
  try {
    smbios handle;
    handle.info = d.info;
    named_smbios_structure_iterator structures;
    smbios_structure s = structures.First(AsInspectorString(structureName), handle);
    smbios_value_iterator values;
    // There is no end condition: the exception that Next throws after the last value is what
    // leaves the loop.
    for (smbios_value v = values.First(s);; v = values.Next(s))
      if (!v.IsIntegerKind())
        texts.push_back(v.GetStringValue());
  } catch (...) {
    // The walk ends at its first failure, whatever it is; what it gathered stands.
  }
  return texts;
}

}  // namespace orv::hardware
