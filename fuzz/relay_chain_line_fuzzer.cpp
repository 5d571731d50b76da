// A relay's chain text as registration hands it to the relay chain log, with both settings
// of the replace flag: the line's chain part is either raised against (replace on a text
// without any node) or well formed: it keeps the relay's text up to the replaced node, ends
// with this client's node, and otherwise keeps the relay's text as sent.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "exchange/relay/relay_chain_log.h"

using namespace orv::relay;
using namespace orv::base;

namespace {

std::string Std(const AutoUString<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const RelayChainMessage message(U8("host"));
  const UStringRef<UTF8> chain(data, data + size);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string client = " - c:42(host)";
  for (bool replace : {false, true}) {
    std::string text;
    try {
      text = Std(message.ChainText(chain, replace, 42));
    } catch (const RelayChainNoNode&) {
      fuzz::Check(replace && input.find(':') == std::string::npos, "raised only without a node",
                  input, std::string());
      continue;
    }
    if (size == 0) {
      fuzz::Check(text == "N/A", "empty chain", text, std::string("N/A"));
      continue;
    }
    fuzz::Check(text.size() >= client.size() &&
                    text.compare(text.size() - client.size(), client.size(), client) == 0,
                "ends with the client node", text, client);
    std::string kept = text.substr(0, text.size() - client.size());
    if (!replace) {
      fuzz::Check(kept == input, "chain kept whole", kept, input);
    } else {
      size_t colon = input.rfind(':');
      std::string prefix = input.substr(0, colon == 0 ? 0 : colon - 1);
      fuzz::Check(kept == prefix + "r:42(host)", "last node replaced", kept, prefix);
    }
  }
  return 0;
}
