/* The executable's entry point. */
#include "runtime/plugin.h"

int main(int argc, char **argv) {
  (void)argc;
  (void)argv;
  return 0;
}
