// The JSON inspectors' walk over the public JSON parsing suite, against python3's json
// module: for every document both accept, the same nodes in the same order, each with its
// path, kind and scalar. Members are walked in ascending byte order of their keys (Python's
// are sorted the same way for the comparison); floats are compared by their 17 significant
// digits. Documents only one side accepts are the parsers' business, not the walk's, and
// are counted, not compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/markup/html_escaping.h"
#include "inspectors/markup/json_value.h"
#include "testing/foundation/test_support.h"

namespace orv::markup {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

std::string Hex(const unsigned char* p, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < n; ++i) {
    hex += kDigits[p[i] >> 4];
    hex += kDigits[p[i] & 15];
  }
  return hex;
}

std::string Hex(const inspector_string& s) {
  return Hex(s.Begin(), s.ByteLength());
}

// One line per node: path (hex of each step, "/"-joined), kind, scalar.
void Walk(const json_value& v, const std::string& path, std::vector<std::string>& lines) {
  inspector_string type = TypeOfJSONValue(v);
  std::string kind(type.Begin(), type.End());
  std::string line = path + " " + kind;
  if (kind == "json integer") {
    line += " " + std::to_string(JSONToInteger(v).Value());
  } else if (kind == "json float") {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", JSONToFloat(v).Number());
    line += std::string(" ") + text;
  } else if (kind == "json bool") {
    line += bool(JSONToBoolean(v)) ? " true" : " false";
  } else if (kind == "json string") {
    line += " " + Hex(AsString(v));
  }
  lines.push_back(line);
  if (kind == "json array") {
    json_array_iterator it;
    alignas(json_value) unsigned char room[sizeof(json_value)];
    std::uint64_t i = 0;
    for (bool more = it.First(InspectorResult<json_value>(room), v); more;
         more = it.Next(InspectorResult<json_value>(room), v)) {
      json_value& element = *reinterpret_cast<json_value*>(room);
      json_value e = element;
      element.~json_value();
      Walk(e, path + "/" + std::to_string(i++), lines);
    }
  } else if (kind == "json object") {
    json_key_iterator it;
    alignas(json_key) unsigned char room[sizeof(json_key)];
    for (bool more = it.First(InspectorResult<json_key>(room), v); more;
         more = it.Next(InspectorResult<json_key>(room), v)) {
      json_key& k = *reinterpret_cast<json_key*>(room);
      json_key copy = k;
      k.~json_key();
      Walk(copy.Value(), path + "/" + Hex(copy.Name()), lines);
    }
  }
}

const char kPeer[] = R"(
import json, math, os, sys
def hexof(s):
    return s.encode('utf-8').hex()
def walk(v, path, out):
    if isinstance(v, bool):
        out.append(path + ' json bool ' + ('true' if v else 'false'))
    elif isinstance(v, int):
        out.append(path + ' json integer ' + str(v))
    elif isinstance(v, float):
        out.append(path + ' json float ' + ('%.17g' % v))
    elif isinstance(v, str):
        out.append(path + ' json string ' + hexof(v))
    elif v is None:
        out.append(path + ' json null')
    elif isinstance(v, list):
        out.append(path + ' json array')
        for i, e in enumerate(v):
            walk(e, path + '/' + str(i), out)
    else:
        out.append(path + ' json object')
        for k in sorted(v, key=lambda k: k.encode('utf-8')):
            walk(v[k], path + '/' + hexof(k), out)
for name in sys.argv[1:]:
    try:
        out = []
        walk(json.loads(open(name, 'rb').read().decode('utf-8')), '', out)
        print(name + '\t' + '|'.join(out))
    except (ValueError, UnicodeError, RecursionError):
        print(name + '\t!')
)";

TEST(JSONWalk, AgreesWithPythonOverTheParsingSuite) {
  // The public suite's cases (testdata/json_parsing_suite, its license beside them), all but
  // its two largest refused ones.
  const std::filesystem::path suite = ORV_JSON_TEST_SUITE;
  ORV_REQUIRE_TOOL("python3");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(suite))
    if (entry.path().extension() == ".json")
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 100u);
  TempFolder dir;
  WriteFile(dir.File("peer.py"), kPeer);
  std::string command = "python3 " + ShellQuote(dir.File("peer.py"));
  for (const std::string& f : files)
    command += " " + ShellQuote(f);
  std::istringstream answers(CheckedOutput(command));
  std::size_t compared = 0, lines = 0;
  for (std::string line; std::getline(answers, line); ++lines) {
    std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    std::string name = line.substr(0, tab), python = line.substr(tab + 1);
    std::string text = ReadFile(name);
    std::string ours;
    try {
      auto p = reinterpret_cast<const unsigned char*>(text.data());
      json_value v = JSONValueFromString(MarkupString(p, p + text.size()));
      std::vector<std::string> walked;
      Walk(v, "", walked);
      for (const std::string& w : walked)
        ours += (ours.empty() ? "" : "|") + w;
    } catch (const DebuggableException&) {
      continue;  // refused here
    }
    if (python == "!")
      continue;  // refused there (or holds a lone surrogate, which has no UTF-8 form)
    EXPECT_EQ(ours, python) << name;
    ++compared;
  }
  EXPECT_EQ(lines, files.size());
  EXPECT_GT(compared, 90u);
}

}  // namespace

}  // namespace orv::markup
