/* The settings page template and how the theme assets are spliced in. */
#include <algorithm>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cgi/cgi.h"
#include "github/settings/settings_impl.h"

namespace {

TEST(SettingsPage, MarkersSitWhereTheThemeGoes) {
  // The page is built with an explicit length; the last check confirms it holds no NUL.
  std::string page(SETTINGS_PAGE, SETTINGS_PAGE_LEN);
  // Exactly one marker goes right after the title, where the head assets belong, and one goes
  // right before </body>.
  EXPECT_EQ(std::count(page.begin(), page.end(), '\x01'), 1);
  EXPECT_EQ(std::count(page.begin(), page.end(), '\x02'), 1);
  EXPECT_NE(page.find("<title>github</title>\n\x01\n"), std::string::npos);
  EXPECT_NE(page.find("\x02</body>"), std::string::npos);
  EXPECT_EQ(page.find('\0'), std::string::npos);
}

TEST(SettingsPage, ServedWithTheThemeSpliced) {
  // With no node password set, the auth check lets the request through.
  unsetenv("BOT_PASSWORD");
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  // Flushing on both sides keeps C stdio output inside the capture.
  EXPECT_EQ(html_ui(nullptr, "", 0, "dark"), 0);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();

  std::string page(SETTINGS_PAGE, SETTINGS_PAGE_LEN);
  size_t head = page.find('\x01');
  size_t handoff = page.find('\x02');
  // Each marker byte is replaced rather than kept. The first becomes the prepaint script plus the
  // theme CSS in a style tag, and the second becomes the handoff script.
  std::string want = "Content-Type: text/html; charset=utf-8\r\n\r\n" + page.substr(0, head) +
                     VT_THEME_PREPAINT_JS + "<style>" + VT_THEME_CSS + "</style>" +
                     page.substr(head + 1, handoff - head - 1) + VT_THEME_HANDOFF_JS +
                     page.substr(handoff + 1);
  EXPECT_EQ(out, want);
}

TEST(SettingsPage, EveryElementTheScriptUses) {
  std::string page(SETTINGS_PAGE, SETTINGS_PAGE_LEN);
  for (const char *id : {"statePill", "token", "tokenHint", "apiBase", "save", "test", "clear", "saveMeta",
                         "err", "okline", "sBase", "sToken", "sUser", "sDir", "tools"}) {
    std::string attr = std::string("id=\"") + id + "\"";
    // The mutable counter i visits every start offset, so count_if counts occurrences of the
    // attribute, which must be exactly one.
    EXPECT_EQ(std::count_if(page.begin(), page.end(), [&, i = size_t(0)](char) mutable {
                return page.compare(i++, attr.size(), attr) == 0;
              }),
              1)
        << id;
  }
}

}  // namespace
