/*
 * Holds a cipher-list text that is replaced or copied out whole under a reader-writer lock, with
 * one shared instance for the process.
 */
#include "net/http/tls_cipher_list.h"

namespace orv::http {

TLSCipherList& TLSCipherList::The() {
  static TLSCipherList* list = new TLSCipherList();  // lives until exit: any thread may ask
  return *list;
}

void TLSCipherList::SetCipherList(std::string_view text) {
  std::string next = text.empty() ? std::string(cDefaultCiphersCString) : std::string(text);
  // Taken after the new text is built; the old one, swapped into next, is freed after release.
  base::CheckedExclusiveHold hold(lock_);
  list_.swap(next);
}

std::string TLSCipherList::GetCipherList() const {
  base::CheckedSharedHold hold(lock_);
  return list_;
}

}  // namespace orv::http
