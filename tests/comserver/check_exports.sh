#!/bin/sh
# ZelCtl exports the five server functions and its type library data, nothing else.
set -eu
exports=$(nm -D --defined-only "$1" | awk '{print $NF}' | sort | tr '\n' ' ')
expected="DllCanUnloadNow DllGetClassObject DllInstall DllRegisterServer DllUnregisterServer WinlayerTypeLibrary "
if [ "$exports" != "$expected" ]; then
  echo "unexpected exports: $exports" >&2
  exit 1
fi
