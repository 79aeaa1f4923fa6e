/*
 * The proxy settings a user keeps in the system rather than in variables:
 * on Windows, the static settings of Internet Options (what WinHTTP reports
 * for the current user, else the Internet Settings registry values that
 * older tools and policies write). POSIX systems keep none.
 */
#pragma once

struct plat_system_proxy {
  /* The proxy server list as Windows writes it: "host:port" for every
   * protocol, or "http=host:port;https=host:port;..."; empty for none. */
  char server[1024];
  /* The bypass list: entries separated by ';' ("*.corp.example",
   * "10.*", "<local>"). */
  char bypass[2048];
  /* 1 when automatic configuration (detection or a script) is switched on;
   * the program does not run it. */
  int auto_config;
};

/* Fills `out` with the current user's settings, read afresh. 0 when the
 * system keeps such settings (the server may still be empty: no proxy),
 * -1 where it keeps none. A list too long for its field counts as none. */
int plat_system_proxy_read(plat_system_proxy *out);
