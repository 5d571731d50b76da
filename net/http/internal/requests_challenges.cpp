#include "net/http/internal/requests_challenges.h"

namespace orv::http {

namespace requests_internal {
namespace {

bool IsTchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
    return true;
  // The other characters of a token (RFC 7230 section 3.2.6).
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken68Char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
}

bool IsOws(char c) {
  return c == ' ' || c == '\t';
}

class LineParser {
 public:
  LineParser(std::string_view line, std::vector<Challenge>& out) : s_(line), out_(out) {}

  void Run() {
    while (true) {
      SkipOwsAndCommas();
      if (AtEnd())
        return;
      const size_t start = p_;
      std::string_view scheme = Token();
      if (scheme.empty() || (!AtEnd() && !IsOws(s_[p_]) && s_[p_] != ',')) {
        p_ = start;
        SkipPastComma();
        continue;
      }
      Challenge& challenge = out_.emplace_back();
      challenge.scheme = scheme;
      SkipOws();
      if (!AtEnd() && s_[p_] != ',' && !TryToken68(challenge))
        Param(challenge);
      // Further parameters of this challenge follow commas.
      while (true) {
        SkipOws();
        if (AtEnd())
          return;
        if (s_[p_] != ',') {  // stray text after an element
          SkipPastComma();
          continue;
        }
        SkipOwsAndCommas();
        if (AtEnd())
          return;
        if (!LooksLikeParam())
          break;  // a new challenge starts here
        Param(challenge);
      }
    }
  }

 private:
  bool AtEnd() const { return p_ >= s_.size(); }
  void SkipOws() {
    while (!AtEnd() && IsOws(s_[p_]))
      ++p_;
  }
  void SkipOwsAndCommas() {
    while (!AtEnd() && (IsOws(s_[p_]) || s_[p_] == ','))
      ++p_;
  }
  void SkipPastComma() {
    while (!AtEnd() && s_[p_] != ',') {
      if (s_[p_] == '"')
        QuotedString();
      else
        ++p_;
    }
  }
  std::string_view Token() {
    const size_t b = p_;
    while (!AtEnd() && IsTchar(s_[p_]))
      ++p_;
    return s_.substr(b, p_ - b);
  }
  // From an opening quotation mark through the closing one (or the end of the line).
  std::string_view QuotedString() {
    const size_t b = p_++;
    while (!AtEnd() && s_[p_] != '"') {
      if (s_[p_] == '\\' && p_ + 1 < s_.size())
        ++p_;
      ++p_;
    }
    if (!AtEnd())
      ++p_;
    return s_.substr(b, p_ - b);
  }
  // A token, OWS, "=" at the position (not consumed).
  bool LooksLikeParam() {
    const size_t b = p_;
    const bool token = !Token().empty();
    SkipOws();
    const bool param = token && !AtEnd() && s_[p_] == '=';
    p_ = b;
    return param;
  }
  // token68 followed by the end of the element; restores the position when not.
  bool TryToken68(Challenge& challenge) {
    const size_t b = p_;
    while (!AtEnd() && IsToken68Char(s_[p_]))
      ++p_;
    if (p_ == b)
      return false;
    while (!AtEnd() && s_[p_] == '=')
      ++p_;
    const size_t e = p_;
    SkipOws();
    if (AtEnd() || s_[p_] == ',') {
      challenge.token68 = s_.substr(b, e - b);
      return true;
    }
    p_ = b;
    return false;
  }
  // One parameter "name = value"; on a malformed one skips to the next comma.
  void Param(Challenge& challenge) {
    const size_t b = p_;
    std::string_view name = Token();
    SkipOws();
    if (name.empty() || AtEnd() || s_[p_] != '=') {
      p_ = b;
      SkipPastComma();
      return;
    }
    ++p_;
    SkipOws();
    std::string_view value;
    if (!AtEnd() && s_[p_] == '"')
      value = QuotedString();
    else
      value = Token();
    challenge.params.emplace_back(name, value);
  }

  std::string_view s_;
  size_t p_ = 0;
  std::vector<Challenge>& out_;
};

}  // namespace

std::vector<Challenge> ParseChallenges(std::string_view text) {
  std::vector<Challenge> out;
  size_t b = 0;
  while (b <= text.size()) {
    size_t e = text.find_first_of("\r\n", b);
    if (e == std::string_view::npos)
      e = text.size();
    LineParser(text.substr(b, e - b), out).Run();
    b = e + 1;
  }
  return out;
}

}  // namespace requests_internal

}  // namespace orv::http
