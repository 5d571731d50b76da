#pragma once

// Distinguished names: the subjects and issuers of certificates and requests.
//
//   AutoX509_NAME                    owner of one name
//   CreateX509_NAME                  an empty name
//   AddEntry(name, nid, text, set)   appends an entry given as ASCII text; set 0 starts a new
//                                    relative distinguished name, as the library defines it
//   FirstNameEntry(name, nid)        the stored bytes of the first entry of that kind, as
//                                    the name holds them (no conversion); empty when there is
//                                    none or the name is null. A view into the name.
//   CanCreateASCIIOnlySubjectNames   whether the library stores ASCII entries as
//                                    PrintableString (the start-up sets it to)
//   X509NameBytes(name)              the name's DER encoding; empty for null or a name that
//                                    does not encode
//   SameX509Name(a, b)               the two encodings are the same bytes: letter case, white
//                                    space and string types count (the library's own
//                                    comparison folds them); null or unencodable names
//                                    match nothing
//   CompareX509Names(a, b)           an order of names by their encodings (negative, 0,
//                                    positive), consistent with SameX509Name
//
// Failures derive from OpenSSLError: CreateX509_NAME_Failed, AddX509_NAME_Entry_Failed.
//
// Example:
//   AutoX509_NAME subject = CreateX509_NAME();
//   AddEntry(subject, NID_commonName, EncodingCast<UStringRef<USAscii>>(ConstData("Relay")), 0);
//   FirstNameEntry(subject, NID_commonName);    // "Relay"

#include <openssl/x509.h>

#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"
#include "trust/crypto/openssl_error.h"
#include "trust/crypto/owner.h"

namespace orv::crypto {

class CreateX509_NAME_Failed : public OpenSSLError {};
class AddX509_NAME_Entry_Failed : public OpenSSLError {};

class AutoX509_NAME : public CryptoOwner<X509_NAME, AutoX509_NAME> {
 public:
  using CryptoOwner::CryptoOwner;
  static void DisposeX509_NAME(X509_NAME* name);
  static void Dispose(X509_NAME* name) { DisposeX509_NAME(name); }
};

AutoX509_NAME CreateX509_NAME();
// The text's bytes and length are handed to the library unchanged.
void AddEntry(X509_NAME* name, int nid, const base::UStringRef<base::USAscii>& text, int set);
base::ConstData FirstNameEntry(const X509_NAME* name, int nid);
bool CanCreateASCIIOnlySubjectNames();

std::string X509NameBytes(const X509_NAME* name);
bool SameX509Name(const X509_NAME* a, const X509_NAME* b);
int CompareX509Names(const X509_NAME* a, const X509_NAME* b);

}  // namespace orv::crypto
