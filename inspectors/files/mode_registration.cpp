// The vocabulary of mode values (mode.h): one line per registration, in registration order.
#include "inspectors/files/mode.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;

namespace {

using M = mode;
using K = mode_mask;
using S = inspector_string;
constexpr FingerprintFunction none = UnknownDependency;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// AsString is overloaded for both types, so its bare name does not single out one function; this
// wrapper and the next each have one signature. AsOctalString and AsInteger have no overloads and
// are registered directly.
S ModeAsString(const M& m) {
  return AsString(m);
}
S MaskAsString(const K& k) {
  return AsString(k);
}

// Objects in one source file are initialised from top to bottom, so both types come before the
// entries that use them. Each class holds one integer without padding, so equal values have equal
// bytes.
Type<M, FingerprintingChoice::ByBytes> modeType;
Type<K, FingerprintingChoice::ByBytes> maskType;
Property<M, boolean> setuid("setuid", "setuids", &setuid_of_mode, none);
Property<M, boolean> setgid("setgid", "setgids", &setgid_of_mode, none);
Property<M, boolean> sticky("sticky", "stickies", &sticky_of_mode, none);
Property<M, K> userMask("user mask", "user masks", &usermask_of_mode, none);
Property<M, K> groupMask("group mask", "group masks", &groupmask_of_mode, none);
Property<M, K> otherMask("other mask", "other masks", &othermask_of_mode, none);
// These read the masks that the three properties above produce: mode 0754 has group mask 5, so
// read and execute are true, write false.
Property<K, boolean> read("read", "reads", &read_of_mask, none);
Property<K, boolean> write("write", "writes", &write_of_mask, none);
Property<K, boolean> execute("execute", "executes", &execute_of_mask, none);
Cast<M, S> modeAsString("string", &ModeAsString, depends);
Cast<M, S> modeAsOctalString("octal string", &AsOctalString, depends);
Cast<K, integer> maskAsInteger("integer", &AsInteger, depends);
Cast<K, S> maskAsString("string", &MaskAsString, depends);

}  // namespace

}  // namespace orv::file_inspectors
