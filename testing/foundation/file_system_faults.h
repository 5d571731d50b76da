#pragma once
// Test support for file operations that fail half-way (test code only).
//
//   ScopedFileSizeLimit   while it lives, writes beyond the given size fail with EFBIG (the
//                         process limit RLIMIT_FSIZE, with SIGXFSZ ignored); both are put
//                         back when it ends
//   OtherFileSystemFolder a fresh folder on /dev/shm, removed with everything in it when it
//                         ends; Usable() is false (and the test should skip) when /dev/shm
//                         is missing or on the same file system as the given folder
//   PrivateTmpfs          a tmpfs of the given size over a folder, in a mount namespace of
//                         this test process alone, unmounted when it ends; Mounted() is
//                         false (with the system's reason in Why()) without root
//   PrivateReadOnlyBind   the folder mounted over itself read-only, in a mount namespace of
//                         this test process alone, until Clear() or its end; Mounted() is
//                         false (with the system's reason in Why()) without root
//   PrivateWholeSecondFileSystem
//                         an ext4 file system stamping files in whole seconds over a
//                         folder, in a mount namespace of this test process alone
//   FillFileSystem        a new file that takes every byte left on its file system
//   ImmutableFile         while it lives, the file at the given path is immutable (the
//                         file system's immutable flag): a rewrite by rename over it fails
//                         with EPERM, as it does for a file an administrator made so; Set()
//                         is false (with the system's reason in Why()) without the
//                         privilege or on a file system without the flag
//   DescriptorFault       while it lives, every write, or every close, of a file whose path
//                         begins with the given text fails with the given errno: a quota
//                         (EDQUOT), or what file systems with quotas and network file
//                         systems report only at the close. A failed close has released the
//                         descriptor, as Linux's close always does. The test program is
//                         linked with -Wl,--wrap=write -Wl,--wrap=close and has
//                         testing/foundation/descriptor_faults.cpp among its sources (and
//                         -Wl,--wrap=pwrite for the writes at an offset); one at a time
//   ReadFault             while it lives, the nth read (counted from 1) of a file whose path
//                         begins with the given text fails with the given errno, as a disk
//                         that fails one block or a network file system that loses its
//                         server does; the reads before and after it succeed. A read is a
//                         call of read, pread or getline: the test program is linked with
//                         -Wl,--wrap=read -Wl,--wrap=pread -Wl,--wrap=getline and has
//                         testing/foundation/read_faults.cpp among its sources; one at a time
//   RemovalFault          while it lives, the removal (unlink, unlinkat, rmdir) of the entry
//                         at the given path fails with the given errno, as a mount point
//                         (EBUSY) or an immutable mark (EPERM) makes it fail. The test
//                         program is linked with -Wl,--wrap=unlink -Wl,--wrap=unlinkat
//                         -Wl,--wrap=rmdir and has testing/foundation/removal_faults.cpp
//                         among its sources; one at a time
//   RemovalRefusal        a table case's refused removal of the entry at the given path: the
//                         RemovalFault of its errno, or with none the entry's ImmutableFile
//                         mark; Planted(name) is false, having printed that the case is
//                         skipped, where the mark cannot be set here
//
//   DescriptorFault quota(DescriptorFault::Call::close, EDQUOT, dir.File("settings"));
//   ... the rewrite of dir/settings fails at its close with EDQUOT; quota.Failed() counts ...
//
//   OtherFileSystemFolder other("move", dir.Path());
//   if (!other.Usable()) GTEST_SKIP() << "no second file system at /dev/shm";
//   ScopedFileSizeLimit limit(64 * 1024);
//   ... a copy of a larger file fails with EFBIG ...
//
//   PrivateTmpfs disk(dir.Path(), "64k");
//   ORV_REQUIRE_PEER(disk.Mounted(), "a tmpfs of the test's own: " + disk.Why());
//   ASSERT_TRUE(FillFileSystem(dir.File("filler")));   // unlink it to free the space

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previousSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved_;
    tight.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &tight);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previousSignal_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  void (*previousSignal_)(int) = nullptr;
};

class OtherFileSystemFolder {
 public:
  OtherFileSystemFolder(const std::string& name, const std::string& near)
      : path_("/dev/shm/orv-" + name + "-" + std::to_string(::getpid())) {
    struct stat a, b;
    made_ = ::mkdir(path_.c_str(), 0700) == 0;
    usable_ = made_ && ::stat(path_.c_str(), &a) == 0 && ::stat(near.c_str(), &b) == 0 &&
              a.st_dev != b.st_dev;
  }
  ~OtherFileSystemFolder() {
    if (made_)
      (void)std::system(("rm -rf '" + path_ + "'").c_str());
  }
  OtherFileSystemFolder(const OtherFileSystemFolder&) = delete;
  OtherFileSystemFolder& operator=(const OtherFileSystemFolder&) = delete;

  bool Usable() const { return usable_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool made_ = false;
  bool usable_ = false;
};

// What the mounts below share: a mount over a folder in a mount namespace of this test
// process alone, taken off before the folder under it is removed, however the test ends.
class PrivateMount {
 public:
  PrivateMount(const PrivateMount&) = delete;
  PrivateMount& operator=(const PrivateMount&) = delete;
  ~PrivateMount() {
    if (mounted_)
      ::umount2(folder_.c_str(), MNT_DETACH);
  }

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }

 protected:
  explicit PrivateMount(const std::string& folder) : folder_(folder) {}
  // A mount namespace of this process's own, whose mounts reach no other; false with the
  // reason in why_ when it cannot be had.
  bool EnterOwnNamespace() {
    if (::unshare(CLONE_NEWNS) == 0 &&
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
      return true;
    why_ = std::strerror(errno);
    return false;
  }

  std::string folder_;
  std::string why_;
  bool mounted_ = false;
};

class PrivateTmpfs : public PrivateMount {
 public:
  PrivateTmpfs(const std::string& folder, const std::string& size) : PrivateMount(folder) {
    if (!EnterOwnNamespace())
      return;
    const std::string options = "size=" + size;
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_)
      why_ = std::strerror(errno);
  }
};

class PrivateReadOnlyBind : public PrivateMount {
 public:
  explicit PrivateReadOnlyBind(const std::string& folder) : PrivateMount(folder) {
    if (!EnterOwnNamespace())
      return;
    mounted_ = ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (mounted_ &&
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      why_ = std::strerror(errno);
      ::umount2(folder.c_str(), MNT_DETACH);
      mounted_ = false;
    } else if (!mounted_) {
      why_ = std::strerror(errno);
    }
  }
  // The folder is writable again.
  void Clear() {
    if (mounted_)
      mounted_ = ::umount2(folder_.c_str(), MNT_DETACH) != 0;
  }
};

// A small ext4 file system of 128-byte inodes, which stamp files in whole seconds, over a
// folder, in a mount namespace of this test process alone: two writes within one second
// leave a file's times as they were, as on the coarse file systems some machines keep
// settings on. Its image is made (mkfs.ext4 -I 128) at the given path, which the test
// owns; it is attached to a free loop device, which lets it go by itself once unmounted.
// Mounted() is false (with the reason in Why()) without root, loop devices or mkfs.ext4.
class PrivateWholeSecondFileSystem : public PrivateMount {
 public:
  PrivateWholeSecondFileSystem(const std::string& folder, const std::string& image)
      : PrivateMount(folder) {
    const std::string make =
        "truncate -s 8M '" + image + "' && mkfs.ext4 -q -F -I 128 '" + image + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
      why_ = "mkfs.ext4 could not make " + image;
      return;
    }
    if (!EnterOwnNamespace())
      return;
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    // Other programs take loop devices too: a device taken meanwhile is tried again.
    for (int attempt = 0; attempt < 20 && control != -1 && backing != -1 && !mounted_; ++attempt) {
      const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
      if (n < 0)
        break;
      const std::string device = "/dev/loop" + std::to_string(n);
      const int loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
      if (loop == -1)
        continue;
      loop_config config{};
      config.fd = static_cast<__u32>(backing);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) {
        mounted_ = ::mount(device.c_str(), folder.c_str(), "ext4", 0, nullptr) == 0;
        if (!mounted_)
          why_ = std::strerror(errno);
        // The mount holds the device from here on; autoclear frees it at the unmount.
        ::close(loop);
        break;
      }
      ::close(loop);
    }
    if (!mounted_ && why_.empty())
      why_ = std::string("no free loop device: ") + std::strerror(errno);
    if (backing != -1)
      ::close(backing);
    if (control != -1)
      ::close(control);
  }
};

// Writes a new file at path until its file system is full to the last byte; true when the
// writes ended for lack of space (ENOSPC), false when the file could not be made or another
// error stopped them.
inline bool FillFileSystem(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd == -1)
    return false;
  static const char zeros[65536] = {};
  bool full = false;
  for (std::size_t size : {sizeof zeros, std::size_t(4096), std::size_t(1)}) {
    for (;;) {
      ssize_t written = ::write(fd, zeros, size);
      if (written > 0)
        continue;
      if (written < 0 && errno == EINTR)
        continue;
      full = written < 0 && errno == ENOSPC;
      break;
    }
    if (!full)
      break;
  }
  ::close(fd);
  return full;
}

class ImmutableFile {
 public:
  explicit ImmutableFile(const std::string& path) : path_(path) { set_ = Change(true); }
  ~ImmutableFile() {
    if (set_)
      Change(false);
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;

  bool Set() const { return set_; }
  const std::string& Why() const { return why_; }
  // Makes the file writable again before this object ends.
  void Clear() {
    if (set_)
      set_ = !Change(false);
  }

 private:
  bool Change(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    bool done = fd != -1 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!done)
      why_ = std::strerror(errno);
    if (fd != -1)
      ::close(fd);
    return done;
  }

  std::string path_;
  std::string why_;
  bool set_ = false;
};

class DescriptorFault {
 public:
  enum class Call { write, close };
  DescriptorFault(Call call, int error, std::string pathPrefix);
  ~DescriptorFault();
  DescriptorFault(const DescriptorFault&) = delete;
  DescriptorFault& operator=(const DescriptorFault&) = delete;

  // How many calls it made fail.
  int Failed() const;
  // For the wrappers: whether this call on the descriptor is to fail, and with which errno.
  static bool Applies(Call call, int fd, int& error);
};

// The path a descriptor of this process is open on, as /proc tells it; empty when it
// cannot be told. The fault wrappers match it against their path prefix.
inline std::string PathOfDescriptor(int fd) {
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
  return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

class ReadFault {
 public:
  ReadFault(int nth, int error, std::string pathPrefix);
  ~ReadFault();
  ReadFault(const ReadFault&) = delete;
  ReadFault& operator=(const ReadFault&) = delete;

  // How many reads of the files it watches were made, the failed one included.
  int Reads() const;
  // Whether the nth read has come (and failed).
  bool Failed() const { return Reads() >= nth_; }
  // For the wrappers: whether this read of the descriptor is to fail, and with which errno.
  static bool Applies(int fd, int& error);

 private:
  int nth_;
};

class RemovalFault {
 public:
  // path: the entry's path with no link in its folders (the wrappers compare it with the
  // folder descriptor's path as /proc tells it).
  RemovalFault(int error, std::string path);
  ~RemovalFault();
  RemovalFault(const RemovalFault&) = delete;
  RemovalFault& operator=(const RemovalFault&) = delete;

  // How many removals it made fail.
  int Failed() const;
  // For the wrappers: whether the removal of this path is to fail, and with which errno.
  static bool Applies(const std::string& path, int& error);
};

class RemovalRefusal {
 public:
  RemovalRefusal(int error, const std::string& path) {
    if (error != 0)
      fault_ = std::make_unique<RemovalFault>(error, path);
    else
      mark_ = std::make_unique<ImmutableFile>(path);
  }

  bool Planted(const char* name) const {
    if (mark_ && !mark_->Set()) {
      std::printf("skipped \"%s\": the immutable mark cannot be set here (%s)\n", name,
                  mark_->Why().c_str());
      return false;
    }
    return true;
  }
  // Whether the refusal is the immutable mark.
  bool Marked() const { return mark_ != nullptr; }

 private:
  std::unique_ptr<RemovalFault> fault_;
  std::unique_ptr<ImmutableFile> mark_;
};
