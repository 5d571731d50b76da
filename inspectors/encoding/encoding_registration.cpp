// The vocabulary of the encoding type: one line per registration, in registration order.
#include "inspectors/encoding/encoding_inspector.h"
#include "relevance/engine/registration_templates.h"

namespace orv::encoding {

using namespace orv::relevance_engine;

namespace {

Type<encoding, FingerprintingChoice::None> encoding_type;
NamedGlobalProperty<encoding, inspector_string> encodingOfWorld("encoding", "encodings",
                                                                &EncodingOfWorld, nullptr);

}  // namespace

}  // namespace orv::encoding
