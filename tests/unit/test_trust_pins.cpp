/*
 * Tests pin handling: splitting VT_TLS_PIN text into at most eight pins, parsing the environment
 * once per process, matching hex pins without case, letting an SDK list replace the environment
 * list, plus ASCII case-insensitive comparison and the exact-"1" insecure switch. The environment
 * pins live in globals (`g_env_pins`, `g_env_pin_count`, `g_env_pins_parsed`). `EnvPins` fills
 * them directly and clears them afterwards, and the one-time parse is only exercised in fresh
 * processes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "http/internal.h"
#include "http/trust/trust.h"
#include "trust_fixtures.h"

namespace {

// Each returned pin is heap memory owned by the caller; it is copied and freed here.
std::vector<std::string> split(const char *text, size_t max = VT_MAX_ENV_PINS) {
  // 16 entries leave room above the default maximum.
  char *out[16] = {};
  size_t n = vt_split_pins(text, out, max);
  std::vector<std::string> v;
  for (size_t i = 0; i < n; i++) {
    v.push_back(out[i]);
    free(out[i]);
  }
  return v;
}

const std::string PIN_A(64, 'a');
const std::string PIN_B = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

/* Sets the VT_TLS_PIN list as its one-time parse would, for one test. */
struct EnvPins {
  explicit EnvPins(std::vector<std::string> pins) {
    // Each pin is duplicated so the destructor can free it like a parsed one.
    for (const auto &p : pins) g_env_pins[g_env_pin_count++] = strdup(p.c_str());
  }
  ~EnvPins() {
    for (size_t i = 0; i < g_env_pin_count; i++) free(g_env_pins[i]);
    g_env_pin_count = 0;
    // Also clears any SDK list so a later test sees no pins.
    vt_http_set_pins(nullptr, 0);
  }
};

} // namespace

TEST(TrustPins, SplitsAtSpacesCommasAndSemicolons) {
  using V = std::vector<std::string>;
  std::string nine;
  for (int i = 1; i <= 9; i++) nine += "p" + std::to_string(i) + ",";
  // The x run and the space fit in the read limit, and so does one more character, so only "a" of
  // "abcdef" is read.
  std::string long_text(VT_PIN_ENV_MAX - 2, 'x');
  long_text += " abcdef";
  struct Case {
    const char *name;
    std::string text;
    V pins;
  } cases[] = {
      {"one", "abc", {"abc"}},
      {"comma and space", "a1, b2, c3", {"a1", "b2", "c3"}},
      {"semicolons and runs of separators", ";;a;b ,, c;", {"a", "b", "c"}},
      {"only separators", " ,; ", {}},
      {"empty", "", {}},
      {"tab is part of a pin", "a\tb c", {"a\tb", "c"}},
      {"nine pins keep the first eight", nine, {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"}},
      {"text past 639 characters is not read", long_text, {std::string(VT_PIN_ENV_MAX - 2, 'x'), "a"}},
      {"not validated", "nothex!, =base64=", {"nothex!", "=base64="}},
  };
  // Separators are space, comma and semicolon; runs of them make no empty pins, tabs stay inside a
  // pin, and nothing is validated.
  for (const Case &c : cases) EXPECT_EQ(split(c.text.c_str()), c.pins) << c.name;
  EXPECT_EQ(split(nullptr), V{});
  // The limit argument caps the count: "a b c" with 2 keeps two pins.
  EXPECT_EQ(split("a b c", 2), (V{"a", "b"}));
}

TEST(TrustPins, EnvironmentIsParsedOncePerProcess) {
  // A second parse in the same process ignores the new value "dd"; "aa" still matches the parsed
  // "AA" because matching ignores case.
  IN_FRESH_PROCESS({
    setenv("VT_TLS_PIN", "AA, bb;cc", 1);
    vt_parse_env_pins();
    CHILD_CHECK(g_env_pins_parsed == 1);
    CHILD_CHECK(g_env_pin_count == 3);
    CHILD_CHECK(std::string(g_env_pins[0]) == "AA" && std::string(g_env_pins[2]) == "cc");
    setenv("VT_TLS_PIN", "dd", 1);
    vt_parse_env_pins();
    CHILD_CHECK(g_env_pin_count == 3);
    CHILD_CHECK(vt_pin_matches_hex("aa") == 1);
    CHILD_CHECK(vt_pin_matches_hex("dd") == 0);
  });
  // An empty value and an unset variable both mark the parse done with no pins.
  IN_FRESH_PROCESS({
    setenv("VT_TLS_PIN", "", 1);
    vt_parse_env_pins();
    CHILD_CHECK(g_env_pins_parsed == 1 && g_env_pin_count == 0);
  });
  IN_FRESH_PROCESS({
    unsetenv("VT_TLS_PIN");
    vt_parse_env_pins();
    CHILD_CHECK(g_env_pins_parsed == 1 && g_env_pin_count == 0);
  });
}

TEST(TrustPins, MatchingIgnoresCaseAndNeverMatchesEmptyText) {
  EnvPins env({PIN_A, PIN_B});
  std::string upper = PIN_B;
  for (char &ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  const std::string other(64, 'b'), prefix = PIN_A.substr(0, 63);
  struct Case {
    const char *name;
    const char *hex;
    int match;
  } cases[] = {
      {"lower case", PIN_B.c_str(), 1},
      {"upper case", upper.c_str(), 1},
      {"another pin", other.c_str(), 0},
      {"base64 of a pin", "ASNFZ4mrze8BI0VniavN7wEjRWeJq83vASNFZ4mrze8=", 0},
      {"prefix of a pin", prefix.c_str(), 0},
      {"empty", "", 0},
      {"null", nullptr, 0},
  };
  // Only the whole hex text matches: a 63-character prefix does not, and the base64 form of PIN_B
  // does not either.
  for (const Case &c : cases) EXPECT_EQ(vt_pin_matches_hex(c.hex), c.match) << c.name;
}

TEST(TrustPins, SdkListReplacesTheEnvironmentList) {
  EnvPins env({PIN_A});
  // A null entry in the SDK list is allowed; PIN_B still matches.
  const char *sdk[] = {nullptr, PIN_B.c_str()};
  vt_http_set_pins(sdk, 2);
  EXPECT_EQ(vt_pin_matches_hex(PIN_B.c_str()), 1);
  EXPECT_EQ(vt_pin_matches_hex(PIN_A.c_str()), 0);
  vt_http_set_pins(sdk, 0); /* a count of 0 brings back the environment list */
  EXPECT_EQ(vt_pin_matches_hex(PIN_A.c_str()), 1);
  // A null list with a non-zero count also brings back the environment list.
  vt_http_set_pins(nullptr, 5);
  EXPECT_EQ(vt_pin_matches_hex(PIN_A.c_str()), 1);
  EXPECT_EQ(vt_pin_matches_hex(PIN_B.c_str()), 0);
}

TEST(TrustPins, NoListMatchesNothing) {
  vt_http_set_pins(nullptr, 0);
  // Holds only while no earlier test in this process has left environment pins.
  ASSERT_EQ(g_env_pin_count, 0u);
  EXPECT_EQ(vt_pin_matches_hex(PIN_A.c_str()), 0);
}

TEST(TrustStrcasecmp, ComparesAsciiWithoutCase) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0},     {"", "", 0},          {"a", "b", -1},      {"B", "a", 1},
      {"abc", "ab", 1},      {"ab", "abc", -1},    {"Zz09", "zZ09", 0}, {"\xC4", "\xE4", -1},
      {"a[", "A{", -1},
  };
  for (const Case &c : cases) {
    int r = vt_strcasecmp(c.a, c.b);
    // Only the sign of the result is checked, not its size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(TrustInsecure, OnlyTheExactValueOneCounts) {
  struct Case {
    const char *value;
    int insecure;
  } cases[] = {
      {"1", 1}, {"true", 0}, {"11", 0}, {"1 ", 0}, {" 1", 0}, {"0", 0}, {"", 0}, {"yes", 0},
  };
  for (const Case &c : cases) {
    setenv("VT_TLS_INSECURE", c.value, 1);
    EXPECT_EQ(vt_tls_insecure(), c.insecure) << '"' << c.value << '"';
  }
  unsetenv("VT_TLS_INSECURE");
  EXPECT_EQ(vt_tls_insecure(), 0);
}
