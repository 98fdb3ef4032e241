#pragma once
// Files as the core writes them: one descriptor owner, private writes (the files hold
// captured text and screen pixels, so they are the user's alone), whole-file replacement and
// work files that are gone when their scope ends. Errors are the operating system's texts.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "system/result.hpp"

namespace lumiscribe::system {

// The system's text for an errno value ("No such file or directory").
std::string os_error(int err);

// Raw bytes seen as the characters the writers take.
inline std::string_view byte_view(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};  // NOLINT: same bytes, other type
}

// Owns one file descriptor and closes it once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);
  // Closes now and reports the outcome (0, or -1 with errno set), so a failed flush of the
  // last bytes is not lost.
  int close_checked();

 private:
  int fd_ = -1;
};

// Writes every byte, retrying after interrupts. False with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);

// Creates the folder and its parents when missing.
Status make_folder(const std::filesystem::path& folder);

// Creates or truncates the file, readable and writable by the user only, and writes the bytes.
// A file it could open but not fill is removed again.
Status write_private_file(const std::filesystem::path& path, std::string_view bytes);

// Writes the bytes privately to a temporary file beside `path` and renames that over `path`, so
// readers never see half a file. Errors: "cannot write <file>: " and the system's text.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

// The whole file.
Result<std::string> read_file(const std::filesystem::path& path);

// A private file handed to another program and deleted when this handle goes, whatever the
// outcome of the work. Name it with temp_file_name (system/paths.hpp) to keep overlapping
// work apart.
class WorkFile {
 public:
  static Result<WorkFile> write(std::filesystem::path path, std::string_view bytes);
  WorkFile(WorkFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  WorkFile& operator=(WorkFile&& other) noexcept;
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  ~WorkFile() { remove(); }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  explicit WorkFile(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();
  std::filesystem::path path_;
};

}  // namespace lumiscribe::system
