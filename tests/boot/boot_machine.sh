# shellcheck shell=bash
# Sourced by the boot cases: Debian's kernel in full-system QEMU, booted
# with an initramfs made of a folder, on an emulated processor.
#   boot_machine ROOT MODEL [KERNEL_PARAMETER...]   boots ROOT (/init and
#       what it runs) on MODEL; the serial console's log is left in
#       $work/serial, which must end with "=== end ===" (the init's last line)
#   section FIRST NEXT   the lines of that log between two marker lines
#   copy_libraries ROOT BINARY...   every library the binaries load (as
#       ldd lists them, the loader among them), each at its own path in ROOT
# AVX_REPORT_KERNEL names the kernel image (default: the newest /boot/vmlinuz-*).
# boot_memory, where the caller sets it, is the machine's memory in MiB (256).
# Sourcing it also gives the caller require_tool.sh's functions, fail
# MESSAGE (the test fails with it) and work, a scratch folder removed at
# exit.
# shellcheck source=../shell/require_tool.sh
source "$(dirname "${BASH_SOURCE[0]}")/../shell/require_tool.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
require_tool qemu-system-x86_64 qemu-system-x86
require_tool cpio cpio
require_tool ldd libc-bin
boot_kernel=${AVX_REPORT_KERNEL:-$(printf '%s\n' /boot/vmlinuz-* | sort -V | tail -n 1)}
{ [ -n "$boot_kernel" ] && [ -r "$boot_kernel" ]; } ||
  missing_tool "a readable kernel image in /boot" "linux-image-cloud-amd64 (with INITRD=No)"

boot_machine() {
  local root=$1 model=$2
  shift 2
  mkdir -p "$root/dev"
  (cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet >"$work/initramfs.cpio") ||
    fail "cannot pack the initramfs"
  # TCG: /dev/kvm may exist on a host that offers no virtualisation.
  # panic=-1 with -no-reboot ends the emulator at once should the init ever
  # die.
  timeout 300 qemu-system-x86_64 -accel tcg -machine q35 -m "${boot_memory:-256}" -nodefaults -display none -no-reboot \
    -cpu "$model" -kernel "$boot_kernel" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 quiet panic=-1 $*" -serial "file:$work/serial" 2>"$work/qemu.err"
  local status=$?
  [ $status -eq 0 ] || fail "the emulator ended with $status: $(cat "$work/qemu.err"; tail -n 20 "$work/serial")"
  grep -q '^=== end ===$' "$work/serial" || fail "the machine never finished: $(tail -n 20 "$work/serial")"
}

section() {
  sed -n "/^=== $1 ===\$/,/^=== $2 ===\$/p" "$work/serial" | sed '1d;$d'
}

copy_libraries() {
  local root=$1 linked library
  shift
  for linked in "$@"; do
    ldd "$linked" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }'
  done | sort -u | while read -r library; do
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library" || exit 1
  done
}
