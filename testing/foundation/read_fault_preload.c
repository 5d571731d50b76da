// A library the world tests preload into a real program (LD_PRELOAD) so that the reads of one
// file fail, as a disk that went bad under a file does, while every other read goes on.
//
// ORV_READ_FAULT_CONTROL names a control file the test writes (by rename, whole) at any
// time; its one line "NTH ERRNO SUFFIX" arms the fault: of the passes over a file whose path
// ends with SUFFIX, counted from the line's writing, the NTH and every later one fail each
// read with ERRNO. A pass begins with a read at the file's offset 0. A missing or empty
// control file arms nothing. The control file's "<control>.passes" gets one line per pass
// begun ("pass N" or "pass N failed"), so the test can tell the fault was met.
//
// The reads are read, pread and pread64, whatever calls them (the program's own code and
// the C++ library's streams alike); only regular files are looked at. The control file is
// looked at again at most every 10 ms. A program built with a sanitizer takes its runtime
// first in LD_PRELOAD, this library after it.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*ReadCall)(int, void*, size_t);
typedef ssize_t (*PreadCall)(int, void*, size_t, off_t);

static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
static ReadCall gRead;
static PreadCall gPread;
static PreadCall gPread64;

static struct {
  struct timespec checked;  // when the control file was last looked at
  struct stat seen;         // the control file as last read (st_ino 0: none)
  int nth, error;
  char suffix[PATH_MAX];  // empty: nothing armed
  int passes;
} gRule;

static void Resolve(void) {
  if (gRead == NULL) {
    gPread = (PreadCall)dlsym(RTLD_NEXT, "pread");
    gPread64 = (PreadCall)dlsym(RTLD_NEXT, "pread64");
    gRead = (ReadCall)dlsym(RTLD_NEXT, "read");
  }
}

// Under the lock: reads the control file again when it changed.
static void Reload(void) {
  const char* control = getenv("ORV_READ_FAULT_CONTROL");
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long since =
      (now.tv_sec - gRule.checked.tv_sec) * 1000000000LL + (now.tv_nsec - gRule.checked.tv_nsec);
  if (control == NULL || (gRule.checked.tv_sec != 0 && since < 10000000LL))
    return;
  gRule.checked = now;
  struct stat st;
  if (stat(control, &st) != 0) {
    memset(&gRule.seen, 0, sizeof gRule.seen);
    gRule.suffix[0] = 0;
    return;
  }
  if (st.st_ino == gRule.seen.st_ino && st.st_mtim.tv_sec == gRule.seen.st_mtim.tv_sec &&
      st.st_mtim.tv_nsec == gRule.seen.st_mtim.tv_nsec && st.st_size == gRule.seen.st_size)
    return;
  gRule.seen = st;
  gRule.suffix[0] = 0;
  gRule.passes = 0;
  char text[PATH_MAX + 64];
  const int fd = open(control, O_RDONLY | O_CLOEXEC);
  if (fd == -1)
    return;
  const ssize_t n = gRead(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0)
    return;
  text[n] = 0;
  int nth = 0, error = 0, at = 0;
  if (sscanf(text, "%d %d %n", &nth, &error, &at) < 2 || at == 0)
    return;
  size_t length = strcspn(text + at, "\r\n");
  if (length == 0 || length >= sizeof gRule.suffix)
    return;
  memcpy(gRule.suffix, text + at, length);
  gRule.suffix[length] = 0;
  gRule.nth = nth;
  gRule.error = error;
}

static void NotePass(int failed) {
  const char* control = getenv("ORV_READ_FAULT_CONTROL");
  char path[PATH_MAX + 16];
  snprintf(path, sizeof path, "%s.passes", control);
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd == -1)
    return;
  char line[64];
  const int n = snprintf(line, sizeof line, "pass %d%s\n", gRule.passes, failed ? " failed" : "");
  if (write(fd, line, (size_t)n) != n) {
    // A line lost tells the test less; the read it counts goes on as it would.
  }
  close(fd);
}

// Whether this read of fd at offset (-1: the descriptor's own) is to fail; its errno then.
static int Fails(int fd, off_t offset, int* error) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  int fails = 0;
  pthread_mutex_lock(&gLock);
  Reload();
  if (gRule.suffix[0] != 0) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    const size_t want = strlen(gRule.suffix);
    if (n > 0 && (size_t)n >= want && memcmp(path + n - want, gRule.suffix, want) == 0) {
      if (offset < 0)
        offset = lseek(fd, 0, SEEK_CUR);
      const int begins = offset == 0;
      if (begins)
        ++gRule.passes;
      fails = gRule.passes >= gRule.nth;
      if (begins)
        NotePass(fails);
      *error = gRule.error;
    }
  }
  pthread_mutex_unlock(&gLock);
  return fails;
}

// Whether the read is to fail: errno is set then.
static int Refused(int fd, off_t offset) {
  int error = 0;
  if (!Fails(fd, offset, &error))
    return 0;
  errno = error;
  return 1;
}

ssize_t read(int fd, void* buffer, size_t size) {
  Resolve();
  return Refused(fd, -1) ? -1 : gRead(fd, buffer, size);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t at) {
  Resolve();
  return Refused(fd, at) ? -1 : gPread(fd, buffer, size, at);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t at) {
  Resolve();
  return Refused(fd, at) ? -1 : gPread64(fd, buffer, size, at);
}
