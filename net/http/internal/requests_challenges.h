#pragma once

// The challenges of WWW-Authenticate and Proxy-Authenticate values (RFC 7235 section 4.1):
//
//   challenge   = scheme [ 1*SP ( token68 / #( name = ( token / quoted-string ) ) ) ]
//
// A text holds one header value per line; each line is a comma-separated list of
// challenges. A comma followed by "name=" continues the parameters of the challenge before
// it; a comma followed by a token that is not a parameter starts a new challenge. Input that
// does not fit is skipped up to the next comma, so a broken challenge never hides a later
// one. Views point into the text, which must outlive them.

#include <string_view>
#include <utility>
#include <vector>

namespace orv::http {

namespace requests_internal {

struct Challenge {
  std::string_view scheme;
  std::string_view token68;
  // Names as written, values as written (a quoted value with its quotation marks).
  std::vector<std::pair<std::string_view, std::string_view>> params;
};

std::vector<Challenge> ParseChallenges(std::string_view text);

}  // namespace requests_internal

}  // namespace orv::http
