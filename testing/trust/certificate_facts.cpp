#include "testing/trust/certificate_facts.h"

#include <ctime>
#include <stdexcept>

namespace {

// The -nameopt options that stand for the flags 0x2031b: RFC 2253, control-character and
// quote escaping, UTF-8 output, unknown values dumped as DER, ", " and " + " separators.
const char kNameOptions[] =
    "esc_2253,esc_ctrl,use_quote,utf8,dump_nostr,dump_der,sep_comma_plus_space";

std::string After(const std::string& text, const std::string& head) {
  std::size_t at = text.find(head);
  if (at == std::string::npos)
    throw std::runtime_error("openssl printed no " + head + " in:\n" + text);
  at += head.size();
  return text.substr(at, text.find('\n', at) - at);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// "Jan  1 00:00:00 1995 GMT"
std::int64_t Seconds(const std::string& date) {
  std::tm tm = {};
  if (strptime(date.c_str(), "%b %d %H:%M:%S %Y GMT", &tm) == nullptr)
    throw std::runtime_error("not an openssl date: " + date);
  return static_cast<std::int64_t>(timegm(&tm));
}

}  // namespace

OpensslCertificateFacts OpensslFacts(const std::string& pem) {
  std::string in = " -in " + ShellQuote(pem);
  std::string fields =
      Openssl("x509 -noout -subject -issuer -serial -fingerprint -dates -nameopt " +
              std::string(kNameOptions) + in);
  std::string text = Openssl("x509 -noout -text" + in);
  OpensslCertificateFacts facts;
  facts.subject = After(fields, "subject=");
  facts.issuer = After(fields, "issuer=");
  std::string serial = Lower(After(fields, "serial="));
  std::string sign = serial.rfind('-', 0) == 0 ? "-" : "";
  serial = serial.substr(sign.size());
  serial.erase(0, std::min(serial.find_first_not_of('0'), serial.size() - 1));
  facts.serial = sign + serial;
  for (char c : Lower(After(fields, "SHA1 Fingerprint=")))
    if (c != ':')
      facts.sha1 += c;
  facts.notBefore = Seconds(After(fields, "notBefore="));
  facts.notAfter = Seconds(After(fields, "notAfter="));
  facts.version = std::stol(After(text, "Version: "));
  facts.signatureAlgorithm = After(text, "Signature Algorithm: ");
  facts.publicKeyAlgorithm = After(text, "Public Key Algorithm: ");
  return facts;
}

CertificateFixtures::CertificateFixtures() : key_(MakeKey("fixture", 2048)) {
  twoNames = MakeCertificate("two-names", "/CN=First/O=Example, Inc/CN=Second", key_,
                             "-addext basicConstraints=critical,CA:TRUE");
  noName = MakeCertificate("no-name", "/O=Example/OU=Unit", key_);
  zeroSerial = MakeCertificate("zero-serial", "/CN=Zero", key_, "-set_serial 0x8A1B");
  negative = MakeCertificate("negative", "/CN=Negative", key_, "-set_serial -5");
  utf8 = MakeCertificate("utf8",
                         "/CN=J\xc3\xbcrgen \xe2\x82\xac/O=Stra\xc3\x9f"
                         "e",
                         key_, "-utf8", Utf8Config());
  issued = MakeIssuedCertificate("issued", "/CN=Leaf/O=Example", key_, twoNames, key_);

  // `openssl ca` is the one tool that sets any validity dates; it writes version 1 when no
  // extensions are asked for.
  std::string ca = File("ca");
  RunCommand("mkdir " + ShellQuote(ca));
  WriteFile(ca + "/index.txt", "");
  WriteFile(ca + "/serial", "0A1B\n");
  std::string config = Write("ca.cnf",
                             "[ca]\ndefault_ca = here\n"
                             "[here]\ndatabase = " +
                                 ca + "/index.txt\nnew_certs_dir = " + ca + "\nserial = " + ca +
                                 "/serial\ndefault_md = sha256\n"
                                 "policy = anything\nunique_subject = no\n"
                                 "[anything]\ncommonName = optional\n"
                                 "organizationName = optional\n");
  std::string request = File("old.csr");
  Openssl("req -new -config " + ShellQuote(Config()) + " -key " + ShellQuote(key_) +
          " -subj /CN=Old/O=Example -out " + ShellQuote(request));
  oldAndFar = File("old-and-far.pem");
  Openssl("ca -batch -config " + ShellQuote(config) + " -selfsign -keyfile " + ShellQuote(key_) +
          " -in " + ShellQuote(request) +
          " -startdate 950101000000Z -enddate 20510101000000Z -notext -out " +
          ShellQuote(oldAndFar));
}
