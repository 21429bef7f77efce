#!/bin/sh
# libwinlayer.so exports exactly the API listed in exports.txt (demangled names, one a line).
# Usage: check_exports.sh <libwinlayer.so> <exports.txt>
set -eu
library=$1
expected=$2
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
nm -D --defined-only --demangle "$library" | sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //' |
  LC_ALL=C sort -u >"$actual"
if ! LC_ALL=C sort -u "$expected" | cmp -s - "$actual"; then
  echo "libwinlayer.so exports differ from $expected" >&2
  echo "(> exported but not listed, < listed but not exported):" >&2
  LC_ALL=C sort -u "$expected" | diff - "$actual" | grep '^[<>]' >&2 || true
  cat >&2 <<'HELP'
Only the layer's API is exported: declarations in platform/include/winlayer marked
WINLAYER_API (winlayer/export.h). An internal that appears here has been marked or declared
in a public header by mistake: keep it hidden. When the API grows on purpose, add the new
names to the list (LC_ALL=C sort -u keeps its order); when it shrinks, remove them.
HELP
  exit 1
fi
