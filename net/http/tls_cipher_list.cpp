#include "net/http/tls_cipher_list.h"

#include <mutex>

namespace orv::http {

TLSCipherList& TLSCipherList::The() {
  static TLSCipherList* list = new TLSCipherList();  // lives until exit: any thread may ask
  return *list;
}

void TLSCipherList::SetCipherList(std::string_view text) {
  std::string next = text.empty() ? std::string(cDefaultCiphersCString) : std::string(text);
  std::unique_lock<std::shared_mutex> hold(lock_);
  list_.swap(next);
}

std::string TLSCipherList::GetCipherList() const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  return list_;
}

}  // namespace orv::http
