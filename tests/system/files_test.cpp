/*
 * Runs the file helpers against a real temporary folder and the path helpers against a changed
 * environment. The file tests cover both outcomes: content and permission bits after success, then
 * the exact error text and what is left on disk after failure. Each works in its own TempDir, so a
 * test can count the entries it finds there. The path tests set variables through ScopedEnv, which
 * puts the old values back for later tests.
 */
#include "system/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <vector>

#include "system/paths.hpp"
#include "test_support.hpp"

namespace lumiscribe::system {
namespace {

using lumiscribe::testing::ScopedEnv;
using lumiscribe::testing::TempDir;

std::string contents(const std::filesystem::path& path) { return lumiscribe::testing::read_file(path); }

// The mask drops the file type bits and leaves the permissions. If stat fails, the check is
// reported and the zeroed struct yields 0.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777U;
}

TEST(Files, PrivateWritesReplaceContentAndKeepOthersOut) {
  TempDir dir;
  const auto file = dir / "prompt.txt";
  // The longer text goes first so that a write without truncation would show up, as "shortger
  // first text".
  ASSERT_TRUE(write_private_file(file, "a longer first text").ok());
  ASSERT_TRUE(write_private_file(file, "short").ok());
  EXPECT_EQ(contents(file), "short");
  EXPECT_EQ(mode_of(file), 0600U);

  auto into_folder = write_private_file(dir.path(), "x");
  ASSERT_FALSE(into_folder.ok());
  EXPECT_EQ(into_folder.error(), "Is a directory");
  auto missing_parent = write_private_file(dir / "none" / "x", "x");
  ASSERT_FALSE(missing_parent.ok());
  EXPECT_EQ(missing_parent.error(), "No such file or directory");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
}

TEST(Files, ReplaceLeavesNoTemporaryFileAndNamesTheFileOnError) {
  TempDir dir;
  // True when the folder holds exactly this one entry. Directory order is unspecified, but it
  // can't matter when the expected list has one element.
  auto only = [&dir](const std::filesystem::path& expected) {
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path());
    return names == std::vector<std::filesystem::path>{expected};
  };
  const auto file = dir / "report.json";
  ASSERT_TRUE(replace_file(file, "{}\n").ok());
  ASSERT_TRUE(replace_file(file, "{\"a\":1}\n").ok());
  EXPECT_EQ(contents(file), "{\"a\":1}\n");
  EXPECT_TRUE(only(file));
  EXPECT_EQ(mode_of(file), 0600U);

  // A folder where the file goes: the rename fails and the temporary file is cleaned up.
  std::filesystem::remove(file);
  // The inner folder keeps the target from being empty, and report.json was removed first so that
  // "taken" can be the sole entry afterwards.
  std::filesystem::create_directories(dir / "taken" / "inside");
  auto refused = replace_file(dir / "taken", "x");
  ASSERT_FALSE(refused.ok());
  // Finding the prefix at position 0 means "starts with"; the system's own reason after it is left
  // open.
  EXPECT_EQ(refused.error().rfind("cannot write " + (dir / "taken").string() + ": ", 0), 0U) << refused.error();
  EXPECT_TRUE(only(dir / "taken"));

  auto no_folder = replace_file(dir / "none" / "x.json", "x");
  ASSERT_FALSE(no_folder.ok());
  // Without the parent folder the temporary file can't be created, so the error names that file
  // and not x.json. The part between "x.json-" and ".tmp" is not fixed here.
  EXPECT_EQ(no_folder.error().rfind("cannot write " + (dir / "none" / "x.json-").string(), 0), 0U) << no_folder.error();
  EXPECT_TRUE(no_folder.error().ends_with(".tmp: No such file or directory")) << no_folder.error();
}

TEST(Files, WorkFileIsGoneWhenItsOwnerIs) {
  TempDir dir;
  const auto path = dir / "page-1.png";
  {
    auto work = WorkFile::write(path, "png bytes");
    ASSERT_TRUE(work.ok()) << work.error();
    EXPECT_EQ(work->path(), path);
    EXPECT_EQ(contents(path), "png bytes");
    EXPECT_EQ(mode_of(path), 0600U);

    // Moving hands over the deletion: the file lives as long as the last owner.
    std::optional<WorkFile> moved(std::move(*work));
    // The moved-from object is still in scope. It must no longer delete the file, neither now nor
    // when the block ends.
    EXPECT_TRUE(std::filesystem::exists(path));
    auto other = WorkFile::write(dir / "page-2.png", "other");
    ASSERT_TRUE(other.ok());
    *moved = std::move(*other);  // the first file goes now
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(dir / "page-2.png"));
  }
  // The last owner died with the block, and the emptied objects beside it had nothing left to
  // delete.
  EXPECT_FALSE(std::filesystem::exists(dir / "page-2.png"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  auto failed = WorkFile::write(dir.path(), "x");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));  // never deleted what it did not write
}

TEST(Files, FoldersAndReads) {
  TempDir dir;
  ASSERT_TRUE(make_folder(dir / "a" / "b").ok());
  // Repeating the call on an existing folder counts as success.
  ASSERT_TRUE(make_folder(dir / "a" / "b").ok());
  lumiscribe::testing::write_file(dir / "blocker", "x");
  auto blocked = make_folder(dir / "blocker" / "c");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "Not a directory");

  // The unqualified name is the system function, which returns a result; the test helper of the
  // same name throws instead.
  EXPECT_EQ(*read_file(dir / "blocker"), "x");
  EXPECT_EQ(read_file(dir / "missing").error(), "No such file or directory");
  EXPECT_EQ(read_file(dir / "a").error(), "Is a directory");
}

// An empty or relative variable counts as unset and falls back to .config under HOME; a missing or
// empty HOME becomes /tmp.
TEST(Paths, XdgFoldersFollowAbsoluteVariablesOnly) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> home;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"/x/config", "/home/u", "/x/config"},        {std::nullopt, "/home/u", "/home/u/.config"},
      {"", "/home/u", "/home/u/.config"},           {"relative/config", "/home/u", "/home/u/.config"},
      {std::nullopt, std::nullopt, "/tmp/.config"}, {std::nullopt, "", "/tmp/.config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>") + " with HOME " + c.home.value_or("<unset>"));
    // Both variables are restored at the end of each pass, so no case sees the values of the one
    // before.
    ScopedEnv config("XDG_CONFIG_HOME", c.value);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(config_home(), c.expected);
    EXPECT_EQ(config_dir(), c.expected / "app.lumiscribe");
  }
  ScopedEnv data("XDG_DATA_HOME", "/d");
  ScopedEnv cache("XDG_CACHE_HOME", "/c");
  EXPECT_EQ(data_dir(), std::filesystem::path("/d/app.lumiscribe"));
  EXPECT_EQ(cache_dir(), std::filesystem::path("/c/app.lumiscribe"));
}

}  // namespace
}  // namespace lumiscribe::system
