// A shared library with the static libraries inside: they must have been
// built as position-independent code for this to link.
#include "red_row_pair.h"

__attribute__((visibility("default"))) void plugin_report() { print_red_row_pair("plugin"); }
