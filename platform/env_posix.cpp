/* The POSIX environment; see env.h. Its bytes are the user's (UTF-8 in
 * practice) and are handed out as they are. */
#include "platform/env.h"

#include <cstdlib>

const char *plat_getenv(const char *name) { return name ? getenv(name) : nullptr; }
