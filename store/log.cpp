/* The toolkit's log line; see store.h. */
#include "store/store.h"

#include <cstdarg>
#include <cstdio>

void vt_log(const char *tag, const char *fmt, ...) {
  fprintf(stderr, "[%s] ", tag ? tag : "connector");
  va_list ap;
  va_start(ap, fmt);
  // A NULL format still yields the tag followed by a line feed.
  vfprintf(stderr, fmt ? fmt : "", ap);
  va_end(ap);
  fputc('\n', stderr);
  fflush(stderr);
}
