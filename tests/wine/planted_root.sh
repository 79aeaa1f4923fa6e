#!/bin/sh
# Runs a command as if another user of the machine had planted folders and
# files at the root of the file system: in a mount namespace of its own, a
# root of the host's folders plus the planted ones, changed into with chroot.
# Nothing outside the namespace changes. Needs root (mount, chroot).
#
#   unshare -m --propagation private sh planted_root.sh EMPTY_DIR \
#       [--dir /workspace]... [--file SOURCE /etc/ssl/cert.pem]... -- COMMAND...
#
# EMPTY_DIR holds the new root while the command runs; --file binds SOURCE
# over the file at that path (which must exist there).
#
# Under Wine the wineserver opens the files, so the command runs with a
# wineserver of the namespace's own, for WINEPREFIX, which no server outside
# may serve: started before the command with the prefix's background
# programs (none of them holding the caller's output), stopped after it.
set -e
root="$1"
shift
mount -t tmpfs vt-planted-root "$root"
for d in /*; do
  name=${d#/}
  if [ -L "$d" ]; then
    cp -P "$d" "$root/$name"
  elif [ -d "$d" ]; then
    mkdir "$root/$name"
    mount --rbind "$d" "$root/$name"
  fi
done
while [ "$1" != "--" ]; do
  case "$1" in
    --dir) mkdir -p "$root$2"; shift 2 ;;
    --file) mount --bind "$2" "$root$3"; shift 3 ;;
    *) echo "planted_root.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
shift
exec chroot "$root" sh -c '
  cd "$0" || exit 1
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot </dev/null >/dev/null 2>&1
  "$@"
  rc=$?
  wineserver -k
  exit $rc' "$(pwd)" "$@"
