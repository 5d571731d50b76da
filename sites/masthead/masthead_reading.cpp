#include "sites/masthead/masthead_reading.h"

#include "base/bytes/message_maker.h"
#include "sites/masthead/masthead_maker.h"
#include "files/open_file.h"
#include "trust/signatures/signed_message.h"

void ReadMasthead(DataReader& source, MastheadHeaderReceiver& headers, MessageReceiver& parts,
                  SignatureSet& signatures, const SignatureAcceptancePolicy& policy) {
  MessageMaker partParser(parts);
  MastheadMaker masthead;
  MessageMaker contentParser(masthead(headers, partParser));
  SignedMessageMaker signedMessage;
  ReadReader(source, signedMessage(contentParser, signatures));
  signatures.AuthorizeSigners(policy);
  signatures.ThrowAuthorizationError();
}

void ReadMasthead(const FileLocation& file, MastheadHeaderReceiver& headers,
                  MessageReceiver& parts, SignatureSet& signatures,
                  const SignatureAcceptancePolicy& policy) {
  FileReadingPath path(file, false);
  FileReader reader(path, 0);
  ReadMasthead(reader, headers, parts, signatures, policy);
}

void ReadMasthead(const UStringRef<UTF8>& text, MastheadHeaderReceiver& headers,
                  MessageReceiver& parts, SignatureSet& signatures,
                  const SignatureAcceptancePolicy& policy) {
  ConstDataReader reader(ConstData(text.begin(), text.SizeInUnits()));
  ReadMasthead(reader, headers, parts, signatures, policy);
}

void ReadMasthead(const std::string& bytes, MastheadHeaderReceiver& headers,
                  MessageReceiver& parts, SignatureSet& signatures,
                  const SignatureAcceptancePolicy& policy) {
  ConstDataReader reader(ConstData(bytes.data(), bytes.size()));
  ReadMasthead(reader, headers, parts, signatures, policy);
}
