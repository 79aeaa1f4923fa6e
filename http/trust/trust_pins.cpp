/* Server-key pins: the SDK list, VT_TLS_PIN and comparison; see trust.h. */
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "http/internal.h"
#include "http/trust/trust.h"
#include "platform/env.h"

// Stored as given, not copied: the caller's array must stay alive while pins are checked.
const char *const *g_pins;
size_t g_pin_count;
char *g_env_pins[VT_MAX_ENV_PINS];
size_t g_env_pin_count;
int g_env_pins_parsed;

void vt_http_set_pins(const char *const *pins, size_t count) {
  g_pins = pins;
  g_pin_count = count;
}

int vt_tls_insecure(void) {
  const char *v = plat_getenv("VT_TLS_INSECURE");
  return v != nullptr && strcmp(v, "1") == 0;
}

static bool is_pin_separator(char c) {
  return c == ' ' || c == ',' || c == ';';
}

// Reads at most VT_PIN_ENV_MAX characters. Runs of spaces, commas and semicolons separate pieces,
// so "a,,b c" gives three. Each piece is malloc'd and belongs to `out`. Stops at `max` pieces or
// at the first failed allocation, returning the count stored.
size_t vt_split_pins(const char *text, char **out, size_t max) {
  if (text == nullptr) return 0;
  size_t len = strnlen(text, VT_PIN_ENV_MAX);
  size_t stored = 0;
  size_t i = 0;
  while (i < len && stored < max) {
    while (i < len && is_pin_separator(text[i]))
      i++;
    size_t start = i;
    while (i < len && !is_pin_separator(text[i]))
      i++;
    // Reached only after trailing separators, at the end of the text; the loop then ends.
    if (i == start) continue;
    char *piece = static_cast<char *>(malloc(i - start + 1));
    if (piece == nullptr) break;
    memcpy(piece, text + start, i - start);
    piece[i - start] = 0;
    out[stored++] = piece;
  }
  return stored;
}

void vt_parse_env_pins(void) {
  if (g_env_pins_parsed) return;
  g_env_pins_parsed = 1;
  const char *v = plat_getenv("VT_TLS_PIN");
  if (v == nullptr || v[0] == 0) return;
  g_env_pin_count = vt_split_pins(v, g_env_pins, VT_MAX_ENV_PINS);
}

static int list_has(const char *const *list, size_t count, const char *hex) {
  for (size_t i = 0; i < count; i++) {
    if (list[i] != nullptr && vt_strcasecmp(list[i], hex) == 0) return 1;
  }
  return 0;
}

// A non-empty SDK list replaces the VT_TLS_PIN list entirely. Comparison ignores case, and an
// empty digest never matches.
int vt_pin_matches_hex(const char *hex) {
  if (hex == nullptr || hex[0] == 0) return 0;
  if (g_pins != nullptr && g_pin_count != 0) return list_has(g_pins, g_pin_count, hex);
  return list_has(g_env_pins, g_env_pin_count, hex);
}
