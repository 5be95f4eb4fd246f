#pragma once
// Files written whole or not at all: bytes go to a hidden temporary file in the
// target folder, which is then renamed into place, so that a failure, a cancel
// or an interrupt never leaves a partial file under the target's name.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace raziriz {

enum class SaveStatus {
  Saved,      // written to `file`
  Skipped,    // `file` already held exactly these bytes; nothing was written
  Failed,     // `reason` says why; nothing is left behind
  Cancelled,  // stopped by the caller before it finished; nothing is left behind
};

// The outcome of saving one file. `reason` is empty unless Failed or Cancelled;
// it names the path and gives the system's reason ("cannot create a file in
// /x: Read-only file system").
struct SaveResult {
  SaveStatus status = SaveStatus::Failed;
  std::filesystem::path file;
  std::string reason;

  [[nodiscard]] static SaveResult Saved(std::filesystem::path file) { return {SaveStatus::Saved, std::move(file), {}}; }
  [[nodiscard]] static SaveResult Skipped(std::filesystem::path file) {
    return {SaveStatus::Skipped, std::move(file), {}};
  }
  [[nodiscard]] static SaveResult Failed(std::string reason) { return {SaveStatus::Failed, {}, std::move(reason)}; }
  [[nodiscard]] static SaveResult Cancelled() { return {SaveStatus::Cancelled, {}, "cancelled"}; }
};

// A file being written under a hidden temporary name (".raziriz-<random>.part")
// in its target folder. The destructor removes it unless it was placed. Move
// only; one thread at a time.
class PendingFile {
 public:
  // Creates the temporary file in `folder`; on failure `ok()` is false and
  // `error()` says why.
  explicit PendingFile(const std::filesystem::path& folder);
  ~PendingFile();
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  [[nodiscard]] bool ok() const { return error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] std::size_t size() const { return size_; }

  // Appends `bytes`; false (and `error()` set) when the system refuses, for
  // example on a full disk. After a failure the file can only be dropped.
  bool Write(std::string_view bytes);

  // Moves the file into its folder as `fileName`, never replacing a file: when
  // that name is taken by a file with the same bytes, nothing is written and the
  // result is Skipped with that file; when it holds other bytes, " (2)", " (3)"
  // and so on are tried (NumberedFileName). Saved gives the path written.
  [[nodiscard]] SaveResult PlaceUnique(std::string_view fileName);

  // Moves the file to `target` (which must be in the folder it was created in),
  // atomically replacing whatever is there. The bytes reach the disk first, so
  // that not even a system crash can leave the old file's name empty.
  [[nodiscard]] SaveResult Replace(const std::filesystem::path& target);

 private:
  bool Flush();
  bool Close();
  [[nodiscard]] bool SameBytesAs(const std::filesystem::path& other) const;
  void Drop();

  int fd_ = -1;
  std::filesystem::path folder_;
  std::filesystem::path path_;
  std::size_t size_ = 0;
  std::string error_;
};

// Saves `bytes` in `folder` as `fileName` under PlaceUnique's rules.
[[nodiscard]] SaveResult SaveNewFile(const std::filesystem::path& folder, std::string_view fileName,
                                     std::string_view bytes);

// Saves `bytes` at exactly `path`, atomically replacing a file already there:
// for a save dialog that has asked the user before overwriting.
[[nodiscard]] SaveResult SaveReplacingFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace raziriz
