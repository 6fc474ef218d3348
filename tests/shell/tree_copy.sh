# shellcheck shell=bash
# Sourced by the tests that build from a copy of the tree:
#   copy_tree SOURCE DESTINATION   the files git tracks or would track, as a
#                                  clone has them, into DESTINATION (made 0755)
copy_tree() {
  mkdir -p "$2" && chmod 755 "$2" &&
    (cd "$1" && git ls-files -z --cached --others --exclude-standard |
      xargs -0 cp --parents --no-dereference -t "$2")
}
