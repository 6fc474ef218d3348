#!/usr/bin/env bash
# The shared library's functions as cpu/abi/*.abi records them:
#   abi_dump.sh LIBRARY   (libabigail's abidw, on standard output)
# The exported functions and the types they reach, nothing else: without
# --exported-interfaces-only abidw also writes every type and declaration
# of each object's debug information (the C++ library's own structures,
# the C library's functions that <cstdio> brings into std), so that a
# change inside the library, which no caller sees, would rewrite the record.
# No paths or line numbers either: where it was built is no ABI.
set -euo pipefail
abidw --exported-interfaces-only --no-corpus-path --no-comp-dir-path --no-show-locs \
  --type-id-style hash "$1"
