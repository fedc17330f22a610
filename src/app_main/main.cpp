/*
 * Hands the arguments to parvela::main and returns its result as exit code.
 */
#include "app_main/run.h"

int main(int argc, char** argv) { return parvela::main(argc, argv); }
