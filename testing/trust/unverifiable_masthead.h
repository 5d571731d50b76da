#pragma once
// A multipart/signed masthead whose signed content carries the given header lines and whose
// signature part is no signature at all: for the tests of what is read from a masthead's
// headers before (or without) any signature check, such as its encoding names.
//
//   std::string text = UnverifiableMasthead("x-zqf-encoding: ISO-8859-1\n");

#include <string>

inline std::string UnverifiableMasthead(const std::string& headerLines) {
  return "MIME-Version: 1.0\n"
         "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
         "micalg=\"sha-256\"; boundary=\"outer\"\n"
         "\n"
         "--outer\n"
         "Content-Type: multipart/related; type=\"Application/x-Pragle-Site-Masthead\"; "
         "boundary=\"inner\"\n" +
         headerLines +
         "\n"
         "--inner\n"
         "Content-Type: text/plain\n"
         "\n"
         "A site.\n"
         "--inner--\n"
         "\n"
         "--outer\n"
         "Content-Type: application/pkcs7-signature; name=\"smime.p7s\"\n"
         "Content-Transfer-Encoding: base64\n"
         "\n"
         "bm90IGEgc2lnbmF0dXJl\n"
         "\n"
         "--outer--\n";
}
