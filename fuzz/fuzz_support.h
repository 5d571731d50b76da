#pragma once

// What the fuzz targets share: the cut plans that feed one input in pieces, the texts that
// stand for an outcome (a value or the exception that ended the work), and the failure that
// ends a run.
//
//   CutsFor(data, size, salt)  ascending cut offsets in [0, size], chosen from the input
//                              itself (a hash of its bytes and the salt), so that a saved
//                              crash input always replays with the same pieces; empty
//                              pieces and cuts inside a character happen too
//   EveryByte(size)            the cuts that feed one byte at a time
//   ForEachPiece               calls a function with each piece of a cut plan
//   Outcome(e)                 "!" and the exception's class name and what(), the text by
//                              which two runs that failed are compared
//   ScratchFolder(name, file)  a folder of its own under TMPDIR (or /tmp) for a target
//                              that must write a file, made once; the folder is removed
//                              with the file and whatever else was written beside it (a
//                              database's journal, say) when the run ends
//   AsXmlWrites(text)          the text as the XML writer writes it: each control character
//                              that XML cannot hold turned into U+FFFD
//   Check(ok, what, a, b)      on a false check: prints what, both sides (in hex where
//                              they hold other bytes) and aborts, which libFuzzer records
//                              as a crash together with the input

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/base/errors/debuggable_exception.h"

namespace fuzz {

// Plain text when every byte is printable ASCII, else the bytes in hex.
inline std::string Printable(const std::string& s) {
  bool plain = std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (plain)
    return "\"" + s + "\"";
  static const char kHex[] = "0123456789abcdef";
  std::string out = "hex ";
  for (unsigned char c : s) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The folder's path; name is the folder's prefix, file the one name the target writes there.
inline const std::string& ScratchFolder(const char* name, const char* file) {
  static std::string made;
  static std::string written;
  if (made.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name + ".XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    made = pattern;
    written = made + "/" + file;
    std::atexit([] {
      std::remove(written.c_str());
      ::nftw(
          made.c_str(),
          [](const char* path, const struct stat*, int, struct FTW*) {
            std::remove(path);
            return 0;
          },
          16, FTW_DEPTH | FTW_PHYS);
    });
  }
  return made;
}

[[noreturn]] inline void Fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "\n==== fuzz check failed: %s\n  first:  %s\n  second: %s\n", what,
               Printable(a).c_str(), Printable(b).c_str());
  std::fflush(stderr);
  std::abort();
}

inline void Check(bool ok, const char* what, const std::string& a = {}, const std::string& b = {}) {
  if (!ok)
    Fail(what, a, b);
}

inline void CheckEqual(const std::string& a, const std::string& b, const char* what) {
  if (a != b)
    Fail(what, a, b);
}

// The class and text of an exception, for comparing how two runs failed.
inline std::string Outcome(const std::exception& e) {
  return "!" + orv::base::ClassNameOf(typeid(e)) + ": " + e.what();
}

// The class alone, for failures whose text names the position of the fault.
inline std::string Kind(const std::exception& e) {
  return "!" + orv::base::ClassNameOf(typeid(e));
}

inline std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A hash of the input, for choices that must replay with it.
inline std::uint64_t Hash(const std::uint8_t* data, std::size_t size, std::uint64_t salt = 0) {
  std::uint64_t h = 0xCBF29CE484222325ull ^ salt;
  for (std::size_t i = 0; i < size; ++i)
    h = (h ^ data[i]) * 0x100000001B3ull;
  return Mix(h);
}

// Up to 8 cuts; duplicates (empty pieces) are kept.
inline std::vector<std::size_t> CutsFor(const std::uint8_t* data, std::size_t size,
                                        std::uint64_t salt = 0) {
  std::uint64_t state = Hash(data, size, salt);
  std::size_t count = std::size_t(state % 9);
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < count; ++i) {
    state = Mix(state);
    cuts.push_back(std::size_t(state % (size + 1)));
  }
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

inline std::vector<std::size_t> EveryByte(std::size_t size) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < size; ++i)
    cuts.push_back(i);
  return cuts;
}

// f(begin, end) for each piece, in order; there is always at least one piece.
template <class F>
void ForEachPiece(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts,
                  F&& f) {
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    std::size_t to = i < cuts.size() ? std::min(cuts[i], size) : size;
    f(data + from, data + to);
    from = to;
  }
}

inline std::string AsXmlWrites(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0x7F)
      out += "\xEF\xBF\xBD";
    else
      out += char(c);
  }
  return out;
}

inline std::string Bytes(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// One file in a folder of its own under $TMPDIR (or /tmp), for targets whose parser reads a
// file: the target rewrites it for every input; the folder is removed at exit.
inline const std::string& ScratchFile(const char* target) {
  static std::string folder;
  static std::string file;
  if (file.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + target + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
      std::abort();
    folder = name.data();
    file = folder + "/input";
    std::atexit([] {
      unlink(file.c_str());
      rmdir(folder.c_str());
    });
  }
  return file;
}

}  // namespace fuzz
