/* Helpers shared by the tool handlers of this folder. */
#pragma once
#include <cstddef>

#include "github/buf.h"

/* Result rows stop once the text holds more than this many bytes. */
#define GH_ROWS_MAX_BYTES 48000

/* A handler's int buffer size as a size (negative counts as 0). */
inline size_t gh_size(int n) { return n > 0 ? (size_t)n : 0; }

/* Writes `msg` into the error buffer and returns the failure result 1. */
int gh_tool_fail(char *err, int err_size, const char *msg);

/* Copies the built text into `out` (cut at out_size - 1), frees the buffer
 * and returns the success result 0. */
int gh_tool_done(gh_buf *b, char *out, int out_size);

/* Replaces every byte from 0x01 to 0x1F in `s` by a space, and 0x7F too
 * when `del_too`, so a value stays on its row. */
void gh_flatten(char *s, bool del_too);

/* Appends `s` with the same replacement as gh_flatten, so a value from an
 * answer can never start a line of its own inside a row. 0, or -1 (buffer
 * unchanged) when memory runs out. */
int gh_buf_put_flat(gh_buf *b, const char *s, bool del_too);
