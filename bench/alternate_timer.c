/* alternate_timer: times commands in turn, run by run (A B A B ...), so that
 * a phase of load on a shared machine falls on both sides of a pair, and
 * reports the median of the pairwise ratios.
 *
 *   alternate_timer [-n PAIRS] [-w WARMUP] [-p PREPARE] [-x EXPORT]
 *                   [-r P:R:TARGET]... NAME COMMAND [NAME COMMAND]...
 *
 * Each round runs every COMMAND once, in the order given, each after the
 * PREPARE shell command (not timed). A COMMAND is split into words at
 * blanks, '...' and "..." quoting words (no other shell syntax); a word
 * "<FILE" or ">FILE" redirects its standard input or output, which are
 * /dev/null otherwise (standard error is always /dev/null). The command is
 * run by fork and execvp; its time is the wall time from the fork to its
 * end (clock_gettime, CLOCK_MONOTONIC).
 *
 * For each -r P:R:TARGET (commands counted from 0), the ratio of P's time
 * to R's in the same round, over PAIRS rounds (after WARMUP rounds that are
 * not counted): their median, their range and a 95% interval of the median
 * (distribution-free, by order statistics). TARGET is "<=X" (P takes at
 * most X times R's time), ">=X" (R takes at least X times P's: P is X times
 * faster) or "-" (shown for information, no verdict). Exit status 1 when a
 * target is missed, 2 on a usage or run error. EXPORT gets every round's
 * times in seconds, one line per round, tab-separated.
 *
 * Built by bench/common.sh: cc -O2 -o alternate_timer alternate_timer.c -lm */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_COMMANDS 8
#define MAX_RATIOS 16
#define MAX_WORDS 64

struct command {
  const char *name;
  char *words[MAX_WORDS + 1];
  const char *input;
  const char *output;
  double *seconds;       /* one per counted round */
  double *user, *system; /* CPU time of each counted run */
};

struct ratio {
  int program, reference;
  char kind; /* '<', '>' or '-' */
  double bound;
};

static void usage(void) {
  fprintf(stderr,
          "usage: alternate_timer [-n PAIRS] [-w WARMUP] [-p PREPARE] [-x EXPORT]\n"
          "                       [-r P:R:TARGET]... NAME COMMAND [NAME COMMAND]...\n");
  exit(2);
}

/* Splits text into words in place: blanks separate, quotes group. */
static void split_words(char *text, struct command *command) {
  int count = 0;
  char *in = text, *out = text;
  command->input = "/dev/null";
  command->output = "/dev/null";
  while (*in != '\0') {
    while (*in == ' ' || *in == '\t') ++in;
    if (*in == '\0') break;
    char *word = out;
    while (*in != '\0' && *in != ' ' && *in != '\t') {
      if (*in == '\'' || *in == '"') {
        char quote = *in++;
        while (*in != '\0' && *in != quote) *out++ = *in++;
        if (*in == quote) ++in;
      } else {
        *out++ = *in++;
      }
    }
    if (*in != '\0') ++in;
    *out++ = '\0';
    if (word[0] == '<' && word[1] != '\0')
      command->input = word + 1;
    else if (word[0] == '>' && word[1] != '\0')
      command->output = word + 1;
    else if (count < MAX_WORDS)
      command->words[count++] = word;
  }
  command->words[count] = NULL;
  if (count == 0) {
    fprintf(stderr, "alternate_timer: empty command for %s\n", command->name);
    exit(2);
  }
}

static double now(void) {
  struct timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return (double)time.tv_sec + (double)time.tv_nsec * 1e-9;
}

static void redirect(const char *name, int fd, int flags) {
  int opened = open(name, flags, 0644);
  if (opened < 0 || dup2(opened, fd) < 0) {
    perror(name);
    _exit(126);
  }
  if (opened != fd) close(opened);
}

/* Runs the prepare step through the shell; its failure ends the timing. */
static void prepare(const char *step) {
  if (step == NULL) return;
  pid_t child = fork();
  if (child == 0) {
    redirect("/dev/null", STDIN_FILENO, O_RDONLY);
    execl("/bin/sh", "sh", "-c", step, (char *)NULL);
    _exit(127);
  }
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "alternate_timer: the prepare step failed: %s\n", step);
    exit(2);
  }
}

/* One timed run: wall seconds; the CPU times into user and system. */
static double run(const struct command *command, double *user, double *system) {
  double start = now();
  pid_t child = fork();
  if (child < 0) {
    perror("fork");
    exit(2);
  }
  if (child == 0) {
    redirect(command->input, STDIN_FILENO, O_RDONLY);
    redirect(command->output, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    redirect("/dev/null", STDERR_FILENO, O_WRONLY);
    execvp(command->words[0], command->words);
    _exit(127);
  }
  int status;
  struct rusage usage;
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  double seconds = now() - start;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    fprintf(stderr, "alternate_timer: %s: cannot run %s\n", command->name, command->words[0]);
    exit(2);
  }
  *user = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec * 1e-6;
  *system = (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec * 1e-6;
  return seconds;
}

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

/* The median of count values (sorted in place). */
static double median(double *values, int count) {
  qsort(values, (size_t)count, sizeof *values, by_value);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

/* The 95% interval of the median of sorted values: the order statistics
 * around the middle, n/2 -+ 0.98 sqrt(n), from 1. */
static void median_interval(const double *sorted, int count, double *low, double *high) {
  double half = 0.98 * sqrt((double)count);
  int first = (int)floor(count / 2.0 - half);
  int last = (int)ceil(count / 2.0 + 1 + half);
  if (first < 1) first = 1;
  if (last > count) last = count;
  *low = sorted[first - 1];
  *high = sorted[last - 1];
}

int main(int argc, char **argv) {
  int pairs = 30, warmup = 2, ratio_count = 0, option;
  const char *step = NULL, *export_name = NULL;
  struct ratio ratios[MAX_RATIOS];
  while ((option = getopt(argc, argv, "+n:w:p:x:r:")) != -1) {
    switch (option) {
      case 'n': pairs = atoi(optarg); break;
      case 'w': warmup = atoi(optarg); break;
      case 'p': step = optarg; break;
      case 'x': export_name = optarg; break;
      case 'r': {
        struct ratio *r = &ratios[ratio_count];
        char target[32] = "";
        if (ratio_count == MAX_RATIOS ||
            sscanf(optarg, "%d:%d:%31s", &r->program, &r->reference, target) != 3)
          usage();
        r->kind = target[0] == '-' ? '-' : target[0];
        if (r->kind != '-' && ((r->kind != '<' && r->kind != '>') || target[1] != '=')) usage();
        r->bound = r->kind == '-' ? 0 : atof(target + 2);
        ++ratio_count;
        break;
      }
      default: usage();
    }
  }
  int command_count = (argc - optind) / 2;
  if (pairs < 1 || warmup < 0 || command_count < 1 || command_count > MAX_COMMANDS ||
      (argc - optind) % 2 != 0)
    usage();
  struct command commands[MAX_COMMANDS];
  for (int i = 0; i < command_count; ++i) {
    commands[i].name = argv[optind + 2 * i];
    split_words(argv[optind + 2 * i + 1], &commands[i]);
    commands[i].seconds = calloc((size_t)pairs, sizeof(double));
    commands[i].user = calloc((size_t)pairs, sizeof(double));
    commands[i].system = calloc((size_t)pairs, sizeof(double));
  }
  for (int i = 0; i < ratio_count; ++i) {
    if (ratios[i].program < 0 || ratios[i].program >= command_count || ratios[i].reference < 0 ||
        ratios[i].reference >= command_count)
      usage();
  }

  for (int round = -warmup; round < pairs; ++round) {
    for (int i = 0; i < command_count; ++i) {
      prepare(step);
      double user, system;
      double seconds = run(&commands[i], &user, &system);
      if (round < 0) continue;
      commands[i].seconds[round] = seconds;
      commands[i].user[round] = user;
      commands[i].system[round] = system;
    }
  }

  if (export_name != NULL) {
    FILE *out = fopen(export_name, "w");
    if (out == NULL) {
      perror(export_name);
      return 2;
    }
    for (int i = 0; i < command_count; ++i) fprintf(out, "%s%s", i ? "\t" : "", commands[i].name);
    fputc('\n', out);
    for (int round = 0; round < pairs; ++round) {
      for (int i = 0; i < command_count; ++i)
        fprintf(out, "%s%.6f", i ? "\t" : "", commands[i].seconds[round]);
      fputc('\n', out);
    }
    fclose(out);
  }

  int missed = 0;
  double *values = calloc((size_t)pairs, sizeof(double));
  for (int r = 0; r < ratio_count; ++r) {
    const struct ratio *ratio = &ratios[r];
    const struct command *p = &commands[ratio->program], *q = &commands[ratio->reference];
    for (int round = 0; round < pairs; ++round)
      values[round] = p->seconds[round] / q->seconds[round];
    double middle = median(values, pairs), low, high;
    median_interval(values, pairs, &low, &high);
    printf(
        "  %s / %s: median of %d pairwise ratios %.3f, range %.3f-%.3f, 95%% interval of the "
        "median %.3f-%.3f\n",
        p->name, q->name, pairs, middle, values[0], values[pairs - 1], low, high);
    if (ratio->kind == '-') {
      printf("    (information, no target)\n");
      continue;
    }
    int met;
    if (ratio->kind == '<') {
      met = middle <= ratio->bound;
      printf("    target: at most %g x the reference's time: %s", ratio->bound,
             met ? "met" : "MISSED");
      if (low <= ratio->bound && high > ratio->bound) printf(" (the interval crosses the target)");
    } else {
      met = 1 / middle >= ratio->bound;
      printf("    target: at least %g x faster (it is %.1f x): %s", ratio->bound, 1 / middle,
             met ? "met" : "MISSED");
      if (low <= 1 / ratio->bound && high > 1 / ratio->bound)
        printf(" (the interval crosses the target)");
    }
    putchar('\n');
    missed |= !met;
  }
  printf("  times (median of %d runs each, wall; user and system CPU):\n", pairs);
  for (int i = 0; i < command_count; ++i) {
    struct command *c = &commands[i];
    for (int round = 0; round < pairs; ++round) values[round] = c->seconds[round];
    double wall = median(values, pairs);
    double fastest = values[0], slowest = values[pairs - 1];
    for (int round = 0; round < pairs; ++round) values[round] = c->user[round];
    double user = median(values, pairs);
    for (int round = 0; round < pairs; ++round) values[round] = c->system[round];
    double system = median(values, pairs);
    printf("    %-40s %9.2f ms (%.2f-%.2f), user %.2f ms, system %.2f ms\n", c->name, wall * 1e3,
           fastest * 1e3, slowest * 1e3, user * 1e3, system * 1e3);
  }
  return missed ? 1 : 0;
}
