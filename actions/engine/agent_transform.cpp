#include "actions/engine/agent_transform.h"

#include "actions/engine/action_manager.h"
#include "actions/engine/secure_parameters.h"
#include "content/evaluation/action_parameter_table.h"
#include "exchange/filelist/site_file_list.h"
#include "exchange/filelist/site_file_list_reading.h"

using namespace orv::filelist;
using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

[[noreturn]] void Fail() {
  throw ActionParameterDecryptionFailure(0, U8("Action Parameter Decryption Failure."));
}

STDFileTransform ReadTransform(const FileLocation& fileList, const FileName& messageFile,
                               const AgentKeyProvider& agentKey) {
  STDFileList list(ClientFilesOnly, nullptr);
  try {
    ReadSTDFileList(fileList, 0, list, nullptr);
  } catch (...) {
    Fail();
  }
  const STDFileItem* entry = list.LookupByName(messageFile);
  if (entry == nullptr)
    Fail();
  if (!entry->encryptedData.empty()) {
    AutoEVP_PKEY key = agentKey ? agentKey() : AutoEVP_PKEY();
    if (key.IsEmpty())
      Fail();
    try {
      entry->Decrypt(key.Get());
    } catch (...) {
      Fail();
    }
  }
  return entry->agentTransform;
}

}  // namespace

const STDFileTransform& GetAgentTransform(RelevantActionItem& item, const FileLocation& fileList,
                                          const FileName& messageFile,
                                          const AgentKeyProvider& agentKey) {
  if (!item.transformRead) {
    item.agentTransform = ReadTransform(fileList, messageFile, agentKey);
    item.transformRead = true;
  }
  return item.agentTransform;
}

void DecryptActionParameters(RelevantActionItem& item, const FileLocation& fileList,
                             const FileName& messageFile, const AgentKeyProvider& agentKey,
                             ActionParameterTable& parameters) {
  SiteTransformParameterDecoder decoder(GetAgentTransform(item, fileList, messageFile, agentKey));
  parameters.DecryptSecureActionParameters(decoder);
}

}  // namespace orv::action_engine
