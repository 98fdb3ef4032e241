#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/autostart.hpp"
#include "shell/shell.hpp"

namespace lumiscribe::shell {
namespace {

TEST(Shell, ServesModulesAndAssetsWithTheirTypes) {
  EXPECT_EQ(mime_type_for("/assets/index-abc.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("/pdf.worker.min.mjs"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type_for("/sql-wasm.wasm"), "application/wasm");
  EXPECT_EQ(mime_type_for("/dir.v1/file"), "application/octet-stream");
  EXPECT_EQ(mime_type_for("/noext"), "application/octet-stream");
}

TEST(Shell, OnlyWebMailAndPhoneLinksLeaveTheApp) {
  for (const char* ok : {"https://example.org/x", "HTTP://a", "mailto:a@b.c", "tel:+123"}) {
    EXPECT_TRUE(is_external_link(ok)) << ok;
  }
  for (const char* no :
       {"file:///etc/passwd", "javascript:alert(1)", "lumiscribe://localhost/x", "ftp://a", "noscheme"}) {
    EXPECT_FALSE(is_external_link(no)) << no;
  }
}

TEST(Autostart, EntryIsWrittenQuotedAndRemoved) {
  char tmpl[] = "/tmp/autostart-XXXXXX";
  std::filesystem::path root = mkdtemp(tmpl);
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  EXPECT_FALSE(autostart_is_enabled());
  ASSERT_TRUE(autostart_enable("/opt/My Apps/lumi$cribe").ok());
  EXPECT_TRUE(autostart_is_enabled());
  std::ifstream in(root / "autostart" / "app.lumiscribe.desktop");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Exec=\"/opt/My Apps/lumi\\\\$cribe\"\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  ASSERT_TRUE(autostart_disable().ok());
  EXPECT_FALSE(autostart_is_enabled());
  ASSERT_TRUE(autostart_disable().ok());  // disabling twice is fine
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace lumiscribe::shell
