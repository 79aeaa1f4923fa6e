/* The proxy value parser, the no_proxy matcher and the CONNECT request on
 * arbitrary text: the input's first line is the proxy value, its second the
 * exception list, its third the host. An IP host must fall in the ranges
 * its own address spans. The same lines go through the Windows proxy
 * lists: a server taken from a list is a piece of it, and a host is always
 * its own bypass. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http/internal.h"
#include "http/proxy/proxy.h"

static std::string line(const std::string &all, size_t &pos) {
  size_t nl = all.find('\n', pos);
  std::string out = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
  pos = nl == std::string::npos ? all.size() : nl + 1;
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string all((const char *)data, size);
  size_t pos = 0;
  std::string value = line(all, pos), list = line(all, pos), host = line(all, pos);
  vt_proxy p;
  char err[64];
  if (vt_proxy_parse(value.c_str(), &p, err, sizeof err) == 0) {
    if (!p.host[0] || strlen(p.host) > 255 || p.port < 1 || p.port > 65535) abort();
    if (!strchr(p.host, ':') && vt_host_ipv4_odd(p.host, strlen(p.host))) abort();
    if (strlen(p.user) > VT_PROXY_CRED_MAX || strlen(p.pass) > VT_PROXY_CRED_MAX || strchr(p.user, ':')) abort();
    for (const char *s : {p.user, p.pass})
      for (; *s; s++)
        if ((unsigned char)*s < 0x20 || *s == 0x7F) abort();
    char req[2048];
    std::string target = host.substr(0, 255);
    if (vt_proxy_connect_request(&p, target.c_str(), 443, req, sizeof req) < 0) abort();
  } else if (strcmp(err, "bad proxy url") != 0 && strncmp(err, "proxy scheme not supported: ", 28) != 0) {
    abort();
  }
  int m = vt_no_proxy_match(list.c_str(), host.c_str(), 443);
  if (m != 0 && m != 1) abort();
  if (vt_no_proxy_match("*", host.c_str(), 1) != 1) abort();
  unsigned char ip[16];
  vt_ip_parse(value.data(), value.size(), ip);
  if (host.size() < 64 && host.find(',') == std::string::npos && vt_ip_parse(host.data(), host.size(), ip)) {
    int v4 = vt_ipv4_dotted(host.data(), host.size(), nullptr);
    for (int bits : {0, 7, v4 ? 32 : 128}) {
      std::string range = host + "/" + std::to_string(bits);
      if (vt_no_proxy_match(range.c_str(), host.c_str(), 443) != 1) abort();
    }
  }
  for (int tls : {0, 1}) {
    char server[128];
    if (vt_proxy_system_server(value.c_str(), tls, server, sizeof server) == 0) {
      if (!server[0] || value.find(server) == std::string::npos) abort();
    } else if (server[0]) {
      abort();
    }
  }
  int b = vt_proxy_system_bypass(list.c_str(), host.c_str(), 443);
  if (b != 0 && b != 1) abort();
  /* Wildcards, separators and a "scheme://" are list syntax, not names. */
  std::string name = host.c_str();
  if (name.find_first_of("*?;, \t") == std::string::npos && name.find("://") == std::string::npos && !name.empty() &&
      vt_proxy_system_bypass(name.c_str(), name.c_str(), 443) != 1)
    abort();
  return 0;
}
