// Documents that must be accepted, must be refused, or may go either way, in the manner of
// the public JSON conformance suites (cases written here). Accepted trees are compared with
// python3's json module, written text goes through `python3 -m json.tool`, and every
// document gives the same result however its text is cut.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/bytes/stream_text.h"
#include "foundation/files/json_parser.h"
#include "foundation/files/json_value.h"
#include "foundation/files/json_writer.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

// kAccept: valid JSON, accepted. kRefuse: not JSON, refused (python3 refuses it too).
// kLimit: refused by a limit of this parser that RFC 8259 allows (nesting depth, the range
// of integers, the length of a number, strings that cannot be Unicode); python3 may accept.
// kEither: anything but a crash; when both parsers accept, the trees must agree.
enum Expect { kAccept, kRefuse, kLimit, kEither };

// The id does more than label failures: WrittenTextIsValidJSON picks cases by parts of it
// ("y_number", "utf8"), so renaming a case can change what is checked. Its first letter follows
// the expectation: y for kAccept, n for kRefuse, l for kLimit, i for kEither.
struct Case {
  std::string id;
  std::string doc;
  Expect expect;
};

// Depth 2 with "[", "1" and "]" gives [[1]]; depth 0 gives the inner text alone. The inner text
// may be empty for arrays, but an object level needs a value after its colon.
std::string Nested(unsigned depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
  std::string s;
  for (unsigned i = 0; i < depth; ++i)
    s += open;
  s += inner;
  for (unsigned i = 0; i < depth; ++i)
    s += close;
  return s;
}

std::vector<Case> Cases() {
  // Taken from the parser, so the accepted depth and the refused one just above it move with the
  // constant. Python has to reach the accepted depth too, within the recursion limit set in
  // kCanonScript, or TreesMatchPython fails on the two nesting cases.
  const unsigned limit = JSONParser::kMaxNestingDepth;
  // Some literals are split in two because a \x escape takes in every hexadecimal digit that
  // follows: "\x01" joined to "b" would be read as one longer escape. The two std::string values
  // with a length, 4 and 5, keep a zero byte that a plain literal would end at. Several numbers
  // sit on an edge: 9007199254740993.0 lies halfway between two doubles and rounds to the even
  // one, 9007199254740992, while "0." with 127 digits makes 129 bytes.
  std::vector<Case> c = {
      // Structure.
      {"y_array_empty", "[]", kAccept},
      {"y_array_nested_empty", "[[[]],[]]", kAccept},
      {"y_array_mixed", "[1,\"a\",true,false,null,{},[],-2.5]", kAccept},
      {"y_object_empty", "{}", kAccept},
      {"y_object_basic", "{\"a\":1,\"b\":[2]}", kAccept},
      {"y_object_duplicate_key", "{\"a\":1,\"a\":2}", kAccept},
      {"y_object_empty_key", "{\"\":0}", kAccept},
      {"y_object_nested", "{\"a\":{\"b\":{\"c\":[{\"d\":null}]}}}", kAccept},
      {"y_structure_whitespace", " \t\r\n[ 1 ,\t2 ,\r\n{ \"k\" : [ ] } ] \n", kAccept},
      {"y_structure_bom", "\xEF\xBB\xBF{\"a\":1}", kAccept},
      {"y_structure_scalar_string", "\"top\"", kAccept},
      {"y_structure_scalar_number", " 42 ", kAccept},
      {"y_literal_true", "true", kAccept},
      {"y_literal_false", "false", kAccept},
      {"y_literal_null", "null", kAccept},
      {"y_nesting_limit_arrays", Nested(limit, "[", "1", "]"), kAccept},
      {"y_nesting_limit_objects", Nested(limit, "{\"k\":", "1", "}"), kAccept},
      // Numbers.
      {"y_number_zero", "0", kAccept},
      {"y_number_minus_zero", "-0", kAccept},
      {"y_number_minus_zero_float", "-0.0", kAccept},
      {"y_number_fraction", "[1.5,-0.25,0.1,123.456e-2]", kAccept},
      {"y_number_exponent_no_fraction", "[1e5,1E5,1e+5,1e-5,0e0,-2E-3]", kAccept},
      {"y_number_exponent_leading_zeros", "1e007", kAccept},
      {"y_number_int64_edges", "[9223372036854775807,-9223372036854775808]", kAccept},
      {"y_number_uint64_edges", "[9223372036854775808,18446744073709551615]", kAccept},
      {"y_number_double_max", "1.7976931348623157e308", kAccept},
      {"y_number_double_min_subnormal", "5e-324", kAccept},
      {"y_number_double_min_normal", "2.2250738585072014e-308", kAccept},
      {"y_number_overflow_to_infinity", "[1e400,-1e400]", kAccept},
      {"y_number_underflow_to_zero", "1e-400", kAccept},
      {"y_number_many_fraction_digits", "0.10000000000000000555111512312578270211815834045410156",
       kAccept},
      {"y_number_halfway", "9007199254740993.0", kAccept},
      // Strings and escapes.
      {"y_string_empty", "\"\"", kAccept},
      {"y_string_all_escapes", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", kAccept},
      {"y_string_u_escape_nul", "\"a\\u0000b\"", kAccept},
      {"y_string_u_escape_mixed_case", "\"\\u00e9\\u00C9\\uAbCd\"", kAccept},
      {"y_string_u_escape_ffff", "\"\\uFFFF\"", kAccept},
      {"y_string_u_escape_euro", "\"\\u20AC\"", kAccept},
      {"y_string_surrogate_pair", "\"\\uD83D\\uDE00\"", kAccept},
      {"y_string_surrogate_pair_max", "\"\\uDBFF\\uDFFF\"", kAccept},
      {"y_string_surrogate_pair_min", "\"\\uD800\\uDC00\"", kAccept},
      {"y_string_raw_utf8", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"", kAccept},
      {"y_string_raw_del", "\"\x7f\"", kAccept},
      {"y_string_escaped_key", "{\"\\u0061\\n\":\"v\"}", kAccept},
      {"y_string_long", "\"" + std::string(10000, 'x') + "\"", kAccept},

      // Refused: structure.
      {"n_structure_empty", "", kRefuse},
      {"n_structure_blanks_only", " \n\t ", kRefuse},
      {"n_structure_bom_only", "\xEF\xBB\xBF", kRefuse},
      {"n_structure_partial_bom", "\xEF\xBB{}", kRefuse},
      {"n_structure_double_bom", "\xEF\xBB\xBF\xEF\xBB\xBF{}", kRefuse},
      {"n_structure_open_array", "[", kRefuse},
      {"n_structure_close_array", "]", kRefuse},
      {"n_structure_unclosed_object", "{\"a\":1", kRefuse},
      {"n_structure_two_values", "[1] [2]", kRefuse},
      {"n_structure_trailing_garbage", "[1]x", kRefuse},
      {"n_structure_nul_after", std::string("[1]\0", 4), kRefuse},
      {"n_structure_comment_block", "/* c */ 1", kRefuse},
      {"n_structure_comment_line", "[1] // c", kRefuse},
      {"n_structure_form_feed_blank", "[\f1]", kRefuse},
      {"n_structure_nbsp_blank",
       "[\xc2\xa0"
       "1]",
       kRefuse},
      {"n_array_trailing_comma", "[1,]", kRefuse},
      {"n_array_leading_comma", "[,1]", kRefuse},
      {"n_array_double_comma", "[1,,2]", kRefuse},
      {"n_array_missing_comma", "[1 2]", kRefuse},
      {"n_array_colon", "[1:2]", kRefuse},
      {"n_object_trailing_comma", "{\"a\":1,}", kRefuse},
      {"n_object_comma_only", "{,}", kRefuse},
      {"n_object_missing_colon", "{\"a\" 1}", kRefuse},
      {"n_object_missing_value", "{\"a\":}", kRefuse},
      {"n_object_number_key", "{1:1}", kRefuse},
      {"n_object_bare_key", "{a:1}", kRefuse},
      {"n_object_single_quotes", "{'a':1}", kRefuse},
      {"n_object_array_close", "{\"a\":1]", kRefuse},
      {"l_nesting_too_deep_arrays", Nested(limit + 1, "[", "", "]"), kLimit},
      {"l_nesting_too_deep_objects", Nested(limit + 1, "{\"k\":", "1", "}"), kLimit},
      {"l_nesting_hostile", std::string(100000, '['), kLimit},
      // Refused: literals.
      {"n_literal_partial", "tru", kRefuse},
      {"n_literal_capital", "True", kRefuse},
      {"n_literal_wrong_case", "nulL", kRefuse},
      {"n_literal_nan", "NaN", kRefuse},
      {"n_literal_infinity", "Infinity", kRefuse},
      {"n_literal_minus_infinity", "-Infinity", kRefuse},
      // Refused: numbers.
      {"n_number_leading_zero", "01", kRefuse},
      {"n_number_minus_leading_zero", "-01", kRefuse},
      {"n_number_plus", "+1", kRefuse},
      {"n_number_leading_point", ".5", kRefuse},
      {"n_number_trailing_point", "1.", kRefuse},
      {"n_number_point_exponent", "1.e5", kRefuse},
      {"n_number_open_exponent", "1e", kRefuse},
      {"n_number_open_exponent_sign", "1e+", kRefuse},
      {"n_number_lone_minus", "-", kRefuse},
      {"n_number_minus_blank", "- 1", kRefuse},
      {"n_number_hex", "0x10", kRefuse},
      {"n_number_comma_decimal", "[1,5.]", kRefuse},
      {"n_number_double_minus", "--1", kRefuse},
      // Refused: strings.
      {"n_string_unterminated", "\"abc", kRefuse},
      {"n_string_single_quotes", "['a']", kRefuse},
      {"n_string_bad_escape", "\"\\x41\"", kRefuse},
      {"n_string_upper_u", "\"\\U0041\"", kRefuse},
      {"n_string_short_u", "\"\\u12\"", kRefuse},
      {"n_string_bad_hex", "\"\\u12G4\"", kRefuse},
      {"l_string_lone_high", "\"\\uD800\"", kLimit},
      {"l_string_lone_high_then_text", "\"\\uD800x\"", kLimit},
      {"l_string_lone_low", "\"\\uDE00\"", kLimit},
      {"l_string_high_then_bmp", "\"\\uD800\\u0041\"", kLimit},
      {"l_string_high_then_high", "\"\\uD800\\uD800\"", kLimit},
      {"l_string_high_then_escape", "\"\\uD800\\n\"", kLimit},
      {"n_string_escape_at_end", "\"\\", kRefuse},
      {"n_string_invalid_utf8_outside", "[\xff]", kRefuse},

      // Either way: implementation limits and leniencies.
      {"l_number_above_uint64", "18446744073709551616", kLimit},
      {"l_number_below_int64", "-9223372036854775809", kLimit},
      {"l_number_128_digits", std::string(128, '9'), kLimit},
      {"l_number_129_bytes", "0." + std::string(127, '1'), kLimit},
      {"i_number_huge_exponent", "1e99999999999999999999", kEither},
      {"i_string_raw_control",
       "\"a\x01"
       "b\"",
       kEither},
      {"i_string_raw_tab", "\"a\tb\"", kEither},
      {"i_string_raw_newline", "[\"a\nb\"]", kEither},
      {"i_string_raw_nul", std::string("\"a\0b\"", 5), kEither},
      {"i_string_invalid_utf8", "\"\xff\"", kEither},
      {"i_string_truncated_utf8", "\"\xc3\"", kEither},
      {"i_string_overlong_utf8", "\"\xc0\xaf\"", kEither},
      {"i_string_utf8_surrogate", "\"\xed\xa0\x80\"", kEither},
      {"i_string_utf8_beyond_unicode", "\"\xf4\x90\x80\x80\"", kEither},
      {"i_structure_utf16_bom", "\xFF\xFE[\x00]\x00", kEither},
  };
  return c;
}

// The canonical form of a tree, the same as the script's below: kinds tagged, text and keys
// in hexadecimal, floats by their bits, members in key byte order.
void Canon(const SharingPtr<JSONValue>& v, std::string& out) {
  // The longest text formatted here is a float: the tag, 16 digits and the closing zero, 18 bytes.
  // Integers go through std::to_string instead.
  char buffer[64];
  const JSONValue& node = *v;
  // The kinds are tried one after another. IsNull on a TryGet result tells that the node is of
  // another kind, whereas node.IsNull() further down asks whether the value is the JSON null.
  if (auto s = JSONValueGet::TryGet<JSONString>(node); !s.IsNull()) {
    out += "s";
    // Hexadecimal keeps commas, brackets and blanks of the text from passing for structure, and
    // leaves the whole form free of blanks, which TreesMatchPython needs to read it as one word.
    // The text "a b" becomes s612062 and the empty text a bare s.
    for (const uint8_t* p = s->text.begin(); p != s->text.end(); ++p) {
      std::snprintf(buffer, sizeof buffer, "%02x", *p);
      out += buffer;
    }
  } else if (auto i = JSONValueGet::TryGet<JSONInteger>(node); !i.IsNull()) {
    out += "i" + std::to_string(i->value);
  } else if (typeid(node) == typeid(JSONUnsignedInteger)) {
    // Shares the tag of signed integers because python has a single int type: 18446744073709551615
    // must come out as i18446744073709551615 on both sides.
    out += "i" + std::to_string(static_cast<const JSONUnsignedInteger&>(node).value);
  } else if (auto f = JSONValueGet::TryGet<JSONFloat>(node); !f.IsNull()) {
    double d = static_cast<double>(f->value);
    uint64_t bits;
    // Comparing bits is exact and tells -0.0 (d8000000000000000) from 0.0 (d0000000000000000),
    // which compare equal as doubles; 1.5 becomes d3ff8000000000000. The document -0 is an int to
    // python, so it has to come out as i0.
    std::memcpy(&bits, &d, sizeof bits);
    std::snprintf(buffer, sizeof buffer, "d%016llx", static_cast<unsigned long long>(bits));
    out += buffer;
  } else if (auto b = JSONValueGet::TryGet<JSONBool>(node); !b.IsNull()) {
    out += b->value ? "t" : "f";
  } else if (node.IsNull()) {
    out += "n";
  } else if (auto a = JSONValueGet::TryGet<JSONArray>(node); !a.IsNull()) {
    out += "[";
    for (size_t k = 0; k < a->values.size(); ++k) {
      if (k)
        out += ",";
      Canon(a->values[k], out);
    }
    out += "]";
  } else {
    // Reached when no other kind matched, so the node is taken to be an object.
    const JSONObject& o = Get<JSONObject>(node);
    out += "{";
    bool first = true;
    // Members are written in the order the container gives them, while the script sorts its keys
    // by UTF-8 bytes, so the forms agree only if that order is the same. For {"a":1,"a":2} python
    // keeps the last value, so the expected form is {61:i2}.
    for (const auto& member : o.members) {
      if (!first)
        out += ",";
      first = false;
      for (const uint8_t* p = member.first.begin(); p != member.first.end(); ++p) {
        std::snprintf(buffer, sizeof buffer, "%02x", *p);
        out += buffer;
      }
      out += ":";
      Canon(member.second, out);
    }
    out += "}";
  }
}

// Prints one line per file: the path, then either "ok" and the canonical form, or "refused". True
// and False are tested before int because a python bool is also an int. The json module takes NaN
// and Infinity by default, hence parse_constant. Decoding errors and JSON errors are both
// ValueErrors, so one handler covers them, and surrogatepass lets a lone surrogate from an escape
// be encoded where strict UTF-8 would raise.
const char kCanonScript[] = R"PY(
import json, struct, sys
sys.setrecursionlimit(10000)
def canon(v):
    if v is None: return "n"
    if v is True: return "t"
    if v is False: return "f"
    if isinstance(v, int): return "i%d" % v
    if isinstance(v, float): return "d%016x" % struct.unpack("<Q", struct.pack("<d", v))[0]
    if isinstance(v, str): return "s" + v.encode("utf-8", "surrogatepass").hex()
    if isinstance(v, list): return "[" + ",".join(canon(x) for x in v) + "]"
    keys = sorted(v, key=lambda k: k.encode("utf-8", "surrogatepass"))
    return "{" + ",".join(k.encode("utf-8", "surrogatepass").hex() + ":" + canon(v[k]) for k in keys) + "}"
def refuse(word): raise ValueError(word)
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    try:
        # Strict UTF-8 (with an optional byte-order mark) and no NaN or Infinity words.
        text = data.decode("utf-8-sig")
        print(path, "ok", canon(json.loads(text, parse_constant=refuse)))
    except (ValueError, RecursionError) as e:
        print(path, "refused")
)PY";

// What one parse came to, in a form that can be compared between cuts: canon stays empty after a
// refusal, and error stays empty after an acceptance.
struct Result {
  bool accepted = false;
  std::string canon;  // of the tree, when accepted
  std::string error;  // the exception's class, when refused
};

// Seed 0 hands over the document in one go; any other seed has it pushed in pieces, with 3 as the
// last argument for odd seeds and 700 for even ones. Parser and maker are new for each call, so
// nothing carries over from an earlier document.
Result ParseCut(const std::string& doc, unsigned seed) {
  Result r;
  JSONValueMaker maker;
  JSONParser parser;
  // The bytes pass through the labeller into the parser, which builds the tree in the maker. The
  // labeller is declared last and so destroyed first, while the two objects behind it still exist.
  TextEncodingDataLabeller<UTF8> labeller(parser(maker));
  ConstData bytes(doc.data(), doc.size());
  try {
    if (seed == 0)
      StartReceiveAndEnd(labeller, bytes);
    else
      PushInPieces(labeller, bytes, seed, seed % 2 ? 3 : 700);
    // The tree is taken only once the whole input, with its end, has gone through without an
    // exception; an unclosed "[" must therefore be refused and not give a partial tree.
    Canon(maker.Result(), r.canon);
    r.accepted = true;
  } catch (const InvalidJSON& e) {
    // Only this family and DataOverflow count as a refusal. An exception of another type leaves
    // ParseCut and fails the running test, even for a kEither case.
    r.error = e.what();
  } catch (const DataOverflow& e) {
    r.error = e.what();
  }
  return r;
}

TEST(JSONConformance, AcceptRefuseOrEither) {
  for (const Case& c : Cases()) {
    // The uncut parse is the reference for the six cut ones, so a kEither document, for which no
    // outcome is demanded, must still come out the same in every run.
    Result whole = ParseCut(c.doc, 0);
    if (c.expect == kAccept) {
      EXPECT_TRUE(whole.accepted) << c.id << " refused with " << whole.error;
    }
    if (c.expect == kRefuse || c.expect == kLimit) {
      EXPECT_FALSE(whole.accepted) << c.id << " accepted";
    }
    for (unsigned seed = 1; seed <= 6; ++seed) {
      Result cut = ParseCut(c.doc, seed);
      EXPECT_EQ(cut.accepted, whole.accepted) << c.id << " seed " << seed;
      EXPECT_EQ(cut.canon, whole.canon) << c.id << " seed " << seed;
      // Compares the kind of refusal as well: a cut inside an escape or a number must not turn one
      // error into another.
      EXPECT_EQ(cut.error, whole.error) << c.id << " seed " << seed;
    }
  }
}

TEST(JSONConformance, DepthErrorIsNamed) {
  // One level over the limit. The table only asks that such a document be refused; the name shows
  // that the depth limit refused it and not, say, a syntax rule.
  Result r = ParseCut(Nested(JSONParser::kMaxNestingDepth + 1, "[", "", "]"), 0);
  EXPECT_EQ(r.error, "JSONNestingTooDeep");
}

// Every tree we accept is the tree python3 builds, and every document both accept is read
// the same way; python refusing what we accept is allowed only for the "either" cases.
TEST(JSONConformance, TreesMatchPython) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  WriteFile(dir.File("canon.py"), kCanonScript);
  std::vector<Case> cases = Cases();
  // One python process reads all the documents, since each path is added to the same command line.
  std::string command = "python3 " + ShellQuote(dir.File("canon.py"));
  for (size_t i = 0; i < cases.size(); ++i) {
    // The number in the name is the index in cases; the comparison below rebuilds the same path to
    // find python's answer.
    std::string file = dir.File("doc" + std::to_string(i) + ".json");
    WriteFile(file, cases[i].doc);
    command += " " + ShellQuote(file);
  }
  std::istringstream lines(CheckedOutput(command));
  std::map<std::string, std::string> python;  // file -> canon or "refused"
  std::string file, status, canon;
  // Reading with >> splits at blanks, so this relies on the temporary folder's path having none.
  // The canonical form has none either.
  while (lines >> file >> status) {
    canon.clear();
    // A third word follows only after "ok"; reading one after "refused" would swallow the next
    // line's path.
    if (status == "ok")
      lines >> canon;
    python[file] = status == "ok" ? canon : "refused";
  }
  // Every document needs an answer before the loop, because operator[] would quietly add an empty
  // string for a missing path.
  ASSERT_EQ(python.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string& theirs = python[dir.File("doc" + std::to_string(i) + ".json")];
    Result ours = ParseCut(c.doc, 0);
    if (c.expect == kAccept) {
      // Also fails when either side refuses: our form is then empty, or python's is the word
      // "refused", which no canonical form equals.
      EXPECT_EQ(ours.canon, theirs) << c.id;
    } else if (c.expect == kRefuse) {
      EXPECT_EQ(theirs, "refused") << c.id << ": python accepts it";
    } else if (ours.accepted && theirs != "refused") {
      // Left for kLimit and kEither: the trees are compared only if both sides accepted. For
      // "\"a\tb\"" python refuses the raw tab, so our answer may be either.
      EXPECT_EQ(ours.canon, theirs) << c.id;
    }
  }
}

// The writer's form of every accepted document (recoded from the text, and written from the
// tree) is valid JSON to python3 -m json.tool, and reads back as the same tree where no
// float was rounded on the way.
TEST(JSONConformance, WrittenTextIsValidJSON) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  // Counts the documents that were written out and numbers their files; refused documents and
  // those without a written form do not advance it.
  int n = 0;
  for (const Case& c : Cases()) {
    Result ours = ParseCut(c.doc, 0);
    if (!ours.accepted)
      continue;
    auto text = reinterpret_cast<const uint8_t*>(c.doc.data());
    AutoUString<UTF8> recoded;
    try {
      // Works from the document's text and not from the tree in ours, so the parse above only
      // decides which documents are tried and what the result must read back as.
      recoded = RecodeJSON(UStringRef<UTF8>(text, text + c.doc.size()));
    } catch (const InvalidJSONNumber&) {  // infinities have no JSON form
      // Ties the exception to the documents that can hold an infinity, such as [1e400,-1e400]; a
      // finite number refused by the writer fails here.
      EXPECT_TRUE(c.id == "y_number_overflow_to_infinity" || c.id == "i_number_huge_exponent")
          << c.id;
      continue;
    } catch (const JSONTextNotUTF8&) {  // nor have bytes that are not UTF-8
      // Likewise limited to cases whose id speaks of utf8, so a writer that rejected ordinary text
      // would be noticed.
      EXPECT_TRUE(c.id.find("utf8") != std::string::npos) << c.id;
      continue;
    }
    std::string written(reinterpret_cast<const char*>(recoded.begin()), recoded.SizeInUnits());
    std::string file = dir.File("w" + std::to_string(n++) + ".json");
    WriteFile(file, written);
    // Exit status 0 means that json.tool could parse the file; its output is dropped. The message
    // shows at most 200 bytes, as y_string_long alone has over 10000.
    EXPECT_EQ(RunCommand("python3 -m json.tool " + ShellQuote(file) + " >/dev/null 2>&1"), 0)
        << c.id << ": " << written.substr(0, 200);
    // The y_number cases skip the second reading because a float may be rounded when written.
    // Floats elsewhere are still compared, such as the -2.5 in y_array_mixed, which a double holds
    // exactly.
    if (c.id.find("y_number") == std::string::npos) {
      Result again = ParseCut(written, 0);
      EXPECT_EQ(again.canon, ours.canon) << c.id;
    }
  }
  // Keeps the test from passing after checking next to nothing. The table has 45 kAccept cases,
  // one of them with infinities, so 44 should get here from those alone.
  EXPECT_GT(n, 30);
}

}  // namespace

}  // namespace orv::files
