#!/usr/bin/env bash
# Installs what a task needs on a Debian 12 machine, and nothing that is
# already there. Safe to run again and again.
#
#   setup.sh build     building and running the program (make build, make run)
#   setup.sh release   that, and the yyjson sources a release links in
#                      (make install)
#   setup.sh windows   that, and the Windows cross build (make windows, make dist)
#   setup.sh [all]     everything the tests and benchmarks need too (make test)
set -euo pipefail

profile=${1:-all}
case "$profile" in
  build | release | windows | all) ;;
  *) echo "setup: unknown profile '$profile' (build, release, windows or all)" >&2; exit 2 ;;
esac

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

# The Debian mirror this machine's apt sources already name (not the
# security one); suites and source lines are added through it.
find_mirror() {
  local f m=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$f" in */plugin-github-*) continue ;; esac
    m=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' "$f")
    [ -n "$m" ] && break
  done
  if [ -z "$m" ] && [ -f /etc/apt/sources.list ]; then
    m=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\// && $i !~ /security/) { print $i; exit } }' /etc/apt/sources.list)
  fi
  if [ -z "$m" ]; then
    echo "setup: no Debian mirror found in the apt sources" >&2
    exit 1
  fi
  printf '%s\n' "$m"
}

# yyjson 0.12 ships only in Debian's next suite. Add that suite through the
# mirror this machine already uses, pinned low so that nothing else moves to it.
newer_suite=forky
if ! yyjson_ok; then
  mirror=$(find_mirror)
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

# Debian packages: names in scripts/deps/*.apt. build.apt is what building
# and running need, release.apt what a release adds, windows.apt the cross
# build; every other file lists test and benchmark tools.
root=$(cd "$(dirname "$0")/.." && pwd)
case "$profile" in
  build) lists=(build.apt) ;;
  release) lists=(build.apt release.apt) ;;
  windows) lists=(build.apt release.apt windows.apt) ;;
  all) lists=($(cd "$root/scripts/deps" && ls ./*.apt)) ;;
esac
need=()
for p in $(cd "$root/scripts/deps" && cat "${lists[@]}" 2>/dev/null | sed 's/#.*//' | tr -s ' \t' '\n\n' | sort -u); do
  have_pkg "$p" || need+=("$p")
done
if [ "${#need[@]}" -gt 0 ]; then
  apt_update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

[ "$profile" = build ] && exit 0

# The yyjson sources a release links in, and the Windows build compiles:
# the next release's 0.10 sources (the only ones the mirror serves besides
# the 0.12 binaries); every yyjson name the code uses exists there. The
# source package has only its upstream tarball on the mirror; apt fetches it
# and checks it against the signed source index.
base_suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
src_list() {
  local src=/etc/apt/sources.list.d/plugin-github-src.sources want_src
  want_src=$(printf 'Types: deb-src\nURIs: %s\nSuites: %s trixie\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$(find_mirror)" "$base_suite")
  if [ "$(cat "$src" 2>/dev/null)" != "$want_src" ]; then
    printf '%s\n' "$want_src" | $SUDO tee "$src" >/dev/null
    updated=0
  fi
  apt-cache showsrc bearssl yyjson 2>/dev/null | grep -q '^Package: yyjson' || apt_update
}
yy="$root/.deps/yyjson"
yy_stamp="yyjson=0.10.0+ds"
if [ "$(cat "$yy/stamp" 2>/dev/null)" != "$yy_stamp" ]; then
  src_list
  rm -rf "$yy"
  mkdir -p "$yy/fetch"
  (
    cd "$yy/fetch"
    apt-get source --print-uris yyjson/trixie 2>/dev/null | grep "orig.tar" | while read -r uri name _ sum; do
      /usr/lib/apt/apt-helper download-file "${uri//\'/}" "$PWD/$name" "$sum" >/dev/null
    done
    tar xf yyjson_*.orig.tar.*
  ) 2>&1 | sed '/unsandboxed/d' >&2
  mv "$(dirname "$(ls "$yy"/fetch/*/src/yyjson.c | head -n1)")" "$yy/src"
  rm -rf "$yy/fetch"
  printf '%s\n' "$yy_stamp" >"$yy/stamp"
fi
[ "$profile" = release ] && exit 0

# The Windows build (make windows) cross-compiles with mingw-w64 and runs
# under Wine. Its libraries are built once into .deps/windows: BearSSL from
# this release's own source package, yyjson from the sources above.
win="$root/.deps/windows"
win_stamp="bearssl=0.6+dfsg.1-3 $yy_stamp"
if [ "$(cat "$win/stamp" 2>/dev/null)" != "$win_stamp" ]; then
  src_list
  rm -rf "$win"
  mkdir -p "$win/src" "$win/include" "$win/lib"
  # (apt warns that it fetches as root into a folder its own user cannot see.)
  (
    cd "$win/src"
    apt-get source -qq "bearssl/$base_suite" >/dev/null
  ) 2>&1 | sed '/unsandboxed/d' >&2
  bearssl_dir=$(ls -d "$win"/src/bearssl-*/ | head -n1)
  if ! make -j2 -C "$bearssl_dir" CONF=Unix BUILD=build-mingw CC=x86_64-w64-mingw32-gcc-posix \
    AR=x86_64-w64-mingw32-ar lib >"$win/src/bearssl-build.log" 2>&1; then
    tail -n 20 "$win/src/bearssl-build.log" >&2
    exit 1
  fi
  cp "$bearssl_dir"/build-mingw/libbearssl.a "$win/lib/"
  cp "$bearssl_dir"/inc/*.h "$win/include/"
  yyjson_dir="$yy/src"
  x86_64-w64-mingw32-gcc-posix -O2 -c "$yyjson_dir/yyjson.c" -o "$win/lib/yyjson.o"
  x86_64-w64-mingw32-ar rcs "$win/lib/libyyjson.a" "$win/lib/yyjson.o"
  cp "$yyjson_dir/yyjson.h" "$win/include/"
  printf '%s\n' "$win_stamp" >"$win/stamp"
fi
[ "$profile" = windows ] && exit 0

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
