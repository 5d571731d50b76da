#pragma once

// The two conversions the command handlers make between their UTF-8 views and the
// std::string they build messages in. A view made by Ref points into the string and must
// not outlive it.
//
//   std::string name = command_text::Text(args.GetNextArg(false));
//   exec.LogEchoFailure(command_text::Ref("Missing '" + name + "'"), exec.ArgumentText());

#include <cstdint>
#include <string>

#include "foundation/base/text/ustring.h"

namespace orv::commands {

namespace command_text {

inline std::string Text(const base::UStringRef<base::UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

inline base::UStringRef<base::UTF8> Ref(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return base::UStringRef<base::UTF8>(p, p + s.size());
}

}  // namespace command_text

}  // namespace orv::commands
