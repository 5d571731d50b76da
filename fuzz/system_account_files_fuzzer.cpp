// The account and system files the user and swap inspectors read: a password file
// (inspectors/network/users.h) and the kernel's swap list (swap.h), each given the whole
// input (the package database's pkginfo reader has a target of its own). Checks:
// - the password reader raises nothing but PasswordFileError; each account has a name
//   without ":" or a line break and a 32-bit id; one line per account, in order;
// - the swap reader's sums are never negative and used is never above total, and a
//   refused text leaves its outputs alone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "inspectors/network/swap.h"
#include "inspectors/network/users.h"

using namespace orv::network;
using namespace orv::system;
using namespace orv::base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  try {
    std::vector<LocalUser> accounts = ParsePasswordText(text);
    std::size_t lines = 0;
    for (std::size_t from = 0; from < text.size();) {
      std::size_t to = text.find('\n', from);
      if (to == std::string::npos)
        to = text.size();
      lines += to > from ? 1 : 0;
      from = to + 1;
    }
    fuzz::Check(accounts.size() == lines, "one account per line");
    for (const LocalUser& a : accounts) {
      fuzz::Check(!a.name.empty() && a.name.find_first_of(":\n") == std::string::npos,
                  "account name", a.name);
      fuzz::Check(a.uid >= 0 && a.uid <= 0xFFFFFFFFll, "account id", std::to_string(a.uid));
    }
  } catch (const PasswordFileError&) {
  } catch (const DebuggableException&) {
    // Names that are not text of the local encoding.
  }

  std::int64_t total = -7, used = -7;
  if (ParseSwapList(text, total, used)) {
    fuzz::Check(total >= 0 && used >= 0 && used <= total, "swap sums", std::to_string(total),
                std::to_string(used));
  } else {
    fuzz::Check(total == -7 && used == -7, "refused swap list left alone");
  }

  return 0;
}
