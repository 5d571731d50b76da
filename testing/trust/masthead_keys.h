#pragma once
// The signatures of an action-site masthead fixture (testing/trust/masthead_fixtures.h), read
// as the agent reads the masthead: the keys that a site's file list is checked against.
//
//   SignatureSet keys;
//   ReadActionMastheadKeys(MastheadFixtures::The().File("action.masthead"), keys);
//
// Test-only code; no GoogleTest here.

#include <string>

#include "foundation/base/bytes/message_receiver.h"
#include "foundation/files/file_location.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/signature_policy.h"
#include "trust/mime/relevance_guard.h"
#include "trust/signatures/signature_policy.h"

inline void ReadActionMastheadKeys(const std::string& path, orv::signatures::SignatureSet& keys) {
  using namespace orv::masthead;
  MastheadHeaderSet headers;
  orv::mime::GuardReceiverBase guard;
  MastheadHeaderSetMaker maker(guard);
  MastheadSignaturePolicy policy;
  ReadMasthead(orv::files::FileLocation(path.c_str()), maker(headers, 2),
               orv::base::MessageReceiver::Ignore(), keys,
               policy(headers, MastheadTypeSet(MastheadTypeAction)));
}
