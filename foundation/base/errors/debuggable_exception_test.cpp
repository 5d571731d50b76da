#include "foundation/base/errors/debuggable_exception.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace orv::base;

class FormatError : public DebuggableException {};

struct CmdLineArgReader {
  class ReadError : public DebuggableException {};
};

template <class T>
class CaughtExceptionOfType : public DebuggableException {};
class Http_err_SSL : public DebuggableException {};

namespace SQLite {
class BusyError : public DebuggableException {};
}  // namespace SQLite

namespace orv::sample {

class LibraryError : public DebuggableException {};
namespace sample_internal {
class InnerError : public DebuggableException {};
}  // namespace sample_internal
template <class T, class U>
class Pair : public DebuggableException {};
namespace {
class HiddenError : public DebuggableException {};
}  // namespace
// What what() gives for an exception of the hidden class.
const char* HiddenName() {
  return HiddenError().what();
}
}  // namespace orv::sample

namespace {

std::string U(UStringRef<UTF8> text) {
  return std::string(text.begin(), text.end());
}

TEST(DebuggableException, TextIsTheClassNameAsWrittenInTheSource) {
  struct Case {
    const DebuggableException& e;
    const char* name;
  };
  const FormatError format;
  const CmdLineArgReader::ReadError nested;
  const CaughtExceptionOfType<Http_err_SSL> templated;
  const SQLite::BusyError qualified;
  const DebuggableException root;
  for (const Case& c : {Case{format, "FormatError"}, Case{nested, "CmdLineArgReader::ReadError"},
                        Case{templated, "CaughtExceptionOfType<Http_err_SSL>"},
                        Case{qualified, "SQLite::BusyError"}, Case{root, "DebuggableException"}}) {
    EXPECT_STREQ(c.e.what(), c.name);
    EXPECT_EQ(U(c.e.uwhat()), c.name);
  }
}

TEST(DebuggableException, TheLibraryNamespaceIsNoPartOfTheName) {
  struct Case {
    const DebuggableException& e;
    const char* name;
  };
  const orv::sample::LibraryError library;
  const orv::sample::sample_internal::InnerError inner;
  const orv::sample::Pair<orv::sample::LibraryError, SQLite::BusyError> pair;
  const CaughtExceptionOfType<orv::sample::sample_internal::InnerError> wrapped;
  for (const Case& c : {Case{library, "LibraryError"}, Case{inner, "sample_internal::InnerError"},
                        Case{pair, "Pair<LibraryError, SQLite::BusyError>"},
                        Case{wrapped, "CaughtExceptionOfType<sample_internal::InnerError>"}}) {
    EXPECT_STREQ(c.e.what(), c.name);
    EXPECT_EQ(U(c.e.uwhat()), c.name);
  }
  EXPECT_STREQ(orv::sample::HiddenName(), "(anonymous namespace)::HiddenError");
}

TEST(DebuggableException, NameComesFromTheDynamicClassThroughABaseReference) {
  try {
    throw CmdLineArgReader::ReadError();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CmdLineArgReader::ReadError");
  }
}

TEST(DebuggableException, CopyAnswersTheSameTexts) {
  FormatError original;
  FormatError copy = original;
  EXPECT_STREQ(copy.what(), original.what());
  EXPECT_EQ(U(copy.uwhat()), U(original.uwhat()));
}

TEST(DebuggableException, TextsOutliveTheException) {
  const char* text = nullptr;
  {
    FormatError e;
    text = e.what();
  }
  EXPECT_STREQ(text, "FormatError");
}

TEST(DebuggableException, NamingIsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<const char*> seen(16);
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&seen, i] {
      for (int round = 0; round < 200; ++round)
        seen[i] = CmdLineArgReader::ReadError().what();
    });
  }
  for (auto& t : threads)
    t.join();
  for (const char* s : seen)
    EXPECT_EQ(s, seen[0]);  // one stored name for all
}

}  // namespace
