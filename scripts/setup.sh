#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, and nothing
# that is already there. Safe to run again and again.
set -euo pipefail

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

yyjson_ok() {
  have_pkg libyyjson-dev || return 1
  local v
  v=$(dpkg-query -W -f='${Version}' libyyjson-dev 2>/dev/null)
  dpkg --compare-versions "$v" ge 0.12 2>/dev/null
}

updated=0
apt_update() {
  if [ "$updated" -eq 0 ]; then
    $SUDO apt-get update -qq
    updated=1
  fi
}

# yyjson 0.12 ships only in Debian's next suite. Add that suite through the
# mirror this machine already uses, pinned low so that nothing else moves to it.
newer_suite=forky
if ! yyjson_ok; then
  mirror=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    mirror=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' "$f")
    [ -n "$mirror" ] && break
  done
  if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\// && $i !~ /security/) { print $i; exit } }' /etc/apt/sources.list)
  fi
  if [ -z "$mirror" ]; then
    echo "setup: no Debian mirror found in the apt sources" >&2
    exit 1
  fi
  src=/etc/apt/sources.list.d/plugin-github-newer.sources
  want_src=$(printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$mirror" "$newer_suite")
  if [ "$(cat "$src" 2>/dev/null)" != "$want_src" ]; then
    printf '%s\n' "$want_src" | $SUDO tee "$src" >/dev/null
  fi
  pin=/etc/apt/preferences.d/plugin-github-newer
  if ! grep -q "n=$newer_suite" "$pin" 2>/dev/null; then
    printf 'Package: *\nPin: release n=%s\nPin-Priority: 100\n\nPackage: libyyjson-dev libyyjson0.12 libyyjson0\nPin: release n=%s\nPin-Priority: 500\n' \
      "$newer_suite" "$newer_suite" | $SUDO tee "$pin" >/dev/null
  fi
  apt_update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -t "$newer_suite" libyyjson-dev
fi

# Debian packages: one name a line in scripts/deps/*.apt.
root=$(cd "$(dirname "$0")/.." && pwd)
need=()
for p in $(cat "$root"/scripts/deps/*.apt 2>/dev/null | sed 's/#.*//' | tr -s ' \t' '\n\n' | sort -u); do
  have_pkg "$p" || need+=("$p")
done
if [ "${#need[@]}" -gt 0 ]; then
  apt_update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# npm packages for local test peers and the browser driver: one name (or
# name@version) a line in scripts/deps/*.npm, installed under .deps/node.
npm_need=()
for p in $(cat "$root"/scripts/deps/*.npm 2>/dev/null | sed 's/#.*//' | tr -s ' \t' '\n\n' | sort -u); do
  name=${p%@*}
  [ -n "$name" ] || name=$p
  [ -d "$root/.deps/node/node_modules/$name" ] || npm_need+=("$p")
done
if [ "${#npm_need[@]}" -gt 0 ]; then
  mkdir -p "$root/.deps/node"
  [ -f "$root/.deps/node/package.json" ] || echo '{"name":"plugin-github-test-deps","private":true}' >"$root/.deps/node/package.json"
  (cd "$root/.deps/node" && npm install --no-audit --no-fund --loglevel=error "${npm_need[@]}")
fi
