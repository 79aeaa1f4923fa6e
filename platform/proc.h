/*
 * Process services: clocks, sleep, process id, random bytes and the standard
 * streams. This folder is the only place that talks to the operating system;
 * everything else calls these.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

/* Current UTC time in 100-nanosecond units since 1601-01-01 00:00 UTC (the
 * Windows file-time scale every deadline of the system is derived from). */
int64_t plat_filetime_now(void);

/* Seconds since the Unix epoch. */
int64_t plat_unix_time(void);

/* Breaks `t` (Unix seconds) into UTC calendar fields. Returns 0, or -1 when
 * the time cannot be represented. */
int plat_gmtime(int64_t t, struct tm *out);

/* Sleeps for `ms` milliseconds (nothing when 0 or less); an interrupted sleep
 * goes on until the whole time has passed. */
void plat_sleep_ms(int64_t ms);

/* The process id of this process. */
unsigned long plat_getpid(void);

/* Fills `buf` with `n` bytes from the operating system's cryptographic random
 * source. Returns 0, or -1 when the source cannot be read (nothing usable is
 * in `buf` then). */
int plat_random_bytes(void *buf, size_t n);

/* Puts standard input, output and error in binary mode (no line-ending
 * translation). A no-op where streams have no text mode. */
void plat_stdio_binary(void);

/* Makes a write to a closed pipe or socket an error return instead of a
 * signal that ends the process. */
void plat_ignore_sigpipe(void);

/* Reads what standard input holds now, up to `n` bytes, into `buf`, waiting
 * only while it holds nothing. An interrupted read is retried, and a
 * non-blocking input (a parent may hand one down) is waited on, not taken for
 * its end. Returns the count (> 0), 0 at end of input, -1 on a read error. */
ptrdiff_t plat_stdin_read(void *buf, size_t n);

/* Whether plat_stdin_read would return at once: 1 when bytes are waiting or
 * the input has ended (a file always counts), 0 when it would wait for the
 * writer, -1 when that cannot be told. Reads nothing. */
int plat_stdin_pending(void);

/* Writes `n` bytes to standard output whole, bypassing stdio buffering: an
 * interrupted write is retried, a short one continued, and a non-blocking
 * output that is full is waited on until the reader drains it. Returns 0, or
 * -1 on a hard write error. After a hard error every later call writes
 * nothing and returns -1, so the reader never sees the tail of a broken line
 * run into the next one. */
int plat_stdout_write(const void *data, size_t n);
