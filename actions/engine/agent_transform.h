#pragma once

// The agent transform of an action's message file: how the relay protected the file for this
// agent, and therefore how the secure parameters of its actions are opened.
//
//   GetAgentTransform     once per relevant-action item: the site's stored file list (read
//                         without a signature check: the agent wrote it after checking it
//                         at the gather) is searched for the message file by name, the
//                         entry's metadata record is opened with the agent's key when it is
//                         sealed, and the transform is kept in the item; later calls give
//                         the kept transform without reading anything
//   DecryptActionParameters  the parameters' secure values opened with that transform
//
// Failures: ActionParameterDecryptionFailure ("Action Parameter Decryption Failure.") when
// the list cannot be read, the file is not listed, its record is sealed and there is no key
// or another key sealed it; the item then keeps nothing, so a later call tries again. The
// key provider is called only when a sealed record must be opened.
//
// Example:
//   const STDFileTransform& t = GetAgentTransform(item, StoragePath::SiteFileList(folder),
//                                                 file.Location().Name(), agentKey);
//   SiteTransformParameterDecoder decoder(t);
//   parameters.DecryptSecureActionParameters(decoder);
//
// Main thread only, like the item.

#include <functional>

#include "trust/crypto/keys.h"
#include "foundation/files/file_location.h"
#include "exchange/filelist/file_transform.h"

namespace orv::evaluation {
class ActionParameterTable;
}  // namespace orv::evaluation

namespace orv::action_engine {

struct RelevantActionItem;

// The agent's private key (empty when the agent has none).
using AgentKeyProvider = std::function<crypto::AutoEVP_PKEY()>;

const filelist::STDFileTransform& GetAgentTransform(RelevantActionItem& item,
                                                    const files::FileLocation& fileList,
                                                    const files::FileName& messageFile,
                                                    const AgentKeyProvider& agentKey);

// Opens every secure value of parameters with the item's transform (GetAgentTransform).
void DecryptActionParameters(RelevantActionItem& item, const files::FileLocation& fileList,
                             const files::FileName& messageFile, const AgentKeyProvider& agentKey,
                             evaluation::ActionParameterTable& parameters);

}  // namespace orv::action_engine
