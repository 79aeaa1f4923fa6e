#include <gtest/gtest.h>

#include <string>

#include "runtime/plugin.h"

namespace {
std::string s(const char *p) { return p ? p : "(null)"; }
}

TEST(InfoFill, DefaultsAndDerivedMenus) {
  struct {
    vt_plugin_info in;
    const char *id, *name, *desc, *kind, *verified, *version;
    int menus;
  } rows[] = {
      {{nullptr, nullptr, nullptr, nullptr, 0, 0, -1, nullptr, nullptr},
       "connector", "connector", "", "ui", "mock", "1.0.0", 1},
      {{"x", "", "", "hybrid", 0, 0, -1, "", ""}, "x", "x", "", "hybrid", "mock", "", 1},
      {{"x", nullptr, "d", "mcp", 0, 0, -1, "v", "2"}, "x", "x", "d", "mcp", "v", "2", 0},
      {{"x", nullptr, "d", "UI", 0, 0, -1, "v", "2"}, "x", "x", "d", "UI", "v", "2", 0},
      {{"x", nullptr, "d", "", 0, 0, -1, "v", "2"}, "x", "x", "d", "ui", "v", "2", 1},
      {{"", nullptr, nullptr, "mcp", 0, 0, 1, nullptr, nullptr}, "", "", "", "mcp", "mock", "1.0.0", 1},
      {{"x", "n", nullptr, "ui", 0, 0, 0, nullptr, nullptr}, "x", "n", "", "ui", "mock", "1.0.0", 0},
  };
  for (auto &r : rows) {
    vt_plugin_info i = r.in;
    vt_info_fill(&i);
    vt_plugin_info twice = i;
    vt_info_fill(&twice);
    EXPECT_EQ(s(i.id), r.id);
    EXPECT_EQ(s(i.name), r.name);
    EXPECT_EQ(s(i.desc), r.desc);
    EXPECT_EQ(s(i.kind), r.kind);
    EXPECT_EQ(s(i.verified), r.verified);
    EXPECT_EQ(s(i.version), r.version);
    EXPECT_EQ(i.menus, r.menus) << s(r.in.kind);
    EXPECT_EQ(memcmp(&i, &twice, sizeof i), 0);
  }
}
