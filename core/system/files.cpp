/*
 * Blocking file work on raw descriptors and std::filesystem, with system errors handed back as
 * text. write_private_file is the base: replace_file runs it on a temporary name and then renames,
 * while WorkFile::write runs it and keeps the path for later deletion. UniqueFd closes the
 * descriptor on early returns.
 */
#include "system/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include "system/paths.hpp"

namespace lumiscribe::system {

std::string os_error(int err) { return std::generic_category().message(err); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close_checked() {
  // Ownership ends before the close, so the destructor cannot close the same number again. An
  // empty owner reports 0.
  const int fd = release();
  return fd >= 0 ? ::close(fd) : 0;
}

bool write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      // Interrupted before any byte was taken: data and left are unchanged, so the same write is
      // repeated.
      if (errno == EINTR) continue;
      return false;
    }
    // A write may accept only a part. If 4096 of 10000 bytes go out, the next round starts at
    // offset 4096 with 5904 left.
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

Status make_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // A folder that already exists leaves ec clear and counts as success.
  if (ec) return make_error(ec.message());
  return ok_status();
}

Status write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) return make_error(os_error(errno));
  int failure = 0;
  // errno is saved at once because the close and the remove below may overwrite it. The first
  // failure is the one reported.
  if (!write_all(fd.get(), bytes)) failure = errno;
  if (fd.close_checked() != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);  // a partial file is of no use to anyone
    return make_error(os_error(failure));
  }
  return ok_status();
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
  // A name of its own, so that two writers of the same file never write into one another's.
  static std::atomic<unsigned long long> counter{0};
  // The temporary file sits in the target's own folder because a rename cannot cross file systems.
  // With pid 812 and counter 0, notes.json is first written as notes.json-812-0.tmp.
  const auto temp = path.parent_path() / temp_file_name(path.filename().string(), counter.fetch_add(1), ".tmp");
  if (auto written = write_private_file(temp, bytes); !written) {
    return make_error("cannot write " + temp.string() + ": " + written.error());
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return make_error("cannot write " + path.string() + ": " + ec.message());
  }
  return ok_status();
}

Result<std::string> read_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return make_error(os_error(errno));
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(os_error(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

Result<WorkFile> WorkFile::write(std::filesystem::path path, std::string_view bytes) {
  if (auto written = write_private_file(path, bytes); !written) return make_error(written.error());
  return WorkFile(std::move(path));
}

WorkFile& WorkFile::operator=(WorkFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is deleted before the other path is taken over. The exchange leaves
    // other empty, so its destructor deletes nothing.
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void WorkFile::remove() {
  if (path_.empty()) return;
  std::error_code ignored;  // a failed delete is not the caller's problem
  std::filesystem::remove(path_, ignored);
  path_.clear();
}

}  // namespace lumiscribe::system
