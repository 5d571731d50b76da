#include "actions/engine/secure_parameters.h"

#include "foundation/base/bytes/stream.h"

using namespace orv::filelist;
using namespace orv::evaluation;
using namespace orv::base;

namespace orv::action_engine {

namespace {

class StringSink : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { text.clear(); }
  void Receive(ConstData d) override {
    if (text.size() + d.Length() > SiteTransformParameterDecoder::maxPlainBytes)
      throw ActionParameterDecryptionFailure(0, U8("Action Parameter Decryption Failure."));
    text.append(reinterpret_cast<const char*>(d.Start()), d.Length());
  }
  void ReceiveEnd() override {}  // the text is read whole after the decoder ends
  std::string text;
};

}  // namespace

bool SiteTransformParameterDecoder::IsEncrypted() const {
  return transform_.Type() == STDFileTransform::encrypted;
}

std::string SiteTransformParameterDecoder::Decode(ConstData stored) {
  StringSink sink;
  STDFileDecoder inflate(maxPlainBytes);
  STDFileDecoder decrypt(maxPlainBytes);
  const STDFileTransform compressed = STDFileTransform::Compressed();
  StartReceiveAndEnd(decrypt(inflate(sink, compressed), transform_), stored);
  return sink.text;
}

}  // namespace orv::action_engine
