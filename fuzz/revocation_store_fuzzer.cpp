// The revocation store's file as it may be found on disk (damaged, truncated, written by
// anyone): reading it either fails, leaving the store empty, or gives a store whose
// questions run and whose encoding reads back to itself. Even first bytes edit a
// well-formed store encoding (fuzz/signed_content_templates.h); odd ones give the rest of the
// input as the file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/signed_content_templates.h"
#include "trust/signatures/revocation_store.h"

using namespace orv::signatures;
using namespace orv::base;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fuzz::Templates();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const fuzz::SignedContentTemplates& t = fuzz::Templates();
  std::string file = data[0] % 2 == 0
                         ? fuzz::Edited(t.store, data + 1, size - 1)
                         : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  X509RevocationStore store;
  try {
    store.Read(ConstBuffer(ConstData(file.data(), file.size())));
  } catch (const DebuggableException&) {
    fuzz::Check(store.IsEmpty(), "a failed read leaves the store empty");
    fuzz::CheckEqual(store.Write(), std::string("\xA1\x00", 2), "an empty store's encoding");
    return 0;
  }
  (void)store.IsRevoked(t.certificate, t.certificate);
  (void)store.GetBestCRL(t.certificate);
  std::string written = store.Write();
  fuzz::Check(written.size() == store.WrittenSizeBound(), "the bound is the encoding's size");
  X509RevocationStore back;
  back.Read(ConstBuffer(ConstData(written.data(), written.size())));
  fuzz::Check(back.Count() == store.Count(), "the lists read back");
  fuzz::CheckEqual(back.Write(), written, "the encoding is a fixed point");
  return 0;
}
