#!/usr/bin/env bash
# scripts/format --check fails whenever it cannot check (no git, no clang-format 14, no git
# work tree), and passes or names the file only when it could. Runs a copy of the script in a
# scratch repository, with PATH limited to the commands each case allows.
set -uo pipefail
source_dir=$1
set +e
bash=$(command -v bash)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

real_format=
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q ' version 14\.'; then
    real_format=$(command -v "$candidate")
    break
  fi
done
[ -n "$real_format" ] || { echo "SKIP: clang-format 14 is not installed"; exit 77; }

# A directory of links to the named commands only: the PATH of one case.
path_of() {
  local bin=$dir/bin-$1 name
  shift
  mkdir -p "$bin"
  for name in dirname grep head sed sort xargs "$@"; do
    ln -sf "$(command -v "$name")" "$bin/$name"
  done
  echo "$bin"
}
with_git=$(path_of git git)
ln -s "$real_format" "$with_git/clang-format-14"
no_git=$(path_of nogit)
ln -s "$real_format" "$no_git/clang-format-14"
other_version=$(path_of other git)
printf '#!/bin/sh\necho "Debian clang-format version 15.0.6"\n' >"$other_version/clang-format"
chmod +x "$other_version/clang-format"

repo=$dir/repo
mkdir -p "$repo/scripts"
cp "$source_dir/scripts/format" "$repo/scripts/"
cp "$source_dir/.clang-format" "$repo/"
printf 'int main() { return 0; }\n' >"$repo/good.cpp"
git -C "$repo" init -q && git -C "$repo" add -A && git -C "$repo" -c user.name=t -c user.email=t@t commit -qm t
plain=$dir/plain
mkdir -p "$plain"
cp -r "$repo/scripts" "$repo/.clang-format" "$repo/good.cpp" "$plain/"

# case | PATH | tree | exit code | text its standard error must hold
while IFS='|' read -r name path tree code text; do
  out=$(PATH=$path "$bash" "$tree/scripts/format" --check 2>&1)
  rc=$?
  [ "$rc" = "$code" ] || fail "$name: exit code $rc, not $code: $out"
  [ -z "$text" ] || grep -qF -- "$text" <<<"$out" || fail "$name: no \"$text\" in: $out"
done <<CASES
formatted tree|$with_git|$repo|0|
git missing|$no_git|$repo|1|git is missing
clang-format of another version|$other_version|$repo|1|is not clang-format 14
no work tree|$with_git|$plain|1|cannot list the tracked files
CASES

# A file that differs is named, so the passing case above is not a check that always passes.
printf 'int  main( ) {return 0;}\n' >"$repo/good.cpp"
out=$(PATH=$with_git "$bash" "$repo/scripts/format" --check 2>&1)
[ $? = 1 ] && grep -q '^  good.cpp$' <<<"$out" || fail "a file that differs: $out"

[ "$failures" = 0 ] && echo "1 passed, 0 failed" && exit 0
echo "0 passed, 1 failed"
exit 1
