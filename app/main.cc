/*
 * Hands the command line to RunMarigold; returning normally gives exit code 0.
 */
#include "app/run.h"

int main(int argc, char** argv) { RunMarigold(argc, argv); }
