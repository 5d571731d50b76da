#pragma once

// SiteTransformParameterDecoder: how the agent undoes the deployment's protection of a secure
// action parameter, for ActionParameterTable::DecryptSecureActionParameters
// (content/evaluation/action_parameter_table.h). The value was encrypted under the site
// file transform of the action's message (exchange/filelist/file_transform.h): decrypt it with
// that transform's key, then inflate it when it was compressed before encryption. The key
// comes only from the transform; nothing is derived here.
//
// A decoded value may be at most maxPlainBytes long; longer ones fail, as do a wrong key, a
// cut cipher text and a corrupt compressed stream (the table turns every failure into its
// decryption failure).
//
// Example:
//   SiteTransformParameterDecoder decoder(transform);
//   table.DecryptSecureActionParameters(decoder);

#include <cstdint>
#include <string>

#include "content/evaluation/action_parameter_table.h"
#include "exchange/filelist/file_transform.h"

namespace orv::action_engine {

class SiteTransformParameterDecoder : public evaluation::SecureParameterDecoder {
 public:
  static constexpr std::uint64_t maxPlainBytes = 1 << 20;

  // transform is borrowed and must outlive the decoder.
  explicit SiteTransformParameterDecoder(const filelist::STDFileTransform& transform)
      : transform_(transform) {}

  bool IsEncrypted() const override;
  std::string Decode(base::ConstData stored) override;

 private:
  const filelist::STDFileTransform& transform_;
};

}  // namespace orv::action_engine
