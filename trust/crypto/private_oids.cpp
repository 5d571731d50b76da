/*
 * Gives each private object identifier one NID for the life of the process and keeps it known to
 * the crypto library. A public function picks a template instance, whose static object takes a NID
 * and builds its ASN.1 object once, then passes through AddObjectToOpenSSLTables on every call.
 * That function consults a map shared by all identifiers under its lock, so an object is added to
 * the library's tables at most once.
 */
#include "trust/crypto/private_oids.h"

#include <openssl/objects.h>

#include <map>
#include <mutex>

#include "foundation/base/threads/mutex.h"
#include "trust/crypto/startup.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

// The product's arc 1.3.6.1.4.1.32473.
constexpr unsigned char kArc[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x81, 0xFD, 0x59};

// The map is created at its first use, so callers do not depend on the order of static
// initialisation.
MutexGuarded<std::map<const ASN1_OBJECT*, int>>& ObjectMap() {
  static MutexGuarded<std::map<const ASN1_OBJECT*, int>> map;
  return map;
}

// One identifier: its content bytes and names, and the object built from them at the first
// use. The object lives until the process ends (the library's tables hold copies of it, and
// the map its address).
class PrivateObject {
 public:
  // Each element becomes one content byte, which holds for arc numbers below 128 only. The buffer
  // takes the 8 bytes of the arc and at most two elements: 6 and 1 give a length of 10. The names
  // are kept as pointers and must live as long as the object.
  PrivateObject(std::initializer_list<unsigned char> elements, const char* shortName,
                const char* longName)
      : shortName_(shortName), longName_(longName) {
    for (unsigned char b : kArc)
      content_[length_++] = b;
    for (unsigned char b : elements)
      content_[length_++] = b;
  }

  int NID() {
    // This check comes before the once-guard, so a call made too early does not use up the only
    // run.
    CheckOpenSSLInitialized();
    std::call_once(named_, [this] {
      int nid = OBJ_new_nid(1);
      object_ = ASN1_OBJECT_create(nid, content_, length_, shortName_, longName_);
    });
    if (!object_)
      throw AddObjectToOpenSSLTablesFailed();
    return AddObjectToOpenSSLTables(*object_);
  }

 private:
  unsigned char content_[10] = {};
  int length_ = 0;
  const char* shortName_;
  const char* longName_;
  std::once_flag named_;
  ASN1_OBJECT* object_ = nullptr;
};

// Each N has its own static object. The names count only at the first call for that N, so two
// identifiers must not share a number.
template <int N>
int MakeNIDOnRightVelkorArc(const char* shortName, const char* longName) {
  static PrivateObject object({static_cast<unsigned char>(N)}, shortName, longName);
  return object.NID();
}

template <int N, int M>
int MakeSubNIDOnVelkorArc(const char* shortName, const char* longName) {
  static PrivateObject object({static_cast<unsigned char>(N), static_cast<unsigned char>(M)},
                              shortName, longName);
  return object.NID();
}

}  // namespace

int AddObjectToOpenSSLTables(const ASN1_OBJECT& object) {
  // The lock is held from the look-up to the insertion; otherwise two threads could both miss the
  // object and add it twice.
  auto map = ObjectMap().Acquire();
  // The key is the address and not the content, so an equal object at another address counts as
  // new.
  auto known = map->find(&object);
  if (known != map->end())
    return known->second;
  int nid = OBJ_add_object(&object);
  if (nid == NID_undef)
    throw AddObjectToOpenSSLTablesFailed();
  (*map)[&object] = nid;
  return nid;
}

int ORVIndirectRevocationNID() {
  return MakeNIDOnRightVelkorArc<4>("orv indirect revocation list", "ORV Indirect Revocation List");
}

int ORVActionAuthorizationNID() {
  return MakeNIDOnRightVelkorArc<5>("orv action authorized", "ORV Action Authorized");
}

int ORVRoleNID() {
  return MakeNIDOnRightVelkorArc<6>("orv role", "ORV Role");
}

int VelkorSupportingCertificatesNID() {
  return MakeNIDOnRightVelkorArc<7>("orv crl supporting certificates",
                                    "ORV CRL Supporting Certificates");
}

int ORVIntendedSiteNID() {
  return MakeNIDOnRightVelkorArc<9>("orv intended site", "ORV Intended Site");
}

int ORVClientCertificateVersionNID() {
  return MakeNIDOnRightVelkorArc<13>("orv client certificate version",
                                     "ORV Client Certificate Version");
}

int ORVRoleCustomSiteOwnerNID() {
  // The parent arc is registered before its member, so the role itself is known to the library
  // once a member is.
  ORVRoleNID();
  return MakeSubNIDOnVelkorArc<6, 1>("orv custom site owner", "ORV Custom Site Owner");
}

int ORVRoleCustomSiteUserNID() {
  ORVRoleNID();
  return MakeSubNIDOnVelkorArc<6, 2>("orv custom site user", "ORV Custom Site User");
}

}  // namespace orv::crypto
