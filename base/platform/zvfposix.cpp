#include "base/platform/zvfposix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kReadBit = 0x0001;
constexpr int kWriteBit = 0x0002;
constexpr int kAppendBit = 0x0004;
constexpr int kCreateBit = 0x1000;

struct Access {
  int openFlags;
  const char* mode;
  bool writes;
  bool empties;
};

bool DecideAccess(int flags, Access& access) {
  const bool read = (flags & kReadBit) != 0;
  const bool append = (flags & kAppendBit) != 0;
  const bool write = append || (flags & kWriteBit) != 0;
  if (!read && !write) return false;
  access.writes = write;
  access.empties = write && !append && !read;
  access.openFlags = O_CLOEXEC | (!write ? O_RDONLY : read ? O_RDWR : O_WRONLY) |
                     (append ? O_APPEND : 0) | ((flags & kCreateBit) != 0 ? O_CREAT : 0);
  access.mode = read ? (append ? "a+" : write ? "r+" : "r") : (append ? "a" : "w");
  return true;
}

// Only a lock held by another opener refuses; a file system without locks lets the file open.
bool Refused(int result) {
  return result != 0 && (errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES);
}

// flock keeps an exclusive opener apart from everyone else. flock has no mode that admits readers
// but only one writer, so writers also take a write lock on byte 0 of their open file description,
// which only other writers ask for.
bool TakeSharing(int fd, int flags, bool writes) {
  const int mode = (flags & ZVFILE::kExclusive) != 0 ? LOCK_EX : LOCK_SH;
  if (Refused(flock(fd, mode | LOCK_NB))) return false;
  if (!writes) return true;
  struct flock writer {};
  writer.l_type = F_WRLCK;
  writer.l_whence = SEEK_SET;
  writer.l_start = 0;
  writer.l_len = 1;
  return !Refused(fcntl(fd, F_OFD_SETLK, &writer));
}

bool Prepare(int fd, int flags, const Access& access) {
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return false;
  if (!TakeSharing(fd, flags, access.writes)) return false;
  // Emptied only now, so that an opener refused by sharing leaves the file as it was.
  return !access.empties || !S_ISREG(info.st_mode) || ftruncate(fd, 0) == 0;
}

}  // namespace

ZVFILE* ZVFILE::Create(const char* file, int line) { return ZVFPOSIX::New(file, line); }

void ZVFPOSIX::Destroy() {
  Close();
  ZVFILE::Destroy();
}

int ZVFPOSIX::Open(const char* name, int flags) {
  Close();
  Access access;
  if (name == nullptr || !DecideAccess(flags, access)) return 0;
  const int fd = ::open(name, access.openFlags, 0666);
  if (fd < 0) return 0;
  stream_ = Prepare(fd, flags, access) ? fdopen(fd, access.mode) : nullptr;
  if (stream_ == nullptr) ::close(fd);
  return stream_ != nullptr ? 1 : 0;
}

int ZVFPOSIX::Close() {
  if (stream_ == nullptr) return 1;
  const bool failedBefore = std::ferror(stream_) != 0;
  const int closed = std::fclose(stream_);
  stream_ = nullptr;
  return failedBefore || closed != 0 ? 0 : 1;
}

std::size_t ZVFPOSIX::Read(void* buffer, std::size_t n) {
  if (stream_ == nullptr || buffer == nullptr) return 0;
  return std::fread(buffer, 1, n, stream_);
}

std::size_t ZVFPOSIX::Write(const void* buffer, std::size_t n) {
  if (stream_ == nullptr || buffer == nullptr || n == 0 || std::ferror(stream_) != 0) return 0;
  return std::fwrite(buffer, 1, n, stream_) == n ? n : 0;
}
