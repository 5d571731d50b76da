#pragma once

// Two plain values of the service inspectors: "smf fmri", the FMRI text of a service,
// instance, property group or property, and "smf time", a time value of the repository as
// seconds and nanoseconds. Neither reads the repository: their makers (the "fmri"
// properties and the "smf time" cast of a value) hand them what the repository layer
// answered.
//
// "smf fmri" keeps the bytes as given; its "string" cast makes them a relevance string
// (normalised to NFC; InvalidTextEncoding for bytes that are not UTF-8). "smf time" gives
// its two fields as integers ("seconds value", "nanoseconds value") and its text as
// "<seconds> seconds <nanoseconds> nanoseconds"; both numbers are written whole, with a
// minus sign when negative, never cut to 32 bits.
//
// Example:
//   std::string text = "svc:/site/web:default";
//   smf_fmri fmri(text);                      // text is empty now
//   smf_time::toString(12, 500);              // "12 seconds 500 nanoseconds"
//
// Threads: values; any thread.

#include <cstdint>
#include <string>

#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::processes {

class smf_fmri {
 public:
  // Takes the caller's text over; the caller's string is left empty.
  explicit smf_fmri(std::string& text) { text_.swap(text); }

  static const char* TypeName() { return "smf fmri"; }

  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

class smf_time {
 public:
  smf_time() = default;
  smf_time(std::int64_t seconds, std::int32_t nanoseconds)
      : seconds(seconds), nanoseconds(nanoseconds) {}

  static const char* TypeName() { return "smf time"; }

  static std::string toString(std::int64_t seconds, std::int32_t nanoseconds);

  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;
};

relevance_engine::inspector_string smf_fmri_as_string(const smf_fmri& fmri);
relevance_engine::inspector_string smf_time_as_string(const smf_time& time);
relevance_engine::integer seconds_of_smf_time(const smf_time& time);
relevance_engine::integer nanoseconds_of_smf_time(const smf_time& time);

// The repository's text (a name, an FMRI, a value) as a relevance string.
relevance_engine::inspector_string SMFText(const std::string& text);

}  // namespace orv::processes
