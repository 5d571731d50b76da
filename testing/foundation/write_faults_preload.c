// A library a world test preloads into the real agent (LD_PRELOAD) so that the writes of
// some of its files fail as a full or failing disk makes them fail, while its other files
// work (test code only).
//
//   ORV_WRITE_FAULT_PATH    the text a file's path holds for its writes to fail, such as
//                           "ActionHistory.db" (its journal's path holds it too)
//   ORV_WRITE_FAULT_SWITCH  the fault is on while a file of this path exists: the test
//                           creates and removes it while the agent runs
//   ORV_WRITE_FAULT_ERRNO   the error the failing calls give (a number; ENOSPC without it)
//   ORV_WRITE_FAULT_LOG     when set, a file to which each failed call appends one line
//
// The calls that fail are write, pwrite, writev and their 64-bit forms, fsync, fdatasync and
// ftruncate, on a descriptor whose file's path holds the text. Without the first two
// variables every call goes through.
//
// Example (a test's environment for the agent):
//   LD_PRELOAD=<this library> ORV_WRITE_FAULT_PATH=ActionHistory.db
//   ORV_WRITE_FAULT_SWITCH=<folder>/history-full ORV_WRITE_FAULT_ERRNO=28

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

// Whether calls on the descriptor fail now; errno is left as it was.
static int Faulted(int fd) {
  const char* part = getenv("ORV_WRITE_FAULT_PATH");
  const char* on = getenv("ORV_WRITE_FAULT_SWITCH");
  if (part == NULL || on == NULL || part[0] == 0 || on[0] == 0)
    return 0;
  const int saved = errno;
  int faulted = 0;
  if (access(on, F_OK) == 0) {
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n > 0) {
      path[n] = 0;
      faulted = strstr(path, part) != NULL;
    }
  }
  errno = saved;
  return faulted;
}

// Fails the call: notes it in the log when one is named, and sets errno.
static int Fail(const char* call) {
  const char* log = getenv("ORV_WRITE_FAULT_LOG");
  if (log != NULL && log[0] != 0) {
    int (*real_open)(const char*, int, ...) = dlsym(RTLD_NEXT, "open");
    ssize_t (*real_write)(int, const void*, size_t) = dlsym(RTLD_NEXT, "write");
    int (*real_close)(int) = dlsym(RTLD_NEXT, "close");
    const int fd = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      char line[64];
      const int n = snprintf(line, sizeof line, "%s\n", call);
      if (n > 0)
        (void)real_write(fd, line, (size_t)n);
      real_close(fd);
    }
  }
  const char* code = getenv("ORV_WRITE_FAULT_ERRNO");
  errno = code != NULL && code[0] != 0 ? atoi(code) : ENOSPC;
  return -1;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void* buffer, size_t size) {
  if (Faulted(fd))
    return Fail("write");
  return NEXT(write)(fd, buffer, size);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  if (Faulted(fd))
    return Fail("pwrite");
  return NEXT(pwrite)(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  if (Faulted(fd))
    return Fail("pwrite64");
  return NEXT(pwrite64)(fd, buffer, size, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  if (Faulted(fd))
    return Fail("writev");
  return NEXT(writev)(fd, parts, count);
}

int fsync(int fd) {
  if (Faulted(fd))
    return Fail("fsync");
  return NEXT(fsync)(fd);
}

int fdatasync(int fd) {
  if (Faulted(fd))
    return Fail("fdatasync");
  return NEXT(fdatasync)(fd);
}

int ftruncate(int fd, off_t length) {
  if (Faulted(fd))
    return Fail("ftruncate");
  return NEXT(ftruncate)(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  if (Faulted(fd))
    return Fail("ftruncate64");
  return NEXT(ftruncate64)(fd, length);
}
