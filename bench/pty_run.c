/* pty_run COMMAND [ARGUMENT...]: runs the command with its standard output
 * and standard error on an 80 x 25 pseudo-terminal and reads the terminal as
 * fast as it can, throwing the bytes away, until the command has ended and
 * its output is read. Standard input is left as it is (so `pty_run cmd <
 * keys` gives the command a pipe or a file). The exit status is the
 * command's. The floor of what is drawn: `pty_run cat file` is the cost of
 * moving the bytes through a terminal, with no work of the program's own.
 *
 * Built by bench/common.sh with `cc -O2 pty_run.c -o pty_run -lutil`. */

#include <errno.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: pty_run COMMAND [ARGUMENT...]\n");
    return 2;
  }
  struct winsize size = {.ws_row = 25, .ws_col = 80};
  int master;
  int caller_stdin = dup(STDIN_FILENO);
  pid_t child = forkpty(&master, NULL, NULL, &size);
  if (child < 0) {
    perror("pty_run: forkpty");
    return 2;
  }
  if (child == 0) {
    /* forkpty made the terminal our stdin too; give back the caller's. */
    if (caller_stdin >= 0) {
      dup2(caller_stdin, STDIN_FILENO);
      close(caller_stdin);
    }
    execvp(argv[1], argv + 1);
    perror("pty_run: exec");
    _exit(127);
  }
  if (caller_stdin >= 0) close(caller_stdin);
  static char buffer[1 << 16];
  for (;;) {
    ssize_t count = read(master, buffer, sizeof buffer);
    if (count > 0) continue;
    if (count < 0 && errno == EINTR) continue;
    break; /* EIO once every writer of the terminal has closed it */
  }
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
