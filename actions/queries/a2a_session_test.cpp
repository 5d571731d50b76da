// The agent-to-agent handshake and the sealed messages after it, against a peer played with
// the openssl command line: its certificates come from testing/agent/make_a2a_peers.sh, its
// signatures from `openssl rsautl`, and its cipher text from `openssl enc`.
#include "actions/queries/a2a_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "trust/crypto/crl.h"
#include "trust/crypto/x509_store.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"
#include "trust/secrets/crl_files.h"

namespace orv::queries {

using namespace orv::crypto;
using namespace orv::secrets;
using namespace orv::signatures;
using namespace orv::files;

namespace {

// Bytes go through unsigned char, so a value such as 0xbf indexes the digit table with 11 and 15
// and gives "bf". With a signed char the shift could yield a negative index.
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Appends the low byte first, the order HalfAt reads back: 256 becomes 00 01. Only the low 16 bits
// are kept, so a field longer than 65535 bytes would get a wrong length.
void Half(std::string& out, std::size_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}

// Does no bounds check: the caller must know that at + 1 lies inside the string. The casts keep a
// byte of 0x80 or more from being sign-extended into the other half.
std::uint16_t HalfAt(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

// The peer's certificates, made once per process.
class Peers {
 public:
  // A function-local static, so the script runs at the first call and every later test in the
  // process reuses the same certificates and keys.
  static const Peers& The() {
    static const Peers made;
    return made;
  }
  std::string File(const std::string& name) const { return folder_.File("peers/" + name); }
  std::string Pem(const std::string& name) const { return ReadFile(File(name + ".pem")); }

 private:
  // folder_ is declared further down but is already constructed when this body runs, so the script
  // has a folder to write to. The example deployment's folder is passed as well, because the
  // sibling certificates must chain to it.
  Peers() {
    const std::string script = std::string(ORV_SOURCE_ROOT) + "/testing/agent/make_a2a_peers.sh";
    const std::string functions =
        std::string(ORV_SOURCE_ROOT) + "/build-aux/deployment-functions.sh";
    CheckedOutput("sh " + ShellQuote(script) + " " + ShellQuote(folder_.File("peers")) + " " +
                  ShellQuote(ExampleDeployment::The().Folder()) + " " + ShellQuote(functions));
  }
  TempFolder folder_;
};

// What the peer sends: the request fields, signed by the openssl command line over the
// DigestInfo that names the X.500 RSA algorithm and carries the signed bytes.
struct Request {
  std::uint16_t lowest = 1, highest = 3;
  std::string capabilities = "x!Quarantine , Other";
  std::string product = "Example Shield";
  std::string clientId = "shield-0001";
  // Chosen apart from the certificates, so a test can sign with a key that does not belong to the
  // leaf it sends.
  std::string signerKey = "client";
  // The order carries meaning: the last entry is taken as the leaf and the one before a client
  // leaf as its product certificate. A test that swaps the leaf must normally swap signerKey too,
  // or the signature step fails.
  std::vector<std::string> certificates = {"sibling-registrar", "product", "client"};
  // Appended after the PEM blocks, outside the signed part, to send certificate text that is not
  // PEM at all.
  std::string rawCertificates;
  bool corruptSignature = false;

  // Builds the payload in wire order: 20 fixed bytes, three length-prefixed strings, the signature
  // with its length, then the certificates. With the defaults the signed part is 20 + (2 + 20) +
  // (2 + 14) + (2 + 11) = 71 bytes.
  std::string Bytes(TempFolder& scratch) const {
    std::string p = "a2am";
    Half(p, lowest);
    Half(p, highest);
    p += std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8);
    Half(p, 2);  // quarantine
    Half(p, 0);
    for (const std::string* f : {&capabilities, &product, &clientId}) {
      Half(p, f->size());
      p += *f;
    }
    // Signs p exactly as it stands here, so this must come after the last string and before the
    // signature's own length. The certificates that follow are not covered by the signature.
    std::string signature = OpensslSign(scratch, Peers::The().File(signerKey + ".key"), p);
    // One bit changes and the length stays the same, so the certificates are still found and the
    // failure comes from the signature check, not from parsing.
    if (corruptSignature)
      signature[signature.size() / 2] ^= 0x40;
    Half(p, signature.size());
    p += signature;
    for (const std::string& c : certificates)
      p += Peers::The().Pem(c);
    return p + rawCertificates;
  }

  // The DigestInfo made by `openssl asn1parse -genconf`, signed with `openssl rsautl`.
  static std::string OpensslSign(TempFolder& scratch, const std::string& key,
                                 const std::string& data) {
    // The file names are fixed, so each call overwrites the previous call's files in the same
    // scratch folder; the signature is returned by value before that can matter.
    const std::string conf = scratch.File("digestinfo.cnf");
    // The data is written as hex so that binary bytes and zeros survive the configuration syntax.
    // The order of alg and data under [di] is the order of the fields in the DER. The default 71
    // signed bytes become an 85-byte DigestInfo, which fits the 245 bytes a 2048-bit key can pad.
    WriteFile(conf, "asn1=SEQUENCE:di\n[di]\nalg=SEQUENCE:alg\ndata=FORMAT:HEX,OCT:" + Hex(data) +
                        "\n[alg]\noid=OID:2.5.8.1.1\nnull=NULL\n");
    const std::string der = scratch.File("digestinfo.der");
    const std::string sig = scratch.File("signature.bin");
    Openssl("asn1parse -genconf " + ShellQuote(conf) + " -out " + ShellQuote(der) + " -noout");
    // pkeyutl takes digests only; rsautl pads any input that fits the key.
    Openssl("rsautl -sign -inkey " + ShellQuote(key) + " -in " + ShellQuote(der) + " -out " +
            ShellQuote(sig));
    return ReadFile(sig);
  }
};

// GoogleTest constructs a new fixture for each test, so a test may replace the trust material or
// add a revocation list without touching the others. Only the Peers and ExampleDeployment files
// are shared.
class A2AHandshakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    // A store of its own instead of the process-wide one that PerformA2AHandshake uses by default,
    // so a revocation list added in one test cannot refuse peers in another.
    revocations_ = std::make_unique<X509RevocationStore>();
    const ExampleDeployment& d = ExampleDeployment::The();
    // The store must come from this function because it carries the channel's verify callback; the
    // test with an expired deployment certificate depends on that.
    trust_.trusted = NewA2ATrustedStore();
    for (const char* name : {"root", "registrar", "owner"})
      AddToX509_STOREIfNecessary(trust_.trusted, d.Certificate(name));
    // A 2048-bit key gives a 256-byte signature, the length the response test expects.
    agentKey_ = keys_.MakeKey("agent", 2048);
    trust_.privateKey = ReadKeyFile(agentKey_);
    // A marker instead of real PEM: the handshake tests only check that this text ends the
    // response unchanged.
    trust_.chain = "-----AGENT CHAIN-----\n";
  }

  // Forgets the previous run's lines first, so Logged and Last speak only of this handshake. The
  // keys_ folder also serves as scratch space for signing the request.
  A2AHandshakeResult Run(const Request& request) {
    lines_.clear();
    return PerformA2AHandshake(
        request.Bytes(keys_), trust_, [this](const std::string& l) { lines_.push_back(l); },
        *revocations_);
  }
  // Compares whole lines, so a line with a variable tail must be checked through Last and a prefix
  // instead.
  bool Logged(const std::string& line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  std::string Last() const { return lines_.empty() ? std::string() : lines_.back(); }

  OpensslFolder keys_;
  std::string agentKey_;
  A2ATrustMaterial trust_;
  std::unique_ptr<X509RevocationStore> revocations_;
  std::vector<std::string> lines_;
};

}  // namespace

// The peer offering 1 to 3 with a client-id certificate under the sibling registrar: the
// agent agrees to 2, gives it a key that the peer's key opens, and signs the response so
// that the agent's public key recovers the DigestInfo of its SHA-256 digest.
TEST_F(A2AHandshakeTest, AnAcceptedPeerGetsAKeyOnlyItCanReadInASignedResponse) {
  const A2AHandshakeResult r = Run(Request());
  ASSERT_TRUE(r.ok) << Last();
  EXPECT_TRUE(Logged("A2AThread: Cert to verify: CN=Client ID:shield-0001 (client ID)"));
  EXPECT_TRUE(Logged("A2AThread: Certificate verification succeeded"));
  EXPECT_TRUE(Logged("A2AThread: Client ID matches"));
  EXPECT_TRUE(Logged("A2AThread: Product ID matches"));
  EXPECT_TRUE(Logged("A2AThread: data is properly signed"));
  // The peer offers 1 to 3 and the agent speaks only 2, so both ends of the agreed range are 2.
  // The same pair opens the response.
  EXPECT_TRUE(Logged("A2AThread: final effective interface range: 2, 2"));
  // The request sent "x!Quarantine , Other": the names come out in lower case, without the "x!"
  // and without the blanks around the comma.
  EXPECT_EQ(r.capabilities.names, (std::vector<std::string>{"quarantine", "other"}));

  const std::string& p = r.response;
  // HalfAt does not check bounds, so the size is asserted before the three leading halves are
  // read.
  ASSERT_GT(p.size(), 6u);
  EXPECT_EQ(HalfAt(p, 0), 2);
  EXPECT_EQ(HalfAt(p, 2), 2);
  // The offsets below follow from this length. With n = 256 the signature's length is at 262, the
  // signature at 264 and, with m = 256, the chain at 520.
  const std::size_t n = HalfAt(p, 4);
  ASSERT_EQ(n, 256u);
  const std::string encryptedKey = p.substr(6, n);
  const std::size_t m = HalfAt(p, 6 + n);
  ASSERT_EQ(m, 256u);
  const std::string signature = p.substr(8 + n, m);
  EXPECT_EQ(p.substr(8 + n + m), trust_.chain);

  const std::string in = keys_.Write("key.enc", encryptedKey);
  const std::string out = keys_.File("key.bin");
  // Decrypting with the private key of the leaf shows that the session key was encrypted to that
  // certificate and not to the product or registrar one.
  Openssl("pkeyutl -decrypt -inkey " + ShellQuote(Peers::The().File("client.key")) +
          " -pkeyopt rsa_padding_mode:pkcs1 -in " + ShellQuote(in) + " -out " + ShellQuote(out));
  EXPECT_EQ(ReadFile(out), std::string(r.sessionKey.begin(), r.sessionKey.end()));

  // 8 + n - 2 is 6 + n, or 262 bytes here: the versions, the key's length and the encrypted key.
  // The signature's own length field is not signed.
  const std::string signedPart = keys_.Write("signed.bin", p.substr(0, 8 + n - 2));
  const std::string digest = keys_.File("digest.bin");
  Openssl("dgst -sha256 -binary -out " + ShellQuote(digest) + " " + ShellQuote(signedPart));
  const std::string pub = keys_.File("agent.pub");
  Openssl("pkey -in " + ShellQuote(agentKey_) + " -pubout -out " + ShellQuote(pub));
  const std::string sig = keys_.Write("response.sig", signature);
  const std::string recovered = keys_.File("recovered.der");
  // Strips the PKCS #1 padding and returns the signed structure itself, so the test can look
  // inside the DigestInfo rather than only learn that the signature matches.
  Openssl("pkeyutl -verifyrecover -pubin -inkey " + ShellQuote(pub) + " -in " + ShellQuote(sig) +
          " -out " + ShellQuote(recovered));
  const std::string parsed = Openssl("asn1parse -inform DER -in " + ShellQuote(recovered));
  EXPECT_NE(parsed.find(":rsa"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("NULL"), std::string::npos) << parsed;
  const std::string d = ReadFile(digest);
  // The octet string is the last element of the DigestInfo, so its content is the tail of the DER:
  // the last 32 bytes must equal the SHA-256 digest.
  EXPECT_EQ(ReadFile(recovered).substr(ReadFile(recovered).size() - d.size()), d);
}

// A product certificate alone is a valid leaf; without the agent's key the response carries
// an empty signature.
TEST_F(A2AHandshakeTest, AProductLeafWithoutAgentKeyGivesAnUnsignedResponse) {
  trust_.privateKey = AutoEVP_PKEY();
  Request q;
  q.signerKey = "product";
  // With no client certificate the product certificate is last and becomes the leaf, so the
  // request must be signed with the product's key.
  q.certificates = {"sibling-registrar", "product"};
  const A2AHandshakeResult r = Run(q);
  ASSERT_TRUE(r.ok) << Last();
  EXPECT_TRUE(
      Logged("A2AThread: Cert to verify: CN=Client Product Certificate:Example Shield "
             "(product)"));
  EXPECT_TRUE(Logged("A2AThread: no private key specified, can't sign response"));
  const std::size_t n = HalfAt(r.response, 4);
  // The length field is present even when there is no signature, so the chain starts two bytes
  // later, at 8 + n.
  EXPECT_EQ(HalfAt(r.response, 6 + n), 0);
  EXPECT_EQ(r.response.substr(8 + n), trust_.chain);
}

// Each refusal names its step last, and gives no response.
TEST_F(A2AHandshakeTest, RefusedPeersAreNamedByTheFailingStep) {
  // The lambdas capture nothing and so convert to plain function pointers. Each one changes as
  // little of a valid request as it can, so that the step under test is the first to fail.
  struct Case {
    const char* name;
    void (*change)(Request&);
    std::string last;  // the line, or its beginning when it ends with "*"
  } cases[] = {
      {"another deployment",
       [](Request& q) {
         // Signed with the matching foreign key, so nothing but the missing link to the trusted
         // store is wrong.
         q.certificates = {"foreign-registrar", "foreign-product", "foreign-client"};
         q.signerKey = "foreign-client";
       },
       "A2AThread: Certificate verification failed: unable to get local issuer certificate"},
      {"expired",
       [](Request& q) {
         q.certificates = {"sibling-registrar", "product", "expired-client"};
         q.signerKey = "expired-client";
       },
       "A2AThread: Certificate verification failed: certificate has expired"},
      {"revoked",
       [](Request& q) {
         // This certificate is refused only because of the list added to revocations_ below;
         // without it the chain check alone would not stop it.
         q.certificates = {"sibling-registrar", "product", "revoked-client"};
         q.signerKey = "revoked-client";
       },
       "A2AThread: Certificate CRL check failed: *"},
      {"key usage without signing",
       [](Request& q) {
         q.certificates = {"sibling-registrar", "product", "nosign-client"};
         q.signerKey = "nosign-client";
       },
       "A2AThread: Certificate check failed"},
      {"prefix in lower case",
       [](Request& q) {
         q.certificates = {"sibling-registrar", "product", "lower-client"};
         q.signerKey = "lower-client";
       },
       "A2AThread: Invalid Certificate"},
      {"damaged signature", [](Request& q) { q.corruptSignature = true; },
       "A2AThread: data failed signature check, data len: *"},
      {"signed with another key", [](Request& q) { q.signerKey = "product"; },
       "A2AThread: data failed signature check, data len: *"},
      {"other client id", [](Request& q) { q.clientId = "shield-0002"; },
       "A2AThread: Client ID mismatch; supplied with \"shield-0002\" but cert has "
       "\"shield-0001\""},
      {"other product", [](Request& q) { q.product = "Other Shield"; },
       "A2AThread: Product ID mismatch; supplied with \"Other Shield\" but cert has "
       "\"Example Shield\""},
      {"no highest version", [](Request& q) { q.highest = 0; }, "A2AThread: version check failure"},
      {"versions above 2",
       [](Request& q) {
         // The range 3 to 4 is well formed but does not contain 2, unlike the previous case, where
         // the highest version is 0.
         q.lowest = 3;
         q.highest = 4;
       },
       "A2AThread: version check failure"},
      {"no certificates", [](Request& q) { q.certificates.clear(); },
       "A2AThread: invalid BIO length"},
      {"no certificate blocks",
       [](Request& q) {
         // The text is not empty, so it gets past the length check that stops the case above and
         // fails later, when no certificate can be read from it.
         q.certificates.clear();
         q.rawCertificates = "junk";
       },
       "A2AThread: Invalid Certificate"},
  };
  // The revoked certificate's list, as the process would hold it.
  AutoX509_CRL list = ReadCRLFile(FileLocation(Peers::The().File("product.crl").c_str()));
  // The list comes with its issuer's certificate, here the product certificate, which issues the
  // client certificates.
  AutoX509Stack issuers = CreateX509Stack();
  PushX509(issuers, ReadCertificateFile(Peers::The().File("product.pem")));
  revocations_->Add(list, issuers);
  // Stops here if the list was not taken in, rather than letting the revoked case fail with a less
  // telling message. The list stays in force for all cases, so those that reach the name or
  // signature step also show that it does not refuse other clients.
  ASSERT_EQ(revocations_->Count(), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh request for each case, so changes do not add up.
    Request q;
    c.change(q);
    const A2AHandshakeResult r = Run(q);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.response.empty());
    // The data length and the revocation detail vary, so those cases compare only the beginning.
    // rfind with position 0 can match only at the start, and thus returns 0 exactly when the line
    // begins with the text before the star.
    if (c.last.back() == '*') {
      EXPECT_EQ(Last().rfind(c.last.substr(0, c.last.size() - 1), 0), 0u) << Last();
    } else {
      EXPECT_EQ(Last(), c.last);
    }
  }
}

// The deployment's own certificates sign content that outlives them: an expired owner in
// the trusted store still anchors a peer whose own certificates are valid now.
TEST_F(A2AHandshakeTest, AnExpiredDeploymentCertificateStillAnchorsAValidPeer) {
  AddToX509_STOREIfNecessary(trust_.trusted, ExampleDeployment::The().Certificate("expired-owner"));
  Request q;
  // No registrar is sent, so the issuer of the product certificate has to be found in the trusted
  // store.
  q.certificates = {"anchored-product", "anchored-client"};
  q.signerKey = "anchored-client";
  EXPECT_TRUE(Run(q).ok) << Last();
}

TEST_F(A2AHandshakeTest, WithoutATrustedStoreNoPeerIsAccepted) {
  trust_.trusted = AutoX509_STORE();
  EXPECT_FALSE(Run(Request()).ok);
  EXPECT_EQ(Last(), "A2AThread: no cert store");
}

// The trust material from the deployment's action masthead and the key-storage folder.
TEST_F(A2AHandshakeTest, TrustMaterialComesFromTheMastheadAndTheKeyStorage) {
  const std::string masthead = MastheadFixtures::The().File("action.masthead");
  const ExampleDeployment& d = ExampleDeployment::The();
  TempFolder storage;
  // The deployment's operator certificate plays the agent's client certificate, and the owner's
  // plays its CA.
  WriteFile(storage.File("__ClientCertificate.crt"), d.Bytes("operator.pem"));
  WriteFile(storage.File("__ClientCACertificate.crt"), d.Bytes("owner.pem"));
  const FileLocation keyStorage(TextRef(storage.Path()));
  const FileLocation mastheadFile(TextRef(masthead));
  auto log = [this](const std::string& l) { lines_.push_back(l); };

  A2ATrustMaterial loaded;
  // The key file does not exist yet. The store and the key are loaded independently: the call
  // returns false, yet the store it built is kept, as the next assertions show.
  EXPECT_FALSE(LoadA2ATrustMaterial(mastheadFile, keyStorage, loaded, log));
  EXPECT_EQ(Last(), "A2AThread: Failed to read private key from __ClientKey.pvk");
  ASSERT_TRUE(loaded.trusted.Get());
  WriteFile(storage.File("__ClientKey.pvk"), ReadFile(agentKey_));
  lines_.clear();
  ASSERT_TRUE(LoadA2ATrustMaterial(mastheadFile, keyStorage, loaded, log)) << Last();
  for (const char* name : {"root", "registrar", "owner"})
    EXPECT_TRUE(X509_STOREContains(loaded.trusted, d.Certificate(name))) << name;
  // The operator certificate goes into the chain text sent to the peer but must not become a trust
  // anchor.
  EXPECT_FALSE(X509_STOREContains(loaded.trusted, d.Certificate("operator")));
  // The client certificate, its CA, then the signer's chain without its root.
  const std::string& chain = loaded.chain;
  // Finds a certificate in the chain by its first 200 characters from the BEGIN line on. This
  // skips any text in front of the block and leaves about 170 base64 characters to tell the
  // certificates apart.
  const auto at = [&](const char* name) {
    const std::string body = d.Bytes(std::string(name) + ".pem");
    const std::size_t begin = body.find("-----BEGIN CERTIFICATE-----");
    return chain.find(body.substr(begin, 200));
  };
  ASSERT_NE(at("operator"), std::string::npos) << chain;
  EXPECT_LT(at("operator"), at("owner"));
  EXPECT_NE(at("registrar"), std::string::npos);
  EXPECT_EQ(at("root"), std::string::npos);
  EXPECT_TRUE(loaded.privateKey.Get());

  // A masthead that does not verify keeps what was loaded.
  X509_STORE* before = loaded.trusted.Get();
  WriteFile(storage.File("broken.masthead"), "not a masthead");
  EXPECT_FALSE(LoadA2ATrustMaterial(FileLocation(TextRef(storage.File("broken.masthead"))),
                                    keyStorage, loaded, log));
  // The same key storage is passed again and now holds a good key, so the failure can come only
  // from the masthead.
  EXPECT_EQ(Last(), "A2AThread: Failed to set up trusted certificate store");
  // Compares the pointers: the very same store must still be there, not a rebuilt one with equal
  // content.
  EXPECT_EQ(loaded.trusted.Get(), before);

  // The loaded material accepts the peer.
  trust_ = std::move(loaded);
  EXPECT_TRUE(Run(Request()).ok) << Last();
}

namespace {

// The peer's side of a sealed message: the protected part encrypted by `openssl enc`.
std::string PeerSeal(OpensslFolder& scratch, const A2ASessionKey& key, std::uint32_t sequence,
                     std::uint32_t type, const std::string& payload) {
  // The three words at the start of the protected part, bytes 20 to 31 of the whole message:
  // magic, sequence and type, each with its low byte first.
  std::string plain(12, '\0');
  const std::uint32_t words[3] = {kA2AMagic, sequence, type};
  for (int w = 0; w < 3; ++w)
    for (int i = 0; i < 4; ++i)
      plain[static_cast<std::size_t>(4 * w + i)] = static_cast<char>(words[w] >> (8 * i));
  plain += payload;
  // Sixteen characters, one cipher block. A fixed IV makes the peer's messages the same on every
  // run, so the damage tests below give repeatable results.
  const std::string iv = "0123456789abcdef";
  const std::string in = scratch.Write("plain.bin", plain);
  const std::string out = scratch.File("sealed.bin");
  Openssl("enc -aes-256-cbc -K " + Hex(std::string(key.begin(), key.end())) + " -iv " + Hex(iv) +
          " -in " + ShellQuote(in) + " -out " + ShellQuote(out));
  const std::string sealed = ReadFile(out);
  std::string message(4, '\0');
  // The length counts itself (4) and the IV (16). For "quarantine mode off" the plaintext is 12 +
  // 8 + 19 = 39 bytes, padded to 48, so the message is 68 bytes long.
  const std::uint32_t length = static_cast<std::uint32_t>(20 + sealed.size());
  for (int i = 0; i < 4; ++i)
    message[static_cast<std::size_t>(i)] = static_cast<char>(length >> (8 * i));
  return message + iv + sealed;
}

// The form ReadA2AAnswer reads: result, text length, text. A negative result travels as its two's
// complement.
std::string Answer(std::int32_t result, const std::string& text) {
  std::string p(8, '\0');
  const std::uint32_t words[2] = {static_cast<std::uint32_t>(result),
                                  static_cast<std::uint32_t>(text.size())};
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < 4; ++i)
      p[static_cast<std::size_t>(4 * w + i)] = static_cast<char>(words[w] >> (8 * i));
  return p + text;
}

// The bytes run from 1 to 7 * 31 + 1 = 218, so none overflows and all differ; a shifted or
// reversed key would not go unnoticed.
A2ASessionKey SomeKey() {
  A2ASessionKey key;
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(7 * i + 1);
  return key;
}

}  // namespace

// Before the handshake messages travel in plaintext; the handshake response always does.
TEST(A2AChannelTest, BeforeASessionMessagesArePlaintextAndCounted) {
  StartCryptoForTests();
  // One state for each end: each side counts what it sends and what it receives separately.
  A2AChannelState agent, peer;
  std::string error;
  const auto sent = SealA2AMessage(agent, kA2APassthroughUnanswered, "hello", error);
  ASSERT_TRUE(sent) << error;
  // A 32-byte header and the 5 bytes of "hello"; plaintext gets no padding.
  EXPECT_EQ(sent->size(), 37u);
  EXPECT_EQ(sent->substr(4, 16), std::string(16, '\0'));
  const A2AOpened in = OpenA2AMessage(peer, *sent);
  ASSERT_EQ(in.error, "");
  EXPECT_EQ(in.header.type, kA2APassthroughUnanswered);
  // The counter starts at 0 and is raised before use, so the first message carries 1.
  EXPECT_EQ(in.header.sequence, 1u);
  EXPECT_EQ(in.payload, "hello");
  // The response takes its number from the same send counter as other messages. It carries 2,
  // which is what the peer expects after 1.
  const std::string response = SealA2AHandshakeResponse(agent, "payload");
  EXPECT_EQ(OpenA2AMessage(peer, response).payload, "payload");
  EXPECT_EQ(peer.receiveSequence, 2u);

  // Only notices of kinds 1 to 5 and pass-through commands are sent.
  EXPECT_FALSE(SealA2AMessage(agent, kA2AQuarantineRequest, std::string(8, '\0'), error));
  EXPECT_FALSE(SealA2AMessage(agent, kA2ASyncRemediationRequest, "x", error));
  // The explicit length keeps the zero bytes, which would otherwise end the literal. The kind is
  // 6, the first value past the allowed range.
  EXPECT_FALSE(SealA2AMessage(agent, kA2AChangeNotice, std::string("\x06\0\0\0", 4), error));
  // An empty error separates a type that is not sent from a message that could not be sealed.
  EXPECT_EQ(error, "");
  // Only the two messages sent above were counted. If a refusal used up a number, the peer would
  // see a gap and refuse the next message.
  EXPECT_EQ(agent.sendSequence, 2u);
}

// In a session the agent's messages open with `openssl enc -d` under the session key, and
// the peer's messages made by `openssl enc` open here; a replayed, reordered, damaged or
// foreign-keyed message is refused without moving the counter.
TEST(A2AChannelTest, SessionMessagesAreEncryptedAndReplaysRefused) {
  ORV_REQUIRE_TOOL("openssl");
  StartCryptoForTests();
  OpensslFolder scratch;
  A2AChannelState agent;
  agent.Activate(SomeKey());
  std::string error;
  const auto sent = SealA2AMessage(agent, kA2APassthroughAnswered, "quarantine get mode", error);
  ASSERT_TRUE(sent) << error;
  const std::string iv = sent->substr(4, 16);
  EXPECT_NE(iv, std::string(16, '\0'));
  const std::string in = scratch.Write("agent.bin", sent->substr(20));
  const std::string out = scratch.File("agent.plain");
  const A2ASessionKey key = SomeKey();
  Openssl("enc -d -aes-256-cbc -K " + Hex(std::string(key.begin(), key.end())) + " -iv " + Hex(iv) +
          " -in " + ShellQuote(in) + " -out " + ShellQuote(out));
  // The first 12 decrypted bytes are the magic, the sequence and the type, which are encrypted
  // along with the payload.
  EXPECT_EQ(ReadFile(out).substr(12), "quarantine get mode");
  EXPECT_EQ(ReadFile(out).substr(0, 4), std::string("\xbf\x70\x07\xbf", 4));

  // Starts at 1 although the agent has already sent a message: its send counter has no bearing on
  // what it expects to receive.
  const std::string first = PeerSeal(scratch, key, 1, 11, Answer(0, "quarantine mode off"));
  const std::string second = PeerSeal(scratch, key, 2, 12, Answer(0, "quarantine mode all"));
  A2AOpened opened = OpenA2AMessage(agent, first);
  ASSERT_EQ(opened.error, "");
  EXPECT_EQ(opened.header.type, 11u);
  const auto answer = ReadA2AAnswer(opened.payload);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "quarantine mode off");

  std::string damagedLast = second;
  // Changing a byte of the last cipher block garbles that whole block on decryption, and with it
  // the padding.
  damagedLast.back() ^= 0x01;
  std::string damagedIv = second;
  // In CBC mode a flipped IV bit flips the same bit of the first plaintext block and nothing else.
  // Index 6 is IV byte 2, so the magic's third byte turns from 07 into 06 while the padding stays
  // good.
  damagedIv[6] ^= 0x01;  // the first block decrypts with one bit of the magic changed
  // Copied after the first message was accepted, so it too expects sequence 2 and differs only in
  // the key.
  A2AChannelState foreign = agent;
  foreign.key[0] ^= 0xff;
  struct Case {
    const char* name;
    A2AChannelState* state;
    std::string bytes;
    std::string error;
  } refused[] = {
      {"replayed", &agent, first, "A2AThread: SeqNum mismatch. rx= 1, expected= 2."},
      {"damaged last block", &agent, damagedLast,
       "A2AThread: unable to decrypt msg received from client"},
      {"damaged first block", &agent, damagedIv,
       "A2AThread: tag mismatch on received msg from client"},
      {"another key", &foreign, second, ""},
      {"cut short", &agent, second.substr(0, 35),
       "A2AThread: unable to decrypt msg received from client"},
      {"length past the bytes", &agent, second.substr(0, second.size() - 16),
       "A2AThread: unable to decrypt msg received from client"},
  };
  for (Case& c : refused) {
    SCOPED_TRACE(c.name);
    const A2AOpened o = OpenA2AMessage(*c.state, c.bytes);
    EXPECT_NE(o.error, "");
    // The wrong-key case leaves its text open: random-looking plaintext usually fails on the
    // padding but can by chance pass it and fail on the magic instead.
    if (!c.error.empty()) {
      EXPECT_EQ(o.error, c.error);
    }
    EXPECT_EQ(agent.receiveSequence, 1u);
  }
  // The undamaged message still passes after all the refusals, which it could not do had one of
  // them moved the counter.
  const A2AOpened next = OpenA2AMessage(agent, second);
  ASSERT_EQ(next.error, "");
  EXPECT_EQ(ReadA2AAnswer(next.payload)->text, "quarantine mode all");
  EXPECT_EQ(agent.receiveSequence, 2u);
}

// A protected part shorter than one block (12 bytes and a command of 1 to 3) cannot be
// sealed in a session; 4 bytes can.
TEST(A2AChannelTest, CommandsShorterThanACipherBlockAreNotSent) {
  StartCryptoForTests();
  A2AChannelState agent;
  agent.Activate(SomeKey());
  std::string error;
  // 12 + 3 = 15 bytes is the longest protected part below the 16-byte block.
  for (const char* command : {"a", "ab", "abc"}) {
    EXPECT_FALSE(SealA2AMessage(agent, kA2APassthroughUnanswered, command, error)) << command;
    EXPECT_EQ(error, "A2AThread: failed to encrypt payload text");
  }
  // The number is not used up by a failed sealing, so the message below goes out as 1.
  EXPECT_EQ(agent.sendSequence, 0u);
  const auto sent = SealA2AMessage(agent, kA2APassthroughUnanswered, "abcd", error);
  ASSERT_TRUE(sent);
  // 12 + 4 = 16 bytes fill the block exactly, so the padding adds a whole further block: 20 + 32 =
  // 52.
  EXPECT_EQ(sent->size(), 20u + 32u);
  // The copy brings the active session and its key along; its receive counter is still 0, so it
  // accepts sequence 1.
  A2AChannelState peer = agent;
  peer.sendSequence = 0;
  EXPECT_EQ(OpenA2AMessage(peer, *sent).payload, "abcd");
}

// The handshake, then a message each way, as a working transport would carry them.
TEST_F(A2AHandshakeTest, AfterTheHandshakeBothSidesTalkUnderTheNewKey) {
  A2AChannelState agent;
  A2AChannelState peer;
  Request q;
  const std::string request = q.Bytes(keys_);
  // Room for the header, filled in below once the total size is known: length, four zero words of
  // IV, magic, sequence and type.
  std::string message(32, '\0');
  message += request;
  // The peer's first message: plaintext, sequence 1, type 3.
  const std::uint32_t words[] = {
      static_cast<std::uint32_t>(message.size()), 0, 0, 0, 0, kA2AMagic, 1, kA2AHandshakeRequest};
  for (int w = 0; w < 8; ++w)
    for (int i = 0; i < 4; ++i)
      message[static_cast<std::size_t>(4 * w + i)] = static_cast<char>(words[w] >> (8 * i));
  // The agent has no session yet, so the message is read as plaintext.
  const A2AOpened opened = OpenA2AMessage(agent, message);
  ASSERT_EQ(opened.error, "");
  const A2AHandshakeResult r = PerformA2AHandshake(
      opened.payload, trust_, [](const std::string&) {}, *revocations_);
  ASSERT_TRUE(r.ok);
  const std::string reply = SealA2AHandshakeResponse(agent, r.response);
  // From here on the agent decrypts what it receives, so the session starts only after the
  // plaintext request has been opened. Activating leaves the counters as they are.
  agent.Activate(r.sessionKey);
  const A2AOpened back = OpenA2AMessage(peer, reply);
  ASSERT_EQ(back.error, "");
  EXPECT_EQ(back.header.type, kA2AHandshakeResponse);

  // The peer reads its key with openssl and answers under it.
  const std::size_t n = HalfAt(back.payload, 4);
  const std::string in = keys_.Write("reply-key.enc", back.payload.substr(6, n));
  const std::string out = keys_.File("reply-key.bin");
  Openssl("pkeyutl -decrypt -inkey " + ShellQuote(Peers::The().File("client.key")) +
          " -pkeyopt rsa_padding_mode:pkcs1 -in " + ShellQuote(in) + " -out " + ShellQuote(out));
  const std::string keyBytes = ReadFile(out);
  // The copy below writes into a 32-byte array without checking, so any other size must stop the
  // test here.
  ASSERT_EQ(keyBytes.size(), 32u);
  A2ASessionKey key;
  std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
  // The sequence is 2 because the handshake request was the peer's message 1: the counters run on
  // across the start of the session.
  const A2AOpened answer =
      OpenA2AMessage(agent, PeerSeal(keys_, key, 2, 12, Answer(0, "quarantine mode velkor")));
  ASSERT_EQ(answer.error, "");
  EXPECT_EQ(ParseQuarantineText(ReadA2AAnswer(answer.payload)->text), 1u);
}

}  // namespace orv::queries
