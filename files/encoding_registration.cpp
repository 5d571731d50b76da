// The vocabulary of the encoding type: one line per registration, in registration order.
#include "files/encoding_inspector.h"
#include "relevance/engine/registration_templates.h"

// Pulled into every program that links the encoding inspector (see CMakeLists.txt).
extern "C" const int orv_encoding_registration_anchor = 0;

namespace {

Type<encoding, 0> encoding_type;
NamedGlobalProperty<encoding, inspector_string> encodingOfWorld("encoding", "encodings",
                                                                &EncodingOfWorld, nullptr);

}  // namespace
