/* The floor of a daily check that changes the memo file: read Memoria.dat,
   write its copy $.$, sync the copy, rename it over Memoria.dat and sync the
   directory. No judging and no text conversion: just the crash-safe copy. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static char buffer[64 * 1024];

int main(void) {
  int in = open("Memoria.dat", O_RDONLY);
  int out = open("$.$", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return perror("open"), 1;
  ssize_t got;
  while ((got = read(in, buffer, sizeof buffer)) > 0) {
    for (ssize_t done = 0; done < got;) {
      ssize_t written = write(out, buffer + done, (size_t)(got - done));
      if (written < 0) return perror("write"), 1;
      done += written;
    }
  }
  if (got < 0 || fsync(out) != 0 || close(out) != 0) return perror("copy"), 1;
  if (rename("$.$", "Memoria.dat") != 0) return perror("rename"), 1;
  int directory = open(".", O_RDONLY | O_DIRECTORY);
  if (directory < 0 || fsync(directory) != 0) return perror("directory"), 1;
  return 0;
}
