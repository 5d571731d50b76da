#include "exchange/relay/relay_chain_log.h"

#include <string>

#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/log_messages.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/small_utils.h"
#include "trust/crypto/openssl_error.h"
#include "foundation/files/file_types.h"
#include "foundation/files/open_file.h"
#include "foundation/files/storage_path.h"
#include "exchange/relay/relay_control_vocabulary.h"

using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::relay {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string Std(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

}  // namespace

RelayChainMessage::RelayChainMessage() : name_(ComputerName().Name()) {}

RelayChainMessage::RelayChainMessage(const UStringRef<UTF8>& computerName) : name_(computerName) {}

AutoUString<UTF8> RelayChainMessage::RelayChainNode(const UStringRef<UTF8>& tag,
                                                    uint64_t computerId) const {
  AutoUString<UTF8> node = MakeUString(tag);
  node += cRELAYCHAIN_DIVIDER_NODE;
  node += View(std::to_string(computerId));
  node += cRELAYCHAIN_COMPUTER_NAME_OPEN;
  node += name_.Ref();
  node += cRELAYCHAIN_COMPUTER_NAME_CLOSE;
  return node;
}

AutoUString<UTF8> RelayChainMessage::ChainText(const UStringRef<UTF8>& chain, bool replaceLastNode,
                                               uint64_t computerId) const {
  if (chain.SizeInUnits() == 0)
    return MakeUString(U8("N/A"));
  std::string text = Std(chain);
  if (replaceLastNode) {
    size_t colon = text.rfind(Std(cRELAYCHAIN_DIVIDER_NODE));
    if (colon == std::string::npos)
      throw RelayChainNoNode();
    // The tag is the one character before the colon; a colon at the very start has none.
    text.erase(colon == 0 ? 0 : colon - 1);
    text += Std(RelayChainNode(cRELACHAIN_NODE_RELAY, computerId).Ref());
  }
  text += Std(cRELAYCHAIN_DIVIDER);
  text += Std(RelayChainNode(cRELACHAIN_NODE_CLIENT, computerId).Ref());
  return MakeUString(View(text));
}

void ManageRelayChain(const UStringRef<UTF8>& chain, bool success, bool replaceLastNode) {
  try {
    OptionsManager& options = OptionsManager::The();
    const FileLocation& folder = StoragePath::CreateRelayChainLocation();
    Log::CleanUpDirectoryByDate(folder, AdviceFileTypes::Text(), options.GetRelayChainDays());

    AutoUString<UTF8> name = StoragePath::GetLogFileBaseName(LogDate(0));
    name += U8(".txt");
    FileWritingPath file(folder.Child(name.Ref()), OpenExistingFileOrNewFile);

    CopiedUString<UTF8> line;
    Log::TimestampStartMsg(line);
    line += cRELAYCHAIN_DIVIDER;
    line += success ? cRELAYCHAIN_SUCCESS : cRELAYCHAIN_FAIL;
    line += cRELAYCHAIN_DIVIDER;
    RelayChainMessage message;
    line += message.ChainText(chain, replaceLastNode, options.ComputerId()).Ref();
    line += U8(Log::NewLine);

    FileWriter writer(file, FileWriter::WritePositionEndOfFile);
    writer << line.Ref();
  } catch (...) {
    AutoUString<UTF8> text = MakeUString(U8("RelayChain: Unexpected error:  "));
    text += MakeDiagnosticMessage().Ref();
    EMsg::DebugMessage(text.Ref());
  }
}

}  // namespace orv::relay
