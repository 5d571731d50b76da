#pragma once
// Death tests that write no file: GoogleTest's EXPECT_DEATH and EXPECT_EXIT read the child's
// error output through a capture file they make in /tmp, whatever TMPDIR says. These read it
// through a pipe, and otherwise behave as GoogleTest's do: the statement runs in a child
// process, which must end as the predicate says (ORV_EXPECT_DEATH: by a signal or a non-zero
// status), its error output holding a match of the regular expression (POSIX extended, as
// GoogleTest's on Linux). The death test style is GoogleTest's flag: "threadsafe" starts the
// test program again for this test alone and runs the statement there when the test reaches
// it; otherwise the child is a fork of the test process.
//
//   GTEST_FLAG_SET(death_test_style, "threadsafe");
//   ORV_EXPECT_DEATH(seams::UninstalledCall(seam), "called but not installed");
//   ORV_EXPECT_EXIT(std::exit(3), ::testing::ExitedWithCode(3), "") << "why";

#include <fcntl.h>
#include <poll.h>
#include <regex.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace orv_death_tests {

constexpr char kChildVariable[] = "ORV_DEATH_TEST";
constexpr char kMarkVariable[] = "ORV_DEATH_TEST_FD";

inline std::string Described(int status) {
  if (WIFEXITED(status))
    return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  return "ended with wait status " + std::to_string(status);
}

inline bool Matches(const std::string& pattern, const std::string& text) {
  regex_t compiled;
  if (regcomp(&compiled, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0)
    return false;
  const bool found = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&compiled);
  return found;
}

// Both pipes to their ends, read together: a child that fills one while the other is read
// is never held up.
inline void ReadBoth(int errors, int marks, std::string& errorText, std::string& markText) {
  struct pollfd fds[2] = {{errors, POLLIN, 0}, {marks, POLLIN, 0}};
  std::string* texts[2] = {&errorText, &markText};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, std::size_t(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// The statement's death test of the current test: in the child started for it, runs the
// statement (and never returns); in the test process, starts that child and judges how it
// ended.
inline ::testing::AssertionResult Dies(const std::function<void()>& statement,
                                       const std::function<bool(int)>& predicate,
                                       const std::string& pattern, const char* text) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  static std::map<const ::testing::TestInfo*, int> reached;
  const int index = ++reached[test];
  const std::string self = name + "#" + std::to_string(index);
  const char* child = std::getenv(kChildVariable);
  const char* markFd = std::getenv(kMarkVariable);
  if (child != nullptr && markFd != nullptr) {
    if (self != child)
      return ::testing::AssertionSuccess();  // another death test of this test is the child's
    const int mark = std::atoi(markFd);
    (void)!write(mark, "S", 1);
    statement();
    (void)!write(mark, "R", 1);
    std::fflush(nullptr);
    _exit(1);
  }

  const bool again = GTEST_FLAG_GET(death_test_style) == "threadsafe";
  int errors[2], marks[2];
  if (pipe2(errors, O_CLOEXEC) != 0 || pipe2(marks, O_CLOEXEC) != 0)
    return ::testing::AssertionFailure() << "no pipe for the death test: " << strerror(errno);
  // All that the child needs, made before the fork.
  std::vector<std::string> arguments = {program_invocation_name, "--gtest_filter=" + name};
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "ORV_DEATH_TEST", 14) != 0)
      variables.emplace_back(*e);
  variables.push_back(std::string(kChildVariable) + "=" + self);
  variables.push_back(std::string(kMarkVariable) + "=" + std::to_string(marks[1]));
  std::vector<char*> argv, envp;
  for (std::string& a : arguments)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& v : variables)
    envp.push_back(v.data());
  envp.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(errors[1], STDERR_FILENO);
    const int none = open("/dev/null", O_WRONLY);
    if (none >= 0)
      dup2(none, STDOUT_FILENO);
    if (again) {
      fcntl(marks[1], F_SETFD, 0);
      execve("/proc/self/exe", argv.data(), envp.data());
      _exit(127);
    }
    (void)!write(marks[1], "S", 1);
    statement();
    (void)!write(marks[1], "R", 1);
    std::fflush(nullptr);
    _exit(1);
  }
  close(errors[1]);
  close(marks[1]);
  if (pid < 0) {
    close(errors[0]);
    close(marks[0]);
    return ::testing::AssertionFailure() << "no child for the death test: " << strerror(errno);
  }
  std::string errorText, markText;
  ReadBoth(errors[0], marks[0], errorText, markText);
  close(errors[0]);
  close(marks[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "Death test: " << text << "\n";
  if (markText.find('S') == std::string::npos)
    return failure << "    Result: the child never reached the statement; it " << Described(status)
                   << "\n Error msg:\n"
                   << errorText;
  if (markText.find('R') != std::string::npos)
    return failure << "    Result: failed to die.\n Error msg:\n" << errorText;
  if (!predicate(status))
    return failure << "    Result: died but not with expected exit code: it " << Described(status)
                   << "\nActual msg:\n"
                   << errorText;
  if (!Matches(pattern, errorText))
    return failure << "    Result: died but not with expected error.\n  Expected: " << pattern
                   << "\nActual msg:\n"
                   << errorText;
  return ::testing::AssertionSuccess();
}

// A non-zero status or a signal, as GoogleTest's EXPECT_DEATH asks.
inline bool EndedUnsuccessfully(int status) {
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace orv_death_tests

#define ORV_EXPECT_EXIT(statement, predicate, pattern) \
  EXPECT_TRUE(::orv_death_tests::Dies([&] { statement; }, predicate, pattern, #statement))

#define ORV_EXPECT_DEATH(statement, pattern) \
  ORV_EXPECT_EXIT(statement, ::orv_death_tests::EndedUnsuccessfully, pattern)
