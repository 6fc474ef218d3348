# shellcheck shell=bash
# Sourced by the package and static-binary tests: what a shipped binary of
# each platform must be, read off the file itself. Each function prints
# what is missing and returns 1 when something is.
#   elf_hardened BINARY [BUILD_BINARY]   full RELRO, BIND_NOW, no .comment; a
#       dynamic binary imports the stack protector's and FORTIFY's checks. A
#       stripped static one has nothing to import: BUILD_BINARY, the same
#       program before stripping, shows them among its symbols.
#   elf_self_contained BINARY            a static PIE: position-independent
#       (type DYN), no program interpreter, no shared library
#   pe_hardened PROGRAM.exe BUILD_PROGRAM.exe VERSION   ASLR with high entropy, DEP,
#       the project's major and minor version as the image version,
#       stripped (no symbols, no debug sections); the unstripped build shows
#       the stack protector. MinGW's FORTIFY guards the functions that fill
#       a buffer (sprintf, fgets and the like), of which the report calls
#       none, so it leaves no trace in the program to look for.

binary_problems=()
binary_problem() { binary_problems+=("$*"); }
binary_verdict() {  # binary_verdict WHAT: prints the problems found since the last verdict
  local what=$1
  if [ ${#binary_problems[@]} -eq 0 ]; then
    return 0
  fi
  printf 'FAIL: %s: %s\n' "$what" "${binary_problems[@]}" >&2
  binary_problems=()
  return 1
}

# Symbols that show the stack protector and FORTIFY: imported by a dynamic
# binary, defined or imported in an unstripped static one.
stack_protector_symbols() {  # stack_protector_symbols SYMBOL_LISTING
  grep -q '__stack_chk_fail' <<<"$1" || binary_problem "no stack protector (__stack_chk_fail)"
}
hardening_symbols() {  # hardening_symbols SYMBOL_LISTING
  stack_protector_symbols "$1"
  grep -qE '__[a-z]*printf_chk' <<<"$1" || binary_problem "no FORTIFY (__*printf_chk)"
}

elf_hardened() {
  local binary=$1 build_binary=${2:-}
  local dynamic program_headers
  dynamic=$(readelf -d "$binary" 2>&1)
  program_headers=$(readelf -l "$binary" 2>&1)
  grep -q 'GNU_RELRO' <<<"$program_headers" || binary_problem "no RELRO segment"
  grep -qE '\(FLAGS\).*BIND_NOW' <<<"$dynamic" || binary_problem "no BIND_NOW"
  grep -qE '\(FLAGS_1\).*NOW' <<<"$dynamic" || binary_problem "no FLAGS_1 NOW"
  readelf -S "$binary" | grep -q '\.comment' && binary_problem "a .comment section"
  if [ -n "$build_binary" ]; then
    hardening_symbols "$(nm "$build_binary" 2>/dev/null)"
  else
    hardening_symbols "$(nm -D "$binary" 2>/dev/null)"
  fi
  binary_verdict "$binary is not hardened"
}

elf_self_contained() {
  local binary=$1
  readelf -h "$binary" | grep -qE 'Type: +DYN' || binary_problem "not position-independent (type $(readelf -h "$binary" | sed -n 's/ *Type: *//p'))"
  readelf -l "$binary" | grep -q 'INTERP' && binary_problem "asks for a program interpreter"
  readelf -d "$binary" | grep -q '(NEEDED)' && binary_problem "needs shared libraries: $(readelf -d "$binary" | grep NEEDED)"
  binary_verdict "$binary is not a static PIE"
}

pe_hardened() {
  local program=$1 build_program=$2 version=$3
  local headers
  headers=$(objdump -p "$program")
  for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    grep -qw "$flag" <<<"$headers" || binary_problem "no $flag"
  done
  local major=${version%%.*} rest=${version#*.}
  if ! grep -qE "^MajorImageVersion[[:space:]]+$major$" <<<"$headers" ||
    ! grep -qE "^MinorImageVersion[[:space:]]+${rest%%.*}$" <<<"$headers"; then
    binary_problem "image version $(sed -n 's/^M\(ajor\|inor\)ImageVersion[[:space:]]*//p' <<<"$headers" | tr '\n' .), expected $version"
  fi
  objdump -h "$program" | grep -q '\.debug' && binary_problem "debug sections"
  objdump -t "$program" 2>/dev/null | grep -qE '^\[ *[0-9]+\]' && binary_problem "a symbol table"
  stack_protector_symbols "$(nm "$build_program" 2>/dev/null)"
  binary_verdict "$program is not hardened and stripped"
}
