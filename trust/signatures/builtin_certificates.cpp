#include "trust/signatures/builtin_certificates.h"

#include <cstddef>

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

// The DER bytes, in the source file the build generates from the deployment's files
// (cmake/EmbedTrustAnchors.cmake).
namespace builtin_certificate_data {
extern const unsigned char kVelkor[];
extern const std::size_t kVelkorSize;
extern const unsigned char kVelkor4096[];
extern const std::size_t kVelkor4096Size;
extern const unsigned char kActionSiteRegistrar[];
extern const std::size_t kActionSiteRegistrarSize;
extern const unsigned char kActionSiteRegistrar4096[];
extern const std::size_t kActionSiteRegistrar4096Size;
extern const unsigned char kVelkorSarnelRegistrar[];
extern const std::size_t kVelkorSarnelRegistrarSize;
}  // namespace builtin_certificate_data

namespace {

AutoX509 Decode(const unsigned char* der, std::size_t size) {
  return CreateX509(ConstData(der, der + size));
}

// TestCertificatesEnabled() is false in every build, so no test certificate is built in and
// each test accessor gives none.
AutoX509 TestCertificate() {
  return AutoX509();
}

}  // namespace

namespace data = builtin_certificate_data;

AutoX509 VelkorCertificate() {
  return Decode(data::kVelkor, data::kVelkorSize);
}

AutoX509 Velkor4096Certificate() {
  return Decode(data::kVelkor4096, data::kVelkor4096Size);
}

AutoX509 ActionSiteRegistrarCertificate() {
  return Decode(data::kActionSiteRegistrar, data::kActionSiteRegistrarSize);
}

AutoX509 ActionSiteRegistrar4096Certificate() {
  return Decode(data::kActionSiteRegistrar4096, data::kActionSiteRegistrar4096Size);
}

AutoX509 VelkorSarnelRegistarCertificate() {
  return Decode(data::kVelkorSarnelRegistrar, data::kVelkorSarnelRegistrarSize);
}

AutoX509 TestRootSha1Certificate() {
  return TestCertificate();
}

AutoX509 TestRegistrarSha1Certificate() {
  return TestCertificate();
}

AutoX509 TestRootSha256Certificate() {
  return TestCertificate();
}

AutoX509 TestRegistrarSha256Certificate() {
  return TestCertificate();
}

AutoX509 TestRootSha384Certificate() {
  return TestCertificate();
}

AutoX509 TestRegistrarSha384Certificate() {
  return TestCertificate();
}

}  // namespace orv::signatures
