#pragma once
// cryptography: the relevance "cryptography", a snapshot of the crypto library's state as
// the evaluation context's FIPS area (relevance/types/fips_inspector_context.h) reports it:
// whether the library runs in FIPS mode, whether FIPS mode is desired, the message of the
// last FIPS-mode refresh and the library's version text. The value owns copies of both
// texts; an empty text means the context supplied none.
//
// Functions:
//   cryptography_of_world()   the snapshot; NoInspectorContext when the current context has
//                             no FIPS area (or there is none); the area's own errors pass
//   FipsMode_of, DFipsMode_of the two flags
//   FailureMessage_of, Version_of
//                             the texts as strings; NoSuchObject when empty
//
// Example:
//   Version_of(cryptography_of_world());    // the crypto library's version text

#include <string>
#include <utility>

#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"

namespace orv::values {

class cryptography {
 public:
  cryptography(bool fipsMode, bool desiredFipsMode, std::string failureMessage, std::string version)
      : fipsMode_(fipsMode),
        desiredFipsMode_(desiredFipsMode),
        failureMessage_(std::move(failureMessage)),
        version_(std::move(version)) {}

  bool FipsMode() const { return fipsMode_; }
  bool DesiredFipsMode() const { return desiredFipsMode_; }
  const std::string& FailureMessage() const { return failureMessage_; }
  const std::string& Version() const { return version_; }

  static const char* TypeName() { return "cryptography"; }

 private:
  bool fipsMode_;
  bool desiredFipsMode_;
  std::string failureMessage_;
  std::string version_;
};

cryptography cryptography_of_world();
relevance_engine::boolean FipsMode_of(const cryptography& c);
relevance_engine::boolean DFipsMode_of(const cryptography& c);
relevance_engine::inspector_string FailureMessage_of(const cryptography& c);
relevance_engine::inspector_string Version_of(const cryptography& c);

}  // namespace orv::values
