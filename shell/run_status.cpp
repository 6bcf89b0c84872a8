/*
 * A one-way flag: 0 at start, 1 after a noted failure.
 */
#include "shell/run_status.h"

namespace {
int exit_status = 0;
}

void note_run_failure() { exit_status = 1; }

int run_exit_status() { return exit_status; }
