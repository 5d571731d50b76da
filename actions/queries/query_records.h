#pragma once
// The records a real-time query travels in, and the two small codecs of the co-process
// exchange.
//
//   FastQuery           one query: its id, issuer, markers, applicability clauses, questions
//                       and, once evaluated, one QuestionAnswer per expression
//   QuestionAnswer      the answers of one expression: (error, text) pairs; texts are stored
//                       already encoded by PercentEncodeAnswer
//   PercentEncodeAnswer bytes below 0x20, '%' and 0x7F (and, with encodeHigh, 0x80 to 0xFF)
//                       become "%hh" in lower case; every other byte is kept
//   RecentQueryIds      the ten most recent query ids, so a notification that comes twice is
//                       handled once
//   EncodeQueryRequest  the request record of the query co-process (programs/query/coprocess.h
//                       reads it back): question, work time, sleep time, interrupt seconds,
//                       maximum query time, blacklist; each text a 4-byte little-endian
//                       length and its bytes, each number 4 bytes little-endian
//   ParseQueryAnswer    the co-process's answer text: CR LF lines, "A: value" or "E: message",
//                       each text with its bytes below 0x20, "%" and 0x7F as "%hh" (decoded
//                       here, then encoded by PercentEncodeAnswer); a line of 1 or 2 bytes is
//                       an error pair holding the line; a value longer than 1024 characters
//                       is cut to 1021 and "..." and counts as an error. Returns whether any
//                       pair is an error.
//
// RecentQueryIds: every slot starts empty, so the first query of a process is handled
// whatever its id, 0 included; an id is seen again only after it was recorded.
//
// Threads: plain values; RecentQueryIds belongs to the query thread.
//
// Example:
//   QuestionAnswer answer;
//   bool error = ParseQueryAnswer("\r\nA: 1\r\nA: 2\r\n", false, answer);   // false, 2 pairs
//   std::string request = EncodeQueryRequest(record);

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::queries {

struct QuestionAnswer {
  std::vector<std::pair<bool, std::string>> values;  // (error, encoded text)
  bool operator==(const QuestionAnswer&) const = default;
};

struct FastQuery {
  std::uint32_t id = 0;
  std::string issuerName;
  std::string masterOperatorMarker;
  std::vector<std::string> applicability;
  std::vector<std::string> questions;
  std::vector<QuestionAnswer> answers;
  std::string clientContextMarker;
  int phase = 0;  // client-context evaluation: 0 applicability, 1 questions, 2 closed

  // Only the exact text "1" sets a marker.
  bool IsForMasterOperator() const { return masterOperatorMarker == "1"; }
  bool IsForLocalClient() const { return clientContextMarker == "1"; }
};

std::string PercentEncodeAnswer(const std::string& text, bool encodeHigh);

class RecentQueryIds {
 public:
  static constexpr std::size_t kSlots = 10;
  // True when id is among the recent ones; otherwise records it (replacing the oldest).
  bool SkipDuplicate(std::uint32_t id);

 private:
  std::array<std::optional<std::uint32_t>, kSlots> slots_{};
  std::uint32_t written_ = 0;
};

struct QueryRequest {
  std::string question;
  std::uint32_t workTime = 0;          // ms
  std::uint32_t sleepTime = 0;         // ms
  std::uint32_t interruptSeconds = 0;  // s
  std::uint32_t maximumQueryTime = 0;  // s
  std::string inspectorBlacklist;
};

std::string EncodeQueryRequest(const QueryRequest& request);

inline constexpr std::size_t kAnswerValueLimit = 1024;

bool ParseQueryAnswer(const std::string& text, bool encodeHigh, QuestionAnswer& answer);

}  // namespace orv::queries
