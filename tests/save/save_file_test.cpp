#include "save/save_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "tests/save/save_test_support.h"

namespace raziriz {
namespace {

using testing::Picture;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

const std::string kPicture = Picture(testing::kJpegMagic, 200 * 1024, 'a');

TEST(SaveNewFileTest, WritesTheBytesUnderTheNameWithNothingElseLeft) {
  TempFolder folder;
  ::umask(022);
  const SaveResult result = SaveNewFile(folder.path(), "qq-1-a.jpg", kPicture);
  ASSERT_EQ(result.status, SaveStatus::Saved) << result.reason;
  EXPECT_EQ(result.file, folder.path() / "qq-1-a.jpg");
  EXPECT_EQ(ReadFile(result.file), kPicture);
  EXPECT_EQ(testing::NamesIn(folder.path()), std::set<std::string>{"qq-1-a.jpg"});
  // Readable by others as any newly saved file, not private like a temporary one.
  struct stat info {};
  ASSERT_EQ(::stat(result.file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(SaveNewFileTest, SkipsTheSameBytesAndNeverOverwritesOthers) {
  TempFolder folder;
  const auto path = [&](const char* name) { return folder.path() / name; };
  WriteFile(path("a.jpg"), kPicture);
  std::string sameSizeOtherBytes = kPicture;
  sameSizeOtherBytes.back() = 'b';  // differs only in its last byte, past the first compared block

  SaveResult same = SaveNewFile(folder.path(), "a.jpg", kPicture);
  EXPECT_EQ(same.status, SaveStatus::Skipped);
  EXPECT_EQ(same.file, path("a.jpg"));

  SaveResult other = SaveNewFile(folder.path(), "a.jpg", sameSizeOtherBytes);
  ASSERT_EQ(other.status, SaveStatus::Saved) << other.reason;
  EXPECT_EQ(other.file, path("a (2).jpg"));

  SaveResult shorter = SaveNewFile(folder.path(), "a.jpg", kPicture.substr(0, 10));
  ASSERT_EQ(shorter.status, SaveStatus::Saved) << shorter.reason;
  EXPECT_EQ(shorter.file, path("a (3).jpg"));

  // A second run finds each picture where the first put it.
  EXPECT_EQ(SaveNewFile(folder.path(), "a.jpg", sameSizeOtherBytes).file, path("a (2).jpg"));
  EXPECT_EQ(SaveNewFile(folder.path(), "a.jpg", kPicture.substr(0, 10)).status, SaveStatus::Skipped);

  // A folder holding the name is passed over like a different file.
  std::filesystem::create_directory(path("b.jpg"));
  EXPECT_EQ(SaveNewFile(folder.path(), "b.jpg", kPicture).file, path("b (2).jpg"));

  EXPECT_EQ(ReadFile(path("a.jpg")), kPicture);
  EXPECT_EQ(ReadFile(path("a (2).jpg")), sameSizeOtherBytes);
  EXPECT_EQ(testing::NamesIn(folder.path()),
            (std::set<std::string>{"a.jpg", "a (2).jpg", "a (3).jpg", "b.jpg", "b (2).jpg"}));
}

TEST(SaveNewFileTest, ReportsAnUnusableFolderWithTheSystemsReason) {
  TempFolder folder;
  // Tests may run as root, for whom a read-only folder is writable; a path
  // through a regular file fails for everyone.
  WriteFile(folder.path() / "file", "x");
  const SaveResult result = SaveNewFile(folder.path() / "file" / "sub", "a.jpg", kPicture);
  EXPECT_EQ(result.status, SaveStatus::Failed);
  EXPECT_EQ(result.reason,
            "cannot create a file in " + (folder.path() / "file" / "sub").string() + ": Not a directory");
  EXPECT_EQ(testing::NamesIn(folder.path()), std::set<std::string>{"file"});
}

TEST(SaveReplacingFileTest, ReplacesTheFileAtThePathWhole) {
  TempFolder folder;
  const auto target = folder.path() / "chosen.png";
  WriteFile(target, "old bytes");
  const SaveResult result = SaveReplacingFile(target, kPicture);
  ASSERT_EQ(result.status, SaveStatus::Saved) << result.reason;
  EXPECT_EQ(result.file, target);
  EXPECT_EQ(ReadFile(target), kPicture);
  EXPECT_EQ(testing::NamesIn(folder.path()), std::set<std::string>{"chosen.png"});

  // Failing, it leaves the file there as it was.
  std::filesystem::create_directory(folder.path() / "dir.png");
  WriteFile(folder.path() / "dir.png" / "inside", "x");
  const SaveResult onFolder = SaveReplacingFile(folder.path() / "dir.png", kPicture);
  EXPECT_EQ(onFolder.status, SaveStatus::Failed);
  EXPECT_EQ(onFolder.reason, "cannot save " + (folder.path() / "dir.png").string() + ": Is a directory");
  EXPECT_EQ(testing::NamesIn(folder.path()), (std::set<std::string>{"chosen.png", "dir.png"}));
}

TEST(PendingFileTest, LeavesNothingWhenDroppedUnplaced) {
  TempFolder folder;
  {
    PendingFile file(folder.path());
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(file.Write(kPicture));
    EXPECT_EQ(testing::NamesIn(folder.path()).size(), 1u);  // the hidden temporary file
    PendingFile moved = std::move(file);
    EXPECT_EQ(moved.size(), kPicture.size());
  }
  EXPECT_TRUE(testing::NamesIn(folder.path()).empty());
}

}  // namespace
}  // namespace raziriz
