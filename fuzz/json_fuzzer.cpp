// JSON text (foundation/files/json_parser.h) into trees and back into text.
//
// Checks, for the input as a JSON text:
// - the parser gives the same outcome, and the same tree, fed whole and in the pieces of a
//   cut plan taken from the input (the same error class and text when it refuses);
// - RecodeJSON gives the same text as the parser fed in pieces into a JSONReceiverWriter;
// - a parsed tree written by the tree writer reads back to the same tree, numbers within
//   what the writer's resolution keeps (an integral float may come back as an integer), and
//   writing that tree again gives the same text; the writer refuses only what has no JSON
//   form: a string that is not well-formed UTF-8 (JSONTextNotUTF8) or a number beyond the
//   double range (InvalidJSONNumber); a second round of writing and reading changes nothing;
// - the recoded text reads back to the same tree, and recoding it again keeps that tree.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "foundation/base/text/text_receivers.h"
#include "foundation/base/text/transcode.h"
#include "fuzz/fuzz_support.h"
#include "foundation/files/json_parser.h"
#include "foundation/files/json_serialize.h"
#include "foundation/files/json_value.h"
#include "foundation/files/json_writer.h"

using namespace orv::base;
using namespace orv::files;

namespace {

using Tree = SharingPtr<JSONValue>;

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

bool IsUTF8(const UStringRef<UTF8>& t) {
  try {
    Transcode<UTF16>(t);
    return true;
  } catch (const InvalidTextEncoding&) {
    return false;
  }
}

// Whether the tree holds what the writer cannot write: text that is not UTF-8, or a number
// that is not finite as a double.
bool HasNoJSONForm(const JSONValue& v) {
  if (auto s = JSONValueGet::TryGet<JSONString>(v); !s.IsNull())
    return !IsUTF8(s->text.Ref());
  if (auto f = JSONValueGet::TryGet<JSONFloat>(v); !f.IsNull())
    return !std::isfinite(static_cast<double>(f->value));
  if (auto a = JSONValueGet::TryGet<JSONArray>(v); !a.IsNull()) {
    for (const Tree& e : a->values)
      if (HasNoJSONForm(*e))
        return true;
    return false;
  }
  if (auto o = JSONValueGet::TryGet<JSONObject>(v); !o.IsNull()) {
    for (const auto& [key, value] : o->members)
      if (!IsUTF8(key.Ref()) || HasNoJSONForm(*value))
        return true;
    return false;
  }
  return false;
}

// A number node as a long double; false for other kinds.
bool NumberOf(const JSONValue& v, long double& out) {
  if (auto i = JSONValueGet::TryGet<JSONInteger>(v); !i.IsNull()) {
    out = static_cast<long double>(i->value);
    return true;
  }
  if (auto u = JSONValueGet::TryGet<JSONUnsignedInteger>(v); !u.IsNull()) {
    out = static_cast<long double>(u->value);
    return true;
  }
  if (auto f = JSONValueGet::TryGet<JSONFloat>(v); !f.IsNull()) {
    out = f->value;
    return true;
  }
  return false;
}

// Equality with numbers compared within the tolerance a writer's rounding allows: an
// absolute one (digits below the resolution are dropped) and a relative one (significant
// digits are limited).
bool Near(const JSONValue& a, const JSONValue& b, long double absolute) {
  long double x = 0, y = 0;
  if (NumberOf(a, x)) {
    if (!NumberOf(b, y))
      return false;
    if (typeid(a) == typeid(b) && typeid(a) != typeid(JSONFloat))
      return x == y;  // integers are written exactly
    long double limit = absolute + std::fabs(x) * 1e-13L;
    return std::fabs(x - y) <= limit;
  }
  if (typeid(a) != typeid(b))
    return false;
  if (auto s = JSONValueGet::TryGet<JSONString>(a); !s.IsNull())
    return Str(s->text.Ref()) == Str(JSONValueGet::Get<JSONString>(b).text.Ref());
  if (auto t = JSONValueGet::TryGet<JSONBool>(a); !t.IsNull())
    return t->value == JSONValueGet::Get<JSONBool>(b).value;
  if (auto p = JSONValueGet::TryGet<JSONArray>(a); !p.IsNull()) {
    const JSONArray& q = JSONValueGet::Get<JSONArray>(b);
    if (p->values.size() != q.values.size())
      return false;
    for (std::size_t i = 0; i < q.values.size(); ++i)
      if (!Near(*p->values[i], *q.values[i], absolute))
        return false;
    return true;
  }
  if (auto p = JSONValueGet::TryGet<JSONObject>(a); !p.IsNull()) {
    const JSONObject& q = JSONValueGet::Get<JSONObject>(b);
    if (p->members.size() != q.members.size())
      return false;
    auto i = p->members.begin();
    for (auto j = q.members.begin(); j != q.members.end(); ++i, ++j)
      if (Str(i->first.Ref()) != Str(j->first.Ref()) || !Near(*i->second, *j->second, absolute))
        return false;
    return true;
  }
  return true;  // null
}

// The tree writer's text.
std::string WriteTree(const Tree& tree) {
  AutoUString<UTF8> text;
  UStringReceiver<AutoUString<UTF8>> collect(text);
  JSONWriter writer(collect);
  writer.BeginDocument();
  JSONSerialize(writer, tree);
  writer.EndDocument();
  return Str(text.Ref());
}

UStringRef<UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const UStringRef<UTF8> text(data, data + size);
  const std::vector<std::size_t> cuts = fuzz::CutsFor(data, size);

  // Whole and in pieces, into trees.
  Tree whole;
  std::string wholeOutcome = "tree";
  try {
    whole = ParseJSONToTree(text);
  } catch (const std::exception& e) {
    wholeOutcome = fuzz::Outcome(e);
  }
  Tree pieces;
  std::string piecesOutcome = "tree";
  try {
    JSONValueMaker maker;
    JSONParser parser;
    UTextReceiver<UTF8>& in = parser(maker);
    in.Start(UTF8());
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
      in.Receive(ConstArrayOf<std::uint8_t>(from, to));
    });
    in.ReceiveEnd();
    pieces = maker.Result();
  } catch (const std::exception& e) {
    piecesOutcome = fuzz::Outcome(e);
  }
  fuzz::CheckEqual(wholeOutcome, piecesOutcome, "json: pieces parse otherwise than the whole");
  if (whole && !(whole == pieces))
    fuzz::Fail("json: pieces give another tree", fuzz::Bytes(data, size), "");

  // Recoded whole and in pieces.
  std::string recoded;
  std::string recodeOutcome = "text";
  try {
    recoded = Str(RecodeJSON(text).Ref());
  } catch (const std::exception& e) {
    recodeOutcome = fuzz::Outcome(e);
  }
  std::string recodedInPieces;
  std::string piecesRecodeOutcome = "text";
  try {
    AutoUString<UTF8> out;
    UStringReceiver<AutoUString<UTF8>> collect(out);
    JSONWriter writer(collect);
    JSONReceiverWriter events(writer);
    JSONParser parser;
    UTextReceiver<UTF8>& in = parser(events);
    in.Start(UTF8());
    fuzz::ForEachPiece(data, size, cuts, [&](const std::uint8_t* from, const std::uint8_t* to) {
      in.Receive(ConstArrayOf<std::uint8_t>(from, to));
    });
    in.ReceiveEnd();
    recodedInPieces = Str(out.Ref());
  } catch (const std::exception& e) {
    piecesRecodeOutcome = fuzz::Outcome(e);
  }
  fuzz::CheckEqual(recodeOutcome, piecesRecodeOutcome, "json: pieces recode otherwise");
  fuzz::CheckEqual(recoded, recodedInPieces, "json: pieces recode to another text");

  if (!whole)
    return 0;

  // The tree written and read back.
  std::string written;
  try {
    written = WriteTree(whole);
  } catch (const JSONTextNotUTF8&) {
    fuzz::Check(HasNoJSONForm(*whole), "json: tree writer refuses UTF-8 text",
                fuzz::Bytes(data, size));
    return 0;
  } catch (const InvalidJSONNumber&) {
    fuzz::Check(HasNoJSONForm(*whole), "json: tree writer refuses a finite number",
                fuzz::Bytes(data, size));
    return 0;
  }
  fuzz::Check(!HasNoJSONForm(*whole), "json: tree writer wrote what has no JSON form", written);
  Tree back;
  try {
    back = ParseJSONToTree(Ref(written));
  } catch (const std::exception& e) {
    fuzz::Fail("json: written tree does not parse", written, fuzz::Outcome(e));
  }
  fuzz::Check(Near(*whole, *back, 0.0011L), "json: written tree reads back otherwise",
              fuzz::Bytes(data, size), written);
  // A second round keeps what the first kept (the texts may differ: zero is "0.0" however
  // the value that rounded to it was written).
  std::string again = WriteTree(back);
  if (!(ParseJSONToTree(Ref(again)) == back))
    fuzz::Fail("json: the tree read back is not written again as itself", written, again);

  // The recoded text read back (recoding keeps duplicate keys, whose dropped values may
  // have had no JSON form, so it may fail where the tree was written).
  if (recodeOutcome != "text")
    return 0;
  Tree recodedTree;
  try {
    recodedTree = ParseJSONToTree(Ref(recoded));
  } catch (const std::exception& e) {
    fuzz::Fail("json: recoded text does not parse", recoded, fuzz::Outcome(e));
  }
  fuzz::Check(Near(*whole, *recodedTree, 1e-14L), "json: recoded text reads back otherwise",
              fuzz::Bytes(data, size), recoded);
  std::string twice = Str(RecodeJSON(Ref(recoded)).Ref());
  if (!(ParseJSONToTree(Ref(twice)) == recodedTree))
    fuzz::Fail("json: recoding the recoded text changes its tree", recoded, twice);
  return 0;
}
