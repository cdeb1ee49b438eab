#!/usr/bin/env bash
# Installs the system-proxy tool shadowsocks_sysconf, owned by root with mode 0755.
#
# usage: install_helper.sh [HELPER_FOLDER [TOOL]]
#   HELPER_FOLDER  absolute folder to install into (default /usr/local/lib/velmora, the
#                  "HelperToolFolder" setting's default)
#   TOOL           the built tool to install (default: shadowsocks_sysconf beside this script,
#                  else ../helper/shadowsocks_sysconf relative to it)
# The application runs it with pkexec when it is not root.
set -euo pipefail

readonly TOOL_NAME="shadowsocks_sysconf"
folder="${1:-/usr/local/lib/velmora}"
tool="${2:-}"

fail() {
  echo "install_helper.sh: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "must run as root (the tool is installed owned by root)"

case "$folder" in
  /*) ;;
  *) fail "the helper folder must be an absolute path: $folder" ;;
esac
case "$folder" in
  *$'\n'*) fail "the helper folder must not contain a line break" ;;
esac

if [ -z "$tool" ]; then
  here="$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)"
  for candidate in "$here/$TOOL_NAME" "$here/../helper/$TOOL_NAME"; do
    if [ -f "$candidate" ]; then
      tool="$candidate"
      break
    fi
  done
fi
[ -n "$tool" ] || fail "cannot find $TOOL_NAME to install; pass its path as the second argument"
[ -f "$tool" ] || fail "not a file: $tool"

# An existing folder keeps its owner and mode; only a new one is made root-owned 0755.
[ -d "$folder" ] || install -d -m 0755 -o root -g root -- "$folder"
# Copy under a temporary name and rename, so a running check never sees half a file.
staged="$(mktemp -- "$folder/.$TOOL_NAME.XXXXXX")"
trap 'rm -f -- "$staged"' EXIT
install -m 0755 -o root -g root -- "$tool" "$staged"
mv -f -- "$staged" "$folder/$TOOL_NAME"
trap - EXIT
echo "installed $folder/$TOOL_NAME"
