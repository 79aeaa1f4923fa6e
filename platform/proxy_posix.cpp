/* POSIX systems keep proxies in the environment only; see proxy.h. */
#include "platform/proxy.h"

int plat_system_proxy_read(plat_system_proxy *out) {
  out->server[0] = 0;
  out->bypass[0] = 0;
  out->auto_config = 0;
  return -1;
}
