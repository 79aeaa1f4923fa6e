/*
 * UTF-8 helpers for cutting and cleaning text that ends up in JSON answers:
 * a cut never leaves the first bytes of a multi-byte character behind, and
 * text handed to the JSON writer is always valid UTF-8.
 */
#pragma once
#include <cstddef>

/* The largest length <= n at which `s` (at least n bytes readable) can be cut
 * without splitting a multi-byte UTF-8 sequence: when the bytes just before
 * position n start a sequence that needs bytes at or past n, the cut moves
 * back to that sequence's lead byte. Bytes that are not UTF-8 at all are
 * treated as single characters. */
size_t vt_utf8_cut(const char *s, size_t n);

/* Copies `src` into the `size`-byte array `dst`, cut to fit and terminated;
 * a cut never splits a multi-byte sequence (an incomplete one at the cut is
 * dropped whole). NULL `src` gives "". NULL `dst` or size 0: nothing. */
void vt_utf8_copy(char *dst, size_t size, const char *src);

/* 1 when the `n` bytes at `s` are valid UTF-8 (as the JSON reader accepts
 * it: no overlong forms, no surrogates, nothing above U+10FFFF), else 0. */
int vt_utf8_valid(const char *s, size_t n);

/* Copies `n` bytes of `s` into a new heap text (caller frees with free()),
 * replacing every byte that does not start a valid UTF-8 sequence by U+FFFD.
 * Sets *out_len to the copy's length when out_len is given. NULL when memory
 * runs out. */
char *vt_utf8_sanitize(const char *s, size_t n, size_t *out_len);
