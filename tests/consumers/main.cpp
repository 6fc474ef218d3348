// Asks the flag set for AVX2 and, when it is there, converts one red row pair.
#include "red_row_pair.h"

int main() {
  print_red_row_pair("consumer");
  return 0;
}
