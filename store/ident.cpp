/* Identifiers and pairing-style codes; see store.h. */
#include "store/store.h"

#include <cstdint>
#include <cstdio>

#include "platform/proc.h"

static uint32_t g_id_counter = 0;

static const char CODE_ALPHABET[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

int vt_make_id(char *buf, size_t size) {
  g_id_counter++;
  uint32_t x = g_id_counter ^ (uint32_t)(uintptr_t)buf;
  unsigned long long ms = (unsigned long long)(plat_filetime_now() / 10000);
  return snprintf(buf, buf ? size : 0, "%llx-%04x", ms, (unsigned)x);
}

void vt_make_code(char *buf, size_t size) {
  if (!buf || size == 0) return;
  buf[0] = 0;
  if (size < 7) return;
  unsigned char r[6];
  /* A code someone could predict would let them pair in another's place;
   * no code at all is the safer failure. */
  if (plat_random_bytes(r, sizeof r) != 0) return;
  for (int i = 0; i < 6; i++) buf[i] = CODE_ALPHABET[r[i] % 32]; /* 256 is a multiple of 32: no bias */
  buf[6] = 0;
}
