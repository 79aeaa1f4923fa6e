/*
 * gh_buf: a growable, always-terminated text buffer, and the bounded copy and
 * escaping functions the GitHub tools build their texts with.
 */
#pragma once
#include <cstddef>
#include <cstdint>

/* A record of all zeros is a valid empty buffer. While `data` is non-null,
 * len + 1 <= cap and data[len] == 0. The block belongs to the record and is
 * released only by gh_buf_free. */
struct gh_buf {
  char *data;
  uint64_t len;
  uint64_t cap;
};

/* Capacity of the first block; the block doubles from there. */
#define GH_BUF_FIRST 256u
/* Above this capacity the block stops doubling and is sized exactly. */
#define GH_BUF_DOUBLE_MAX (1ull << 30)

/* Sets the record to the empty state; allocates nothing. */
void gh_buf_init(gh_buf *b);
/* Makes room for `n` more bytes and the terminator. 0, or -1 (buffer
 * unchanged) when memory runs out. */
int gh_buf_need(gh_buf *b, size_t n);
/* Appends `count` bytes of `src` (NULL or 0: an empty append, which still
 * allocates the first block). 0 or -1 (buffer unchanged). */
int gh_buf_add(gh_buf *b, const void *src, size_t count);
/* Appends a NUL-terminated string (NULL: an empty append). 0 or -1. */
int gh_buf_puts(gh_buf *b, const char *s);
/* Appends one byte. 0 or -1. */
int gh_buf_putc(gh_buf *b, char c);
/* Appends printf-formatted text, formatted straight into the block. 0 or -1. */
int gh_buf_printf(gh_buf *b, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* The text; a static "" while nothing is allocated. Never NULL. */
const char *gh_buf_str(const gh_buf *b);
/* Releases the block; the record is empty and usable again. */
void gh_buf_free(gh_buf *b);

/* Copies `src` into the `size`-byte array `dst`, cut to fit and terminated.
 * A cut never splits a UTF-8 sequence: an incomplete sequence at the cut is
 * dropped whole. NULL `src` gives "". NULL `dst` or size 0: nothing. */
void gh_copy(char *dst, size_t size, const char *src);

/* Appends `src` percent-encoded for a URL query value: A-Z a-z 0-9 - . _ ~
 * stay, every other byte becomes %XX (upper-case hex; space is %20). */
void gh_url_encode(const char *src, gh_buf *b);

/* Appends `src` as a JSON string literal with its quotes. Invalid UTF-8 bytes
 * become U+FFFD. 0, or -1 at the first failed append. */
int gh_json_str(gh_buf *b, const char *src);
