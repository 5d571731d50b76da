// The account and system files the user and swap inspectors read: a password file
// (inspectors/network/users.h) and the kernel's swap list (swap.h), each given the whole
// input (the package database's pkginfo reader has a target of its own). Checks:
// - the password reader raises nothing but EtcPasswdParseError and the numeral errors; each
//   account's texts hold no ":" and no line break, its ids are of 32 bits; at most one
//   account a line;
// - the swap reader's sums are never negative and used is never above total, and a
//   refused text leaves its outputs alone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/local8bit.h"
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
    // A line of 2048 bytes or more is read in pieces: one account at most a piece.
    std::size_t pieces = 0;
    for (std::size_t from = 0; from < text.size();) {
      std::size_t to = text.find('\n', from);
      if (to == std::string::npos)
        to = text.size() - 1;
      pieces += (to - from) / 2047 + 1;
      from = to + 1;
    }
    fuzz::Check(accounts.size() <= pieces, "at most one account a piece");
    for (const LocalUser& a : accounts) {
      for (const std::string* t : {&a.name, &a.comment, &a.homeDirectory, &a.shell})
        fuzz::Check(t->find_first_of(":\n") == std::string::npos, "account text", *t);
      fuzz::Check(a.uid >= 0 && a.uid <= 0xFFFFFFFFll, "account id", std::to_string(a.uid));
      fuzz::Check(a.gid >= 0 && a.gid <= 0xFFFFFFFFll, "group id", std::to_string(a.gid));
    }
  } catch (const EtcPasswdParseError&) {
  } catch (const NotANumeral&) {
  } catch (const NumeralTooLarge&) {
  } catch (const orv::base::UnixPlatform::MultiByteToWideConvertError&) {
    // Texts that are not text of the local encoding.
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
