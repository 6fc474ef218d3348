# shellcheck shell=bash
# Sourced by the tests that mount in a namespace of their own (a tmpfs, an
# overlay) what nothing outside it may see:
#   private_propagation [UNSHARE_ARGUMENTS...]
# prints the --propagation for unshare: private; or, in a chroot, whose
# root is no mount point and cannot be made private, unchanged, which is
# private enough where no mount is shared. Fails (status 1) where some mount
# is shared and nothing can be made private.
private_propagation() {
  if unshare "$@" --mount --propagation private true 2>/dev/null; then
    echo private
  elif grep -q ' shared:' /proc/self/mountinfo; then
    return 1
  else
    echo unchanged
  fi
}
