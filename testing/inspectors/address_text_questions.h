#pragma once
// Questions about texts that no address type reads, asked in-process by the value tables and
// of the real vantel under every locale: a zone index directly after a closing "::". Each
// text is asked whether it exists as an "ipv6 address" (it does not) and for its value in
// each of the ten text forms (there is none).
//
//   using address_text_questions::Question;
//   for (const Question& q : address_text_questions::ZoneAfterAClosingMarker())
//     Ask(q.text, q.exists ? "A: False" : "E: ...");

#include <string>
#include <vector>

namespace address_text_questions {

// The ten text casts of the address types.
inline constexpr const char* kTextForms[] = {"string",
                                             "string with leading zeros",
                                             "string with ipv4",
                                             "compressed string",
                                             "compressed string with ipv4",
                                             "string with zone index",
                                             "string with leading zeros with zone index",
                                             "string with ipv4 with zone index",
                                             "compressed string with zone index",
                                             "compressed string with ipv4 with zone index"};

struct Question {
  std::string text;
  bool exists;  // an "exists" question (answered False), else a text form (no value)
};

// For "fe80::%x" and "1::%x" (a relevance string writes "%" as "%25"): the exists question,
// then the ten forms.
inline std::vector<Question> ZoneAfterAClosingMarker() {
  std::vector<Question> questions;
  for (const char* text : {"fe80::%25x", "1::%25x"}) {
    const std::string address = std::string("ipv6 address \"") + text + "\"";
    questions.push_back({"exists " + address, true});
    for (const char* form : kTextForms)
      questions.push_back({"(" + address + ") as " + form, false});
  }
  return questions;
}

}  // namespace address_text_questions
