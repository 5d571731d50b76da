/*
 * Keeps a set of lower-cased inspector names and tells whether a property or cast is among them.
 * The constructor cuts the text at ";" and gives every piece to AddInspector, which trims,
 * lower-cases and stores it. The lookups spell their arguments through MakeInspectorBlacklistName
 * and search for exactly that string, so its blanks and brackets are the format that entries must
 * follow.
 */
#include "relevance/engine/inspector_blacklist.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

// Copies by length, so a zero byte inside a name is kept.
void Append(std::string& s, ConstData d) {
  s.append(reinterpret_cast<const char*>(d.Start()), d.Length());
}

}  // namespace

std::string MakeInspectorBlacklistName(ConstData propertyName, ConstData indexTypeName,
                                       ConstData objectTypeName) {
  std::string name;
  Append(name, propertyName);
  if (!indexTypeName.IsEmpty()) {
    name += " <";
    Append(name, indexTypeName);
    name += ">";
  }
  if (!objectTypeName.IsEmpty()) {
    name += " of <";
    Append(name, objectTypeName);
    name += ">";
  }
  return name;
}

// Nothing is left out here: an empty source type still gives its brackets, as in "<> as string".
std::string MakeInspectorBlacklistName(ConstData typeName, ConstData castName) {
  std::string name = "<";
  Append(name, typeName);
  name += "> as ";
  Append(name, castName);
  return name;
}

InspectorBlacklist::InspectorBlacklist(ConstData text) {
  // keepEmpty: the piece after a trailing ";" is a (then ignored) entry too.
  for (ConstData piece : text.Split(ConstData(";"), false, true))
    AddInspector(piece);
}

void InspectorBlacklist::AddInspector(ConstData entry) {
  ConstData trimmed = Trim(entry);
  // A stored empty entry would make IsEmpty false and would match a property whose three names are
  // all empty.
  if (trimmed.IsEmpty())
    return;
  entries_.insert(ToLower(trimmed));
}

ConstData InspectorBlacklist::Trim(ConstData entry) {
  return TrimAsciiWhitespace(entry);
}

std::string InspectorBlacklist::ToLower(ConstData entry) {
  // ASCII only: the canonical names are built from registered phrases and type names,
  // which the list must match byte for byte once lower-cased.
  std::string lowered = MakeString(entry);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

bool InspectorBlacklist::IsBlacklisted(ConstData propertyName, ConstData indexTypeName,
                                       ConstData objectTypeName) const {
  // Saves building the name when nothing is listed. Otherwise the arguments are compared as given,
  // so one with a capital letter never matches a lower-cased entry.
  if (entries_.empty())
    return false;
  return entries_.count(MakeInspectorBlacklistName(propertyName, indexTypeName, objectTypeName)) !=
         0;
}

bool InspectorBlacklist::IsBlacklisted(ConstData typeName, ConstData castName) const {
  if (entries_.empty())
    return false;
  return entries_.count(MakeInspectorBlacklistName(typeName, castName)) != 0;
}

}  // namespace orv::relevance_engine
