// Action parameter lines (content/evaluation/action_parameter_table.h), as the message's
// fields and the script's "parameter" command hand them over: the input's first byte chooses
// percent decoding of values, the rest is cut at line feeds and each piece added. Checks:
// - Add answers one of its four results and raises nothing but the name conversion's
//   CharacterSetResult; only "added" grows the table, by one, and leaves the name findable
//   with its secure flag;
// - a failing Add leaves the table as it was;
// - marking, adding everything again (all duplicates now) and removing the pre-download
//   entries gives the same table; a copy holds the same items;
// - decrypting with a transform that is not the encrypted kind fails and leaves the values.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "actions/engine/secure_parameters.h"
#include "foundation/base/text/icu_result.h"
#include "content/evaluation/action_parameter_table.h"
#include "fuzz/fuzz_support.h"
#include "foundation/charsets/encoding_startup.h"

using namespace orv::action_engine;
using namespace orv::filelist;
using namespace orv::evaluation;
using namespace orv::base;
using namespace orv::charsets;

namespace {

std::string Str(const CopiedUString<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.Ref().begin()), t.SizeInUnits());
}

std::string Dump(const ActionParameterTable& t) {
  std::string out;
  for (std::uint32_t i = 0; i < t.Count(); ++i)
    out +=
        "[" + Str(t.Item(i).name) + "|" + Str(t.Item(i).value) + (t.Item(i).secure ? "|s]" : "]");
  return out;
}

bool CopyToContent(const UStringRef<UTF8>& in, AutoUString<IANANamedTextEncoding>& out,
                   const char*) {
  out = MakeUString(UStringRef<IANANamedTextEncoding>(in.begin(), in.begin() + in.SizeInUnits()));
  return true;
}

UStringRef<UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    InitializeEncoding("US-ASCII", false);
    ActionParameterTable::SetTranscodeFunctions(nullptr, &CopyToContent, nullptr);
    return true;
  }();
  (void)ready;
  if (size == 0)
    return 0;
  const bool decode = (data[0] & 1) != 0;
  const std::string input = fuzz::Bytes(data + 1, size - 1);
  std::vector<std::string> lines;
  for (std::size_t from = 0;;) {
    const std::size_t lf = input.find('\n', from);
    lines.push_back(input.substr(from, lf == std::string::npos ? std::string::npos : lf - from));
    if (lf == std::string::npos)
      break;
    from = lf + 1;
  }

  ActionParameterTable table;
  for (const std::string& line : lines) {
    const std::string before = Dump(table);
    const std::uint32_t count = table.Count();
    try {
      const ActionParameterTable::APAddError r = table.Add(Ref(line), decode);
      fuzz::Check(r <= ActionParameterTable::transcode, "action parameters: unknown result", input);
      if (r == ActionParameterTable::added) {
        fuzz::Check(table.Count() == count + 1, "action parameters: added without one more item",
                    input);
        const ActionParameterItem& item = table.Item(count);
        UStringRef<UTF8> value;
        bool secure = !item.secure;
        fuzz::Check(table.Find(item.name.Ref(), value, secure) && secure == item.secure,
                    "action parameters: the added name is not found as added", input);
        fuzz::Check(item.name.SizeInUnits() != 0, "action parameters: an empty name", input);
      } else {
        fuzz::CheckEqual(before, Dump(table), "action parameters: a failing line changed it");
      }
    } catch (const CharacterSetResult&) {
      fuzz::CheckEqual(before, Dump(table), "action parameters: a bad name changed the table");
    } catch (const std::exception& e) {
      fuzz::Fail("action parameters: a failure Add does not document", input, fuzz::Outcome(e));
    }
  }

  const std::string whole = Dump(table);
  table.MarkPreDownloadEntries();
  for (const std::string& line : lines) {
    try {
      const ActionParameterTable::APAddError r = table.Add(Ref(line), decode);
      fuzz::Check(r != ActionParameterTable::added, "action parameters: a duplicate was added",
                  input);
    } catch (const CharacterSetResult&) {
    }
  }
  table.RemovePreDownloadEntries();
  fuzz::CheckEqual(whole, Dump(table), "action parameters: removing the pass changed it");

  ActionParameterTable copy;
  copy = table;
  fuzz::CheckEqual(whole, Dump(copy), "action parameters: the copy differs");

  const STDFileTransform plain;
  SiteTransformParameterDecoder decoder(plain);
  bool failed = false;
  try {
    copy.DecryptSecureActionParameters(decoder);
  } catch (const ActionParameterDecryptionFailure&) {
    failed = true;
  }
  fuzz::Check(failed && copy.DecryptionState() == 1,
              "action parameters: a plain transform decrypted", input);
  fuzz::CheckEqual(whole, Dump(copy), "action parameters: a failed decryption changed values");
  return 0;
}
