/*
 * Writes two good reports, reads the first back as JSON, then submits three that must be refused
 * and counts the files to show that only the good ones reached the disk.
 */
#include "app/reports.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace lumiscribe::app {
namespace {

namespace fs = std::filesystem;

TEST(Reports, WritesOneJsonFilePerReportAndRefusesBadOnes) {
  char tmpl[] = "/tmp/reports-XXXXXX";
  // mkdtemp creates only the parent, so the first write_report has to make the reports folder
  // itself.
  fs::path dir = fs::path(mkdtemp(tmpl)) / "reports";

  auto first = write_report(dir, {"feedback", "The panel \"jumps\"\n\xff", ""});
  auto second = write_report(dir, {"error", "TypeError: x is undefined", "at render (panel.tsx:12)"});
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(*first, *second);

  std::ifstream in(*first);
  std::stringstream text;
  text << in.rdbuf();
  auto body = nlohmann::json::parse(text.str());
  EXPECT_EQ(body["kind"], "feedback");
  EXPECT_EQ(body["version"], "0.3.1");
  EXPECT_EQ(body["message"], "The panel \"jumps\"\n\xEF\xBF\xBD");  // invalid bytes replaced, not dropped
  // The report was given empty details, which must leave the key out, not store an empty string.
  EXPECT_FALSE(body.contains("details"));

  // Each entry breaks one rule; the last message is 70 * 1024 = 71680 bytes long.
  const std::pair<Report, const char*> refused[] = {
      {{"spam", "x", ""}, "unknown report kind: spam"},
      {{"feedback", "", ""}, "The report is empty."},
      {{"feedback", std::string(70 * 1024, 'a'), ""}, "The report is too long."},
  };
  for (const auto& [report, error] : refused) {
    auto r = write_report(dir, report);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), error);
  }
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) files += entry.path().extension() == ".json" ? 1 : 0;
  EXPECT_EQ(files, 2U);
  fs::remove_all(dir.parent_path());
}

}  // namespace
}  // namespace lumiscribe::app
