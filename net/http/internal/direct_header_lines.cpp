#include "net/http/internal/direct_header_lines.h"

namespace orv::http {

using namespace orv::base;

DataReceiver& DirectHeaderLines::StartField(std::uint64_t, ConstData name) {
  text_.append(reinterpret_cast<const char*>(name.begin()), name.Length());
  text_ += ": ";
  lastWasCR_ = false;
  return value_;
}

void DirectHeaderLines::EndField(std::uint64_t) {
  text_ += "\r\n";
}

void DirectHeaderLines::Value::Receive(ConstData d) {
  for (unsigned char c : d) {
    if (c == '\n' && owner_.lastWasCR_) {
      owner_.lastWasCR_ = false;  // the LF of a CR LF already folded
      continue;
    }
    owner_.lastWasCR_ = c == '\r';
    if (c == '\r' || c == '\n')
      owner_.text_ += "\r\n\t";
    else
      owner_.text_ += static_cast<char>(c);
  }
}

}  // namespace orv::http
