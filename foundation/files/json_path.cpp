/*
 * Finds the node of a JSON tree that a path such as $.a[0]['b'] names. ParseJSONPath takes off the
 * "$", and ParsePath then cuts one step per round from the text and has FindJSONFromKey or
 * FindJSONFromArrayIndex look it up in the current node. The rest of the path stays a view into
 * the caller's text. A malformed path and an absent member both raise InvalidJSONPath.
 */
#include "foundation/files/json_path.h"

#include "foundation/base/bytes/data.h"
#include "foundation/base/numbers/numeral.h"

namespace orv::files {

using namespace orv::base;

namespace {

using Text = UStringRef<UTF8>;

Text Slice(const uint8_t* begin, const uint8_t* end) {
  return Text(begin, end);
}

const JSONValue& Node(const SharingPtr<JSONValue>& value) {
  if (!value)
    throw JSONTypeMismatch();
  return *value;
}

const uint8_t* FindFirstNonSpace(const uint8_t* p, const uint8_t* end) {
  while (p != end && *p == ' ')
    ++p;
  return p;
}

const uint8_t* FindFirstDotOrBracket(const uint8_t* p, const uint8_t* end) {
  while (p != end && *p != '.' && *p != '[')
    ++p;
  return p;
}

// From the opening apostrophe at p through the next apostrophe not preceded by a
// backslash.
Text InsideSingleQuotedString(const uint8_t* p, const uint8_t* end) {
  for (const uint8_t* q = p + 1; q != end; ++q) {
    if (*q == '\'' && q[-1] != '\\')
      return Slice(p, q + 1);
  }
  throw InvalidJSONPath();
}

Text InsideNumericalIndex(const uint8_t* p, const uint8_t* end) {
  const uint8_t* q = p + 1;
  while (q != end && *q != ' ' && *q != ']')
    ++q;
  return Slice(p, q);
}

// The content of a bracket, from just after its "[".
Text GetBracketContent(const uint8_t* p, const uint8_t* end) {
  p = FindFirstNonSpace(p, end);
  // With only blanks left, the empty result never reaches the numeral reader, because
  // FindRemainingPath then finds no "]" and throws first.
  if (p == end)
    return Text();
  if (*p == '\'')
    return InsideSingleQuotedString(p, end);
  return InsideNumericalIndex(p, end);
}

// What follows the first "]" after the "[" (quotes not considered), without a leading ".".
Text FindRemainingPath(const uint8_t* p, const uint8_t* end) {
  while (p != end && *p != ']')
    ++p;
  if (p == end)
    throw InvalidJSONPath();
  ++p;
  // "[0].b" leaves "b", "[0][1]" leaves "[1]", and "[0]" leaves nothing, which ends the walk. A
  // dot with nothing after it is refused.
  if (p != end && *p == '.') {
    if (end - p < 2)
      throw InvalidJSONPath();
    ++p;
  }
  return Slice(p, end);
}

bool IsKeyName(const Text& content) {
  size_t n = content.SizeInUnits();
  // Without the length test a lone apostrophe would count as both quotes, and stripping them would
  // put the end before the beginning.
  return n >= 2 && content.begin()[0] == '\'' && content.begin()[n - 1] == '\'';
}

Text StripOuterSingleQuotes(const Text& content) {
  return Slice(content.begin() + 1, content.begin() + content.SizeInUnits() - 1);
}

// JSON has no \' escape, so it is undone before the key goes to the JSON parser; other backslashes
// stay for that parser to decode. Text since run is copied in one go: it\'s gives "it", then "'s".
AutoUString<UTF8> UnescapeSingleQuotes(const Text& key) {
  AutoUString<UTF8> out;
  const uint8_t* p = key.begin();
  const uint8_t* end = p + key.SizeInUnits();
  const uint8_t* run = p;
  for (; p != end; ++p) {
    if (*p == '\\' && p + 1 != end && p[1] == '\'') {
      out += Slice(run, p);
      run = p + 1;  // the apostrophe stays, the backslash goes
      ++p;
    }
  }
  out += Slice(run, end);
  return out;
}

// The quoted key's text decoded as the body of a JSON string.
SharingPtr<JSONValue> ParseKeyToJSONString(const Text& key) {
  AutoUString<UTF8> quoted = MakeUString(U8("\""));
  quoted += key;
  quoted += U8("\"");
  SharingPtr<JSONValue> parsed = ParseJSONToTree(quoted.Ref());
  // ParsePath casts the result to JSONString and relies on this check.
  if (JSONValueGet::TryGet<JSONString>(*parsed).IsNull())
    throw InvalidJSONPath();
  return parsed;
}

// The walk, one step per round: `rest` is what is left of the path, `node` where we are.
SharingPtr<JSONValue> ParsePath(Text rest, SharingPtr<JSONValue> node) {
  // For "a[0].b" the rounds look up a, then index 0, then b, while rest shrinks to "[0].b" and
  // "b". An empty rest returns the node reached, so "$" alone gives the root.
  for (;;) {
    const uint8_t* p = rest.begin();
    const uint8_t* end = p + rest.SizeInUnits();
    if (p == end)
      return node;
    if (*p == '[') {
      if (end - p < 2)
        throw InvalidJSONPath();
      Text content = GetBracketContent(p + 1, end);
      Text remaining = FindRemainingPath(p + 1, end);
      if (IsKeyName(content)) {
        AutoUString<UTF8> key = UnescapeSingleQuotes(StripOuterSingleQuotes(content));
        SharingPtr<JSONValue> parsed = ParseKeyToJSONString(key.Ref());
        node = FindJSONFromKey(static_cast<const JSONString&>(*parsed), node);
      } else {
        unsigned index = ReadAsciiDecimalNumeral(ConstData(content.begin(), content.SizeInUnits()));
        node = FindJSONFromArrayIndex(index, node);
      }
      rest = remaining;
      continue;
    }
    const uint8_t* stop = FindFirstDotOrBracket(p, end);
    // A bare name is taken as it stands; escapes are decoded in quoted keys only.
    JSONString key(Slice(p, stop));
    if (stop == end)
      return FindJSONFromKey(key, node);
    if (*stop == '.') {
      if (stop + 1 == end)
        throw InvalidJSONPath();
      node = FindJSONFromKey(key, node);
      rest = Slice(stop + 1, end);
    } else {
      node = FindJSONFromKey(key, node);
      // The bracket stays in rest, unlike the dot above, since the next round recognises its step
      // by it.
      rest = Slice(stop, end);
    }
  }
}

}  // namespace

SharingPtr<JSONValue> FindJSONFromKey(const JSONString& key, SharingPtr<JSONValue> value) {
  const JSONObject& object = Get<JSONObject>(Node(value));
  auto found = object.members.find(key.text.Ref());
  if (found == object.members.end())
    throw InvalidJSONPath();
  return found->second;
}

SharingPtr<JSONValue> FindJSONFromArrayIndex(unsigned long index, SharingPtr<JSONValue> value) {
  const JSONArray& array = Get<JSONArray>(Node(value));
  // Also refuses index 0 of an empty array.
  if (index >= array.values.size())
    throw InvalidJSONPath();
  return array.values[index];
}

SharingPtr<JSONValue> ParseJSONPath(const UStringRef<UTF8>& path, SharingPtr<JSONValue> root) {
  const uint8_t* p = path.begin();
  const uint8_t* end = p + path.SizeInUnits();
  if (p == end || *p != '$')
    throw InvalidJSONPath();
  ++p;
  if (p != end && *p == '.')
    ++p;
  return ParsePath(Slice(p, end), root);
}

}  // namespace orv::files
