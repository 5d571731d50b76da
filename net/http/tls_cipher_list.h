#pragma once
// TLSCipherList: the system's cipher-list texts and the process-wide cipher list in force,
// which the agent's control code sets from the action-site masthead (an empty text restores
// the default). The text is stored as given: the library judges it when a context uses it.
// The HTTP clients do not read the list in force: every context they make takes
// cBroaderCiphersCString. The file server's configuration defaults to cDefaultCiphersCString.
//
//   cDefaultCiphersCString  strong suites only, without anonymous or static (EC)DH key
//                           exchange, RSA key exchange, pre-shared keys, SRP and SHA-1 MACs
//   cBroaderCiphersCString  the default without the RSA key exchange and SHA-1 exclusions
//   cDefaultCiphersWithRSA  strong suites with RSA authentication
//   cRegExMatchPattern      the shape of a list: items of "!+_", letters, digits, ".@-"
//                           joined by ":"
//
// Threads: any; a reader-writer lock guards the text.
//
// Example:
//   TLSCipherList::The().SetCipherList(mastheadCiphers);
//   std::string inForce = TLSCipherList::The().GetCipherList();

#include <string>
#include <string_view>

#include "foundation/base/threads/checked_locks.h"

namespace orv::http {

class TLSCipherList {
 public:
  static constexpr char cDefaultCiphersCString[] =
      "HIGH:!ADH:!AECDH:!kDH:!kECDH:!kRSA:!PSK:!SRP:!SHA1";
  static constexpr char cBroaderCiphersCString[] = "HIGH:!ADH:!AECDH:!kDH:!kECDH:!PSK:!SRP";
  static constexpr char cDefaultCiphersWithRSA[] = "HIGH+aRSA";
  static constexpr char cRegExMatchPattern[] = "^[!+_a-zA-Z0-9.@-]+(:[!+_a-zA-Z0-9.@-]+)*$";

  static TLSCipherList& The();

  TLSCipherList() : list_(cDefaultCiphersCString) {}
  TLSCipherList(const TLSCipherList&) = delete;
  TLSCipherList& operator=(const TLSCipherList&) = delete;

  void SetCipherList(std::string_view text);
  std::string GetCipherList() const;

 private:
  mutable base::CheckedSharedMutex lock_;
  std::string list_ ORV_GUARDED_BY(lock_);
};

}  // namespace orv::http
