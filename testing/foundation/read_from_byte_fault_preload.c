/* Reads of one file that fail from a set byte on, for the real programs (test code only).
   Set once by the environment at the start; read_fault_preload.c beside it is armed and
   disarmed by a control file while the program runs.

   Loaded with LD_PRELOAD into a program that calls read, pread or pread64 itself (the C
   library's stdio reads are its own and are not seen here). The file is named by its path in
   ORV_READ_FAULT_PATH and recognised by its device and inode, whatever name the program opens
   it by (a named pipe too, whose bytes are counted per descriptor); every other descriptor
   reads as usual. Of that file:
     ORV_READ_FAULT_AT     reads that start at this byte or later fail (default 0: every read)
     ORV_READ_FAULT_PIECE  no read gives more than this many bytes (default: as asked), and
                           none reaches past ORV_READ_FAULT_AT, so the bytes before it all
                           arrive and the read after them fails, as a disk that loses a block
     ORV_READ_FAULT_ERRNO  the error of a failed read (default EIO)
   In a program built with the address sanitizer, ASAN_OPTIONS=verify_asan_link_order=0 lets
   this library come before the sanitizer's.

     LD_PRELOAD=.../libvantel_read_faults.so ORV_READ_FAULT_PATH=q ORV_READ_FAULT_AT=5000 \
       ORV_READ_FAULT_PIECE=1001 vantel q
*/

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*ReadFunction)(int, void*, size_t);
typedef ssize_t (*PreadFunction)(int, void*, size_t, off_t);

static ReadFunction realRead;
static PreadFunction realPread;
static PreadFunction realPread64;
static int active;
static dev_t faultDevice;
static ino_t faultInode;
static unsigned long long faultAt;
static unsigned long long piece;
static int faultError = EIO;

static unsigned long long Number(const char* name, unsigned long long otherwise) {
  const char* text = getenv(name);
  return text != NULL && *text != '\0' ? strtoull(text, NULL, 10) : otherwise;
}

/* The C library's functions; also called from the wrappers, for reads made before this
   library's constructor ran. */
static void Resolve(void) {
  if (realRead != NULL)
    return;
  realRead = (ReadFunction)dlsym(RTLD_NEXT, "read");
  realPread = (PreadFunction)dlsym(RTLD_NEXT, "pread");
  realPread64 = (PreadFunction)dlsym(RTLD_NEXT, "pread64");
}

__attribute__((constructor)) static void Begin(void) {
  Resolve();
  const char* path = getenv("ORV_READ_FAULT_PATH");
  struct stat status;
  if (path == NULL || stat(path, &status) != 0)
    return;
  faultDevice = status.st_dev;
  faultInode = status.st_ino;
  faultAt = Number("ORV_READ_FAULT_AT", 0);
  piece = Number("ORV_READ_FAULT_PIECE", 0);
  faultError = (int)Number("ORV_READ_FAULT_ERRNO", EIO);
  active = 1;
}

static int IsTheFile(int fd) {
  struct stat status;
  return active && fstat(fd, &status) == 0 && status.st_dev == faultDevice &&
         status.st_ino == faultInode;
}

/* How many of size bytes a read at offset may give; -1 when it fails. */
static ssize_t Allowed(unsigned long long offset, size_t size) {
  if (offset >= faultAt) {
    errno = faultError;
    return -1;
  }
  unsigned long long most = faultAt - offset;
  if (piece != 0 && piece < most)
    most = piece;
  return (ssize_t)(size < most ? size : most);
}

/* The bytes read so far from each descriptor of the file that cannot seek (a named pipe). */
#define kStreams 1024
static unsigned long long streamed[kStreams];

ssize_t read(int fd, void* buffer, size_t size) {
  Resolve();
  if (!IsTheFile(fd))
    return realRead(fd, buffer, size);
  off_t at = lseek(fd, 0, SEEK_CUR);
  int counted = at < 0 && fd >= 0 && fd < kStreams;
  unsigned long long offset = at >= 0 ? (unsigned long long)at : counted ? streamed[fd] : 0;
  ssize_t allowed = Allowed(offset, size);
  if (allowed < 0)
    return -1;
  ssize_t got = realRead(fd, buffer, (size_t)allowed);
  if (counted && got > 0)
    streamed[fd] += (unsigned long long)got;
  return got;
}

static ssize_t FaultyPread(PreadFunction real, int fd, void* buffer, size_t size, off_t at) {
  if (!IsTheFile(fd))
    return real(fd, buffer, size, at);
  ssize_t allowed = Allowed(at < 0 ? 0 : (unsigned long long)at, size);
  return allowed < 0 ? -1 : real(fd, buffer, (size_t)allowed, at);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t at) {
  Resolve();
  return FaultyPread(realPread, fd, buffer, size, at);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t at) {
  Resolve();
  return FaultyPread(realPread64, fd, buffer, size, at);
}
