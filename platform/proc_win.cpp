/* Windows process services; see proc.h. */
#include "platform/proc.h"

#include <climits>
#include <cstddef>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <bcrypt.h>

/* 100-nanosecond units from 1601-01-01 to 1970-01-01. */
static const int64_t EPOCH_DIFF_100NS = 116444736000000000LL;

int64_t plat_filetime_now(void) {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  return (int64_t)(((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime);
}

int64_t plat_unix_time(void) { return (plat_filetime_now() - EPOCH_DIFF_100NS) / 10000000LL; }

int plat_gmtime(int64_t t, struct tm *out) {
  __time64_t tt = (__time64_t)t;
  return _gmtime64_s(out, &tt) == 0 ? 0 : -1;
}

void plat_sleep_ms(int64_t ms) {
  while (ms > 0) {
    DWORD step = ms > 0x7fffffffLL ? 0x7fffffffUL : (DWORD)ms;
    Sleep(step);
    ms -= step;
  }
}

unsigned long plat_getpid(void) { return (unsigned long)GetCurrentProcessId(); }

int plat_random_bytes(void *buf, size_t n) {
  unsigned char *p = (unsigned char *)buf;
  while (n > 0) {
    ULONG step = n > ULONG_MAX ? ULONG_MAX : (ULONG)n;
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, step, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return -1;
    p += step;
    n -= step;
  }
  return 0;
}

/* Without binary mode standard output turns "\n" into CR LF and standard
 * input ends at the first byte 0x1A. */
void plat_stdio_binary(void) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

/* Windows has no broken-pipe signal: such a write is an error return. */
void plat_ignore_sigpipe(void) {}

/* Reads standard input with ReadFile, which returns what a pipe holds as
 * soon as it holds anything: each line is answered when it arrives. */
ptrdiff_t plat_stdin_read(void *buf, size_t n) {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return 0; /* no input at all: its end */
  DWORD step = n > 0x7fffffffUL ? 0x7fffffffUL : (DWORD)n;
  DWORD got = 0;
  /* Nothing read is the end of the input: of a file, and of a pipe under
   * Wine, which reads a closed Unix pipe that way. */
  if (ReadFile(h, buf, step, &got, nullptr)) return (ptrdiff_t)got;
  DWORD e = GetLastError();
  /* The writer closed its end of a Windows pipe: the orderly end too. */
  if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF || e == ERROR_NO_DATA) return 0;
  return -1;
}

int plat_stdin_pending(void) {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return 1; /* no input at all: its end */
  switch (GetFileType(h)) {
  case FILE_TYPE_DISK:
    return 1;
  case FILE_TYPE_PIPE: {
    DWORD avail = 0;
    if (PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) return avail > 0 ? 1 : 0;
    /* The writer is gone: the read returns the end at once. */
    return GetLastError() == ERROR_BROKEN_PIPE ? 1 : -1;
  }
  default:
    return -1; /* a console: no cheap look without taking its events */
  }
}

/* Pipes and files block on Windows, so a write only returns short or fails;
 * after a hard error nothing more is written, so the reader never sees the
 * tail of a broken line run into the next one. */
int plat_stdout_write(const void *data, size_t n) {
  static bool broken = false;
  if (broken) return -1;
  const char *p = (const char *)data;
  int fd = _fileno(stdout);
  while (n > 0) {
    unsigned int step = n > (size_t)INT_MAX ? (unsigned int)INT_MAX : (unsigned int)n;
    int w = _write(fd, p, step);
    if (w <= 0) {
      broken = true;
      return -1;
    }
    p += w;
    n -= (size_t)w;
  }
  return 0;
}
