// A library the tests preload into a real program (LD_PRELOAD) so that the reads or writes
// of one file fail as a failing or full disk makes them fail, while every other file works
// (test code only). It holds three rules; each is off unless its variables are set, and
// they can be used together.
//
// Reads that fail once armed, by a control file the test writes while the program runs:
//   ORV_READ_FAULT_CONTROL  a control file the test writes (by rename, whole) at any time;
//                           its one line "NTH ERRNO SUFFIX" arms the fault: of the passes
//                           over a file whose path ends with SUFFIX, counted from the line's
//                           writing, the NTH and every later one fail each read with ERRNO.
//                           A pass begins with a read at the file's offset 0. A missing or
//                           empty control file arms nothing. "<control>.passes" gets one line
//                           per pass begun ("pass N" or "pass N failed"), so the test can
//                           tell the fault was met. Only regular files are looked at; the
//                           control file is looked at again at most every 10 ms.
//
// Reads of one file that fail from a set byte on, set once by the environment at the start:
//   ORV_READ_FAULT_PATH     the file, recognised by its device and inode whatever name the
//                           program opens it by (a named pipe too, whose bytes are counted
//                           per descriptor)
//   ORV_READ_FAULT_AT       reads that start at this byte or later fail (default 0: every read)
//   ORV_READ_FAULT_PIECE    no read gives more than this many bytes (default: as asked), and
//                           none reaches past ORV_READ_FAULT_AT, so the bytes before it all
//                           arrive and the read after them fails, as a disk that loses a block
//   ORV_READ_FAULT_ERRNO    the error of a failed read (default EIO)
//
// Writes of some files that fail while a switch file exists:
//   ORV_WRITE_FAULT_PATH    the text a file's path holds for its calls to fail, such as
//                           "ActionHistory.db" (its journal's path holds it too)
//   ORV_WRITE_FAULT_SWITCH  the fault is on while a file of this path exists: the test
//                           creates and removes it while the program runs
//   ORV_WRITE_FAULT_CALLS   which calls fail: "all" (the default: write, pwrite, writev and
//                           their 64-bit forms, fsync, fdatasync and ftruncate), "sync" (only
//                           fsync and fdatasync, as a disk that takes writes and cannot make
//                           them durable), or "immutable" (as a file marked immutable: opens
//                           for writing, writes and truncates of a file whose path ends with
//                           the text, not its journal's; its syncs go through)
//   ORV_WRITE_FAULT_ERRNO   the error the failing calls give (a number; ENOSPC without it)
//   ORV_WRITE_FAULT_LOG     when set, a file to which each failed call appends one line
//
// The reads are read, pread and pread64, whatever calls them (the program's own code and the
// C++ library's streams alike; the C library's stdio reads are its own and are not seen).
// Built without the sanitizers: a sanitized program brings its runtime, which then comes
// first in LD_PRELOAD, or ASAN_OPTIONS=verify_asan_link_order=0 lets this library come first.
//
//   LD_PRELOAD=<this library> ORV_WRITE_FAULT_PATH=ActionHistory.db
//   ORV_WRITE_FAULT_SWITCH=<folder>/history-full ORV_WRITE_FAULT_ERRNO=28

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*ReadCall)(int, void*, size_t);
typedef ssize_t (*PreadCall)(int, void*, size_t, off_t);
typedef int (*OpenCall)(const char*, int, ...);
typedef int (*OpenAtCall)(int, const char*, int, ...);

static ReadCall gRead;
static PreadCall gPread;
static PreadCall gPread64;
static OpenCall gOpen;

// The C library's functions; also called from the wrappers, for calls made before this
// library's constructor ran.
static void Resolve(void) {
  if (gRead != NULL)
    return;
  gPread = (PreadCall)dlsym(RTLD_NEXT, "pread");
  gPread64 = (PreadCall)dlsym(RTLD_NEXT, "pread64");
  gOpen = (OpenCall)dlsym(RTLD_NEXT, "open");
  gRead = (ReadCall)dlsym(RTLD_NEXT, "read");
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

// The path a descriptor names, into path (PATH_MAX bytes); its length, or -1.
static ssize_t PathOf(int fd, char* path) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, PATH_MAX - 1);
  if (n > 0)
    path[n] = 0;
  return n;
}

static int EndsWith(const char* text, size_t length, const char* end) {
  const size_t want = strlen(end);
  return length >= want && memcmp(text + length - want, end, want) == 0;
}

// ---- Reads armed by the control file.

static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;

static struct {
  struct timespec checked;  // when the control file was last looked at
  struct stat seen;         // the control file as last read (st_ino 0: none)
  int nth, error;
  char suffix[PATH_MAX];  // empty: nothing armed
  int passes;
} gArmed;

// Under the lock: reads the control file again when it changed.
static void Reload(void) {
  const char* control = getenv("ORV_READ_FAULT_CONTROL");
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long since =
      (now.tv_sec - gArmed.checked.tv_sec) * 1000000000LL + (now.tv_nsec - gArmed.checked.tv_nsec);
  if (control == NULL || (gArmed.checked.tv_sec != 0 && since < 10000000LL))
    return;
  gArmed.checked = now;
  struct stat st;
  if (stat(control, &st) != 0) {
    memset(&gArmed.seen, 0, sizeof gArmed.seen);
    gArmed.suffix[0] = 0;
    return;
  }
  if (st.st_ino == gArmed.seen.st_ino && st.st_mtim.tv_sec == gArmed.seen.st_mtim.tv_sec &&
      st.st_mtim.tv_nsec == gArmed.seen.st_mtim.tv_nsec && st.st_size == gArmed.seen.st_size)
    return;
  gArmed.seen = st;
  gArmed.suffix[0] = 0;
  gArmed.passes = 0;
  char text[PATH_MAX + 64];
  const int fd = gOpen(control, O_RDONLY | O_CLOEXEC);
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
  if (length == 0 || length >= sizeof gArmed.suffix)
    return;
  memcpy(gArmed.suffix, text + at, length);
  gArmed.suffix[length] = 0;
  gArmed.nth = nth;
  gArmed.error = error;
}

static void NotePass(int failed) {
  const char* control = getenv("ORV_READ_FAULT_CONTROL");
  char path[PATH_MAX + 16];
  snprintf(path, sizeof path, "%s.passes", control);
  const int fd = gOpen(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd == -1)
    return;
  char line[64];
  const int n = snprintf(line, sizeof line, "pass %d%s\n", gArmed.passes, failed ? " failed" : "");
  if (NEXT(write)(fd, line, (size_t)n) != n) {
    // A line lost tells the test less; the read it counts goes on as it would.
  }
  close(fd);
}

// Whether the armed rule fails this read of fd at offset (-1: the descriptor's own); errno
// is set then.
static int ArmedRefuses(int fd, off_t offset) {
  if (getenv("ORV_READ_FAULT_CONTROL") == NULL)
    return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  int fails = 0, error = 0;
  pthread_mutex_lock(&gLock);
  Reload();
  if (gArmed.suffix[0] != 0) {
    char path[PATH_MAX];
    const ssize_t n = PathOf(fd, path);
    if (n > 0 && EndsWith(path, (size_t)n, gArmed.suffix)) {
      if (offset < 0)
        offset = lseek(fd, 0, SEEK_CUR);
      const int begins = offset == 0;
      if (begins)
        ++gArmed.passes;
      fails = gArmed.passes >= gArmed.nth;
      if (begins)
        NotePass(fails);
      error = gArmed.error;
    }
  }
  pthread_mutex_unlock(&gLock);
  if (fails)
    errno = error;
  return fails;
}

// ---- Reads of one file that fail from a set byte on.

static int gFromByte;
static dev_t gFromByteDevice;
static ino_t gFromByteInode;
static unsigned long long gFromByteAt;
static unsigned long long gPiece;
static int gFromByteError = EIO;

static unsigned long long Number(const char* name, unsigned long long otherwise) {
  const char* text = getenv(name);
  return text != NULL && *text != '\0' ? strtoull(text, NULL, 10) : otherwise;
}

__attribute__((constructor)) static void Begin(void) {
  Resolve();
  const char* path = getenv("ORV_READ_FAULT_PATH");
  struct stat status;
  if (path == NULL || stat(path, &status) != 0)
    return;
  gFromByteDevice = status.st_dev;
  gFromByteInode = status.st_ino;
  gFromByteAt = Number("ORV_READ_FAULT_AT", 0);
  gPiece = Number("ORV_READ_FAULT_PIECE", 0);
  gFromByteError = (int)Number("ORV_READ_FAULT_ERRNO", EIO);
  gFromByte = 1;
}

static int IsFromByteFile(int fd) {
  struct stat status;
  return gFromByte && fstat(fd, &status) == 0 && status.st_dev == gFromByteDevice &&
         status.st_ino == gFromByteInode;
}

// How many of size bytes a read at offset may give; -1 when it fails.
static ssize_t Allowed(unsigned long long offset, size_t size) {
  if (offset >= gFromByteAt) {
    errno = gFromByteError;
    return -1;
  }
  unsigned long long most = gFromByteAt - offset;
  if (gPiece != 0 && gPiece < most)
    most = gPiece;
  return (ssize_t)(size < most ? size : most);
}

// The bytes read so far from each descriptor of the file that cannot seek (a named pipe).
#define kStreams 1024
static unsigned long long gStreamed[kStreams];

ssize_t read(int fd, void* buffer, size_t size) {
  Resolve();
  if (ArmedRefuses(fd, -1))
    return -1;
  if (!IsFromByteFile(fd))
    return gRead(fd, buffer, size);
  const off_t at = lseek(fd, 0, SEEK_CUR);
  const int counted = at < 0 && fd >= 0 && fd < kStreams;
  const unsigned long long offset = at >= 0 ? (unsigned long long)at : counted ? gStreamed[fd] : 0;
  const ssize_t allowed = Allowed(offset, size);
  if (allowed < 0)
    return -1;
  const ssize_t got = gRead(fd, buffer, (size_t)allowed);
  if (counted && got > 0)
    gStreamed[fd] += (unsigned long long)got;
  return got;
}

static ssize_t FaultyPread(PreadCall real, int fd, void* buffer, size_t size, off_t at) {
  if (ArmedRefuses(fd, at))
    return -1;
  if (!IsFromByteFile(fd))
    return real(fd, buffer, size, at);
  const ssize_t allowed = Allowed(at < 0 ? 0 : (unsigned long long)at, size);
  return allowed < 0 ? -1 : real(fd, buffer, (size_t)allowed, at);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t at) {
  Resolve();
  return FaultyPread(gPread, fd, buffer, size, at);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t at) {
  Resolve();
  return FaultyPread(gPread64, fd, buffer, size, at);
}

// ---- Writes that fail while the switch file exists.

enum Call { kWrite, kSync, kTruncate, kOpen };

// Whether the rule is on now and fails a call of this kind; errno is left as it was.
static int WriteRuleFails(enum Call call, int* immutable) {
  const char* part = getenv("ORV_WRITE_FAULT_PATH");
  const char* on = getenv("ORV_WRITE_FAULT_SWITCH");
  if (part == NULL || on == NULL || part[0] == 0 || on[0] == 0)
    return 0;
  const char* calls = getenv("ORV_WRITE_FAULT_CALLS");
  *immutable = calls != NULL && strcmp(calls, "immutable") == 0;
  if (calls != NULL && strcmp(calls, "sync") == 0 && call != kSync)
    return 0;
  if (*immutable && call == kSync)
    return 0;
  if (!*immutable && call == kOpen)
    return 0;
  const int saved = errno;
  const int switched = access(on, F_OK) == 0;
  errno = saved;
  return switched;
}

static int PathFaulted(const char* path, size_t length, int immutable) {
  const char* part = getenv("ORV_WRITE_FAULT_PATH");
  return immutable ? EndsWith(path, length, part) : strstr(path, part) != NULL;
}

// Whether a call of this kind on the descriptor fails now; errno is left as it was.
static int Faulted(int fd, enum Call call) {
  int immutable = 0;
  if (!WriteRuleFails(call, &immutable))
    return 0;
  const int saved = errno;
  char path[PATH_MAX];
  const ssize_t n = PathOf(fd, path);
  errno = saved;
  return n > 0 && PathFaulted(path, (size_t)n, immutable);
}

// Fails the call: notes it in the log when one is named, and sets errno.
static int Fail(const char* call) {
  const char* log = getenv("ORV_WRITE_FAULT_LOG");
  if (log != NULL && log[0] != 0) {
    Resolve();
    const int fd = gOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      char line[64];
      const int n = snprintf(line, sizeof line, "%s\n", call);
      if (n > 0)
        (void)NEXT(write)(fd, line, (size_t)n);
      close(fd);
    }
  }
  const char* code = getenv("ORV_WRITE_FAULT_ERRNO");
  errno = code != NULL && code[0] != 0 ? atoi(code) : ENOSPC;
  return -1;
}

ssize_t write(int fd, const void* buffer, size_t size) {
  if (Faulted(fd, kWrite))
    return Fail("write");
  return NEXT(write)(fd, buffer, size);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  if (Faulted(fd, kWrite))
    return Fail("pwrite");
  return NEXT(pwrite)(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  if (Faulted(fd, kWrite))
    return Fail("pwrite64");
  return NEXT(pwrite64)(fd, buffer, size, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  if (Faulted(fd, kWrite))
    return Fail("writev");
  return NEXT(writev)(fd, parts, count);
}

int fsync(int fd) {
  if (Faulted(fd, kSync))
    return Fail("fsync");
  return NEXT(fsync)(fd);
}

int fdatasync(int fd) {
  if (Faulted(fd, kSync))
    return Fail("fdatasync");
  return NEXT(fdatasync)(fd);
}

int ftruncate(int fd, off_t length) {
  if (Faulted(fd, kTruncate))
    return Fail("ftruncate");
  return NEXT(ftruncate)(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  if (Faulted(fd, kTruncate))
    return Fail("ftruncate64");
  return NEXT(ftruncate64)(fd, length);
}

// Whether an open of path with flags fails now (only a file marked immutable refuses them).
static int OpenFaulted(const char* path, int flags) {
  int immutable = 0;
  if ((flags & (O_WRONLY | O_RDWR | O_TRUNC)) == 0 || path == NULL ||
      !WriteRuleFails(kOpen, &immutable))
    return 0;
  return PathFaulted(path, strlen(path), immutable);
}

// The mode argument, present when the flags create a file.
#define MODE_OF(flags, last)                    \
  mode_t mode = 0;                              \
  if (((flags) & (O_CREAT | O_TMPFILE)) != 0) { \
    va_list rest;                               \
    va_start(rest, last);                       \
    mode = (mode_t)va_arg(rest, int);           \
    va_end(rest);                               \
  }

int open(const char* path, int flags, ...) {
  MODE_OF(flags, flags);
  Resolve();
  if (OpenFaulted(path, flags))
    return Fail("open");
  return gOpen(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  MODE_OF(flags, flags);
  if (OpenFaulted(path, flags))
    return Fail("open64");
  return ((OpenCall)dlsym(RTLD_NEXT, "open64"))(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  MODE_OF(flags, flags);
  if (OpenFaulted(path, flags))
    return Fail("openat");
  return ((OpenAtCall)dlsym(RTLD_NEXT, "openat"))(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  MODE_OF(flags, flags);
  if (OpenFaulted(path, flags))
    return Fail("openat64");
  return ((OpenAtCall)dlsym(RTLD_NEXT, "openat64"))(folder, path, flags, mode);
}
