#pragma once
// Test-only: masthead texts for the FIPS mode tests.

#include <string>

// A masthead in its signed form with the FIPS header line given (empty: none). The
// signature part is not a signature at all: the choice never verifies it.
inline std::string Masthead(const std::string& fipsHeader) {
  return "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
         "micalg=sha-256; boundary=\"outer\"\r\n"
         "\r\n"
         "--outer\r\n"
         "Content-Type: multipart/related; type=\"Application/x-Pragle-Site-Masthead\"; "
         "boundary=\"inner\"\r\n" +
         fipsHeader +
         "x-pragle-site-name: Example\r\n"
         "\r\n"
         "--inner\r\n"
         "Content-Type: text/plain\r\n"
         "\r\n"
         "description\r\n"
         "--inner--\r\n"
         "\r\n"
         "--outer\r\n"
         "Content-Type: application/pkcs7-signature; name=\"smime.p7s\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n"
         "AAAA\r\n"
         "--outer--\r\n";
}
