#include "save/save_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <random>
#include <span>
#include <system_error>
#include <utility>

#include "save/file_names.h"

namespace raziriz {
namespace {

// The system's words for `error` (strerror's text, but safe on any thread).
std::string Reason(int error) { return std::generic_category().message(error); }

std::string Shown(const std::filesystem::path& path) { return path.string(); }

// A name no other writer picks: random, and hidden so that file browsers and
// globs pass over a file that is still being written.
std::string TemporaryName() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = ".raziriz-";
  std::uint64_t bits = random();
  for (int i = 0; i < 16; ++i, bits >>= 4) name += kDigits[bits & 0xF];
  return name + ".part";
}

// Reads exactly `buffer.size()` bytes at `offset`; false on error or end of file.
bool ReadFully(int fd, std::span<char> buffer, off_t offset) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Moves `from` to `to` unless `to` exists. 0 on success, else the errno value;
// EEXIST when the name is taken.
int RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // File systems without the no-replace rename: a hard link fails on a taken
  // name just as well.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
  // Neither (FAT and some network file systems): the caller has just seen the
  // name free, so only a writer racing in the same instant could be replaced.
  struct stat seen {};
  if (::lstat(to.c_str(), &seen) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

PendingFile::PendingFile(const std::filesystem::path& folder) : folder_(folder.empty() ? "." : folder) {
  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = folder_ / TemporaryName();
    // 0666 under the user's umask, as any newly saved file gets.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return;
    error = errno;
    if (error != EEXIST) break;
  }
  error_ = "cannot create a file in " + Shown(folder_) + ": " + Reason(error);
  path_.clear();
}

PendingFile::~PendingFile() { Drop(); }

PendingFile::PendingFile(PendingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)),
      path_(std::exchange(other.path_, {})),
      size_(other.size_),
      error_(std::move(other.error_)) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    Drop();
    fd_ = std::exchange(other.fd_, -1);
    folder_ = std::move(other.folder_);
    path_ = std::exchange(other.path_, {});
    size_ = other.size_;
    error_ = std::move(other.error_);
  }
  return *this;
}

void PendingFile::Drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

bool PendingFile::Write(std::string_view bytes) {
  if (!ok()) return false;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : EIO;
      error_ = "cannot write to " + Shown(folder_) + ": " + Reason(error);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    size_ += static_cast<std::size_t>(written);
  }
  return true;
}

bool PendingFile::Flush() {
  if (!ok()) return false;
  if (fd_ < 0) return true;  // already closed by an earlier step
  if (::fsync(fd_) != 0) {
    const int error = errno;
    error_ = "cannot write to " + Shown(folder_) + ": " + Reason(error);
    return false;
  }
  return true;
}

// Some file systems (network ones in particular) report a failed write only
// when the file is closed.
bool PendingFile::Close() {
  if (!ok()) return false;
  if (fd_ < 0) return true;
  const int result = ::close(std::exchange(fd_, -1));
  if (result != 0 && errno != EINTR) {
    const int error = errno;
    error_ = "cannot write to " + Shown(folder_) + ": " + Reason(error);
    return false;
  }
  return true;
}

bool PendingFile::SameBytesAs(const std::filesystem::path& other) const {
  const int mineFd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (mineFd < 0) return false;
  const int fd = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ::close(mineFd);
    return false;
  }
  struct stat info {};
  bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) == size_;
  std::array<char, 65536> mine{};
  std::array<char, 65536> theirs{};
  for (std::size_t at = 0; same && at < size_; at += mine.size()) {
    const std::size_t length = std::min(mine.size(), size_ - at);
    const auto offset = static_cast<off_t>(at);
    same = ReadFully(mineFd, std::span(mine).first(length), offset) &&
           ReadFully(fd, std::span(theirs).first(length), offset) &&
           std::equal(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(length), theirs.begin());
  }
  ::close(fd);
  ::close(mineFd);
  return same;
}

SaveResult PendingFile::PlaceUnique(std::string_view fileName) {
  // Not flushed to disk first: a new name puts no older file at stake, and a
  // flush per picture (several milliseconds each on a disk) would hold up every
  // other transfer. After a system crash a fresh file may be short; a failure
  // or an interrupt of the program still leaves none.
  if (!Close()) return SaveResult::Failed(error_);
  // Enough for any real folder; a bound so that a file system that keeps
  // answering "taken" cannot hold the loop.
  constexpr int kMaxAttempts = 10000;
  int number = 1;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const std::filesystem::path target =
        folder_ / (number == 1 ? std::string(fileName) : NumberedFileName(fileName, number));
    struct stat seen {};
    if (::lstat(target.c_str(), &seen) == 0) {
      if (SameBytesAs(target)) return SaveResult::Skipped(target);
      ++number;
      continue;
    }
    if (const int error = errno; error != ENOENT) {
      return SaveResult::Failed("cannot save " + Shown(target) + ": " + Reason(error));
    }
    const int error = RenameWithoutReplacing(path_, target);
    if (error == EEXIST) continue;  // taken in the meantime: look at it again
    if (error != 0) {
      return SaveResult::Failed("cannot save " + Shown(target) + ": " + Reason(error));
    }
    path_.clear();
    Drop();
    return SaveResult::Saved(target);
  }
  return SaveResult::Failed("cannot save " + Shown(folder_ / std::string(fileName)) + ": no free numbered name");
}

SaveResult PendingFile::Replace(const std::filesystem::path& target) {
  // On disk before the rename: some file systems may otherwise show the new
  // name empty after a system crash, with the old bytes already gone.
  if (!Flush() || !Close()) return SaveResult::Failed(error_);
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    const int error = errno;
    return SaveResult::Failed("cannot save " + Shown(target) + ": " + Reason(error));
  }
  path_.clear();
  Drop();
  return SaveResult::Saved(target);
}

SaveResult SaveNewFile(const std::filesystem::path& folder, std::string_view fileName, std::string_view bytes) {
  PendingFile file(folder);
  if (!file.Write(bytes)) return SaveResult::Failed(file.error());
  return file.PlaceUnique(fileName);
}

SaveResult SaveReplacingFile(const std::filesystem::path& path, std::string_view bytes) {
  PendingFile file(path.parent_path());
  if (!file.Write(bytes)) return SaveResult::Failed(file.error());
  return file.Replace(path);
}

}  // namespace raziriz
