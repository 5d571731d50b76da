#pragma once
// The agent around the archive manager (test code only): every answer a field the test sets
// and every message kept.
//
//   FakeArchiveServices services;
//   services.encryption = ArchiveManagerServices::EncryptionRequired;
//   ArchiveManager manager(services);

#include <string>
#include <vector>

#include "exchange/reports/archive_manager.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"

class FakeArchiveServices : public orv::reports::ArchiveManagerServices {
 public:
  void DebugMessage(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    debug.push_back(StringOf(text));
  }
  void ClientLog(const orv::base::UStringRef<orv::base::UTF8>& text) override {
    log.push_back(StringOf(text));
  }
  bool StopRequested() override { return stop; }
  bool AccelerateForUI() override { return accelerate; }
  void BalanceCpu() override { ++balanced; }
  bool SetBusy(bool on) override {
    const bool was = busy;
    busy = on;
    busyChanges.push_back(on);
    return was;
  }
  bool Archive64Compatible() override { return archive64; }
  bool ArchiveAllowUTF8() override { return allowUTF8; }
  Encryption ArchiveEncryption() override { return encryption; }
  bool EncryptionCompatible() override { return compatible; }
  orv::crypto::AutoX509 EncryptionCertificate() override {
    return certificate.empty() ? orv::crypto::AutoX509() : ReadCertificateFile(certificate);
  }
  orv::credentials::ClientAuthenticationCredentials SigningCredentials() override {
    orv::credentials::ClientAuthenticationCredentials credentials;
    if (!signer.empty()) {
      credentials.certificate = ReadCertificateFile(signer + ".pem");
      credentials.privateKey = ReadKeyFile(signer + ".key");
    }
    return credentials;
  }

  std::vector<std::string> debug;
  std::vector<std::string> log;
  bool stop = false;
  bool accelerate = false;
  int balanced = 0;
  bool busy = false;
  std::vector<bool> busyChanges;  // every value SetBusy was given, in order
  bool archive64 = false;
  bool allowUTF8 = true;
  Encryption encryption = EncryptionOff;
  bool compatible = false;
  std::string certificate;  // a PEM file; empty: none loads
  std::string signer;       // the path of a certificate and key without ".pem" and ".key"
};
