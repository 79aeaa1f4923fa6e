/* The proxy the user set in the system (Windows' Internet settings), used
 * when no proxy variable is set; see proxy.h. */
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "http/internal.h"
#include "http/proxy/proxy.h"
#include "platform/proxy.h"

/* Whether `text` starts with `prefix`, letters in any case. */
static bool starts_ci(const char *text, const char *prefix) {
  for (; *prefix; text++, prefix++)
    if (tolower((unsigned char)*text) != tolower((unsigned char)*prefix)) return false;
  return true;
}

/* Copies `text` whole into `out`, or leaves it empty: a cut server name
 * would be another host. */
static int copy_whole(const char *text, char *out, size_t outsz) {
  size_t n = strlen(text);
  if (n >= outsz) return -1;
  memcpy(out, text, n + 1);
  return 0;
}

/* The entry for `scheme` in "scheme=value;..." or, when the list names no
 * scheme at all, the whole list. */
int vt_proxy_system_server(const char *list, int tls, char *out, size_t outsz) {
  if (outsz == 0) return -1;
  out[0] = 0;
  if (!list) return -1;
  const char *want = tls ? "https=" : "http=";
  std::string plain;
  bool per_scheme = false;
  for (const char *p = list; *p;) {
    size_t len = strcspn(p, "; ");
    std::string entry(p, len);
    p += len;
    while (*p == ';' || *p == ' ') p++;
    if (entry.empty()) continue;
    size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      if (plain.empty()) plain = entry;
      continue;
    }
    per_scheme = true;
    if (starts_ci(entry.c_str(), want) && entry.size() > eq + 1) {
      return copy_whole(entry.c_str() + eq + 1, out, outsz);
    }
  }
  /* A list that names schemes covers only those: one without https
   * leaves https direct. */
  if (per_scheme || plain.empty()) return -1;
  return copy_whole(plain.c_str(), out, outsz);
}

/* '*' any run of characters, '?' one; letters in any case. */
static bool glob(const char *pat, const char *text) {
  const char *star = nullptr, *resume = nullptr;
  while (*text) {
    if (*pat == '*') {
      star = pat++;
      resume = text;
    } else if (*pat == '?' || (*pat && tolower((unsigned char)*pat) == tolower((unsigned char)*text))) {
      pat++;
      text++;
    } else if (star) {
      pat = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pat == '*') pat++;
  return *pat == 0;
}

int vt_proxy_system_bypass(const char *list, const char *host, int port) {
  if (!list || !host) return 0;
  char with_port[300];
  snprintf(with_port, sizeof with_port, strchr(host, ':') ? "[%s]:%d" : "%s:%d", host, port);
  for (const char *p = list; *p;) {
    size_t len = strcspn(p, "; ,\t");
    std::string entry(p, len);
    p += len;
    while (*p == ';' || *p == ' ' || *p == ',' || *p == '\t') p++;
    if (entry.empty()) continue;
    /* "<local>": names without a dot, the hosts of the local network. */
    if (vt_strcasecmp(entry.c_str(), "<local>") == 0) {
      if (!strchr(host, '.') && !strchr(host, ':')) return 1;
      continue;
    }
    size_t scheme = entry.find("://");
    if (scheme != std::string::npos) entry.erase(0, scheme + 3);
    if (glob(entry.c_str(), host) || glob(entry.c_str(), with_port)) return 1;
  }
  return 0;
}

int vt_proxy_system_choose(const char *host, int port, int tls, vt_proxy *out, char *err, size_t errsz) {
  plat_system_proxy sys;
  if (plat_system_proxy_read(&sys) != 0) return 0;
  /* The background warm-up may ask at the same time as a call. */
  static std::atomic<bool> told{false};
  if (sys.auto_config && vt_verbose() && !told.exchange(true)) {
    fputs("vt_http_tls: the system's automatic proxy configuration (PAC or WPAD) is not read\n", stderr);
  }
  char server[sizeof sys.server];
  if (vt_proxy_system_server(sys.server, tls, server, sizeof server) != 0) return 0;
  if (vt_proxy_system_bypass(sys.bypass, host, port)) return 0;
  if (vt_verbose()) fprintf(stderr, "vt_http_tls: system proxy %s for %s:%d\n", server, host, port);
  return vt_proxy_parse(server, out, err, errsz) == 0 ? 1 : -1;
}
