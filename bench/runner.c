/* Times whole commands, interleaved: every round runs each command once, in turn.
 *
 *   runner ROUNDS SPEC_FILE
 *
 * SPEC_FILE holds one command a line: LABEL<TAB>DIR<TAB>STDIN<TAB>MAX_ROUNDS<TAB>ARGV...
 * (arguments separated by single spaces; STDIN "-" means /dev/null; MAX_ROUNDS 0 means every
 * round). Standard output and standard error of the commands go to /dev/null. For each run a
 * line "LABEL<TAB>ROUND<TAB>SECONDS<TAB>MAX_RSS_KIB<TAB>EXIT" is written to standard output. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { MAX_COMMANDS = 64, MAX_ARGS = 32 };

struct command {
  char* label;
  char* dir;
  char* input;
  int max_rounds;
  char* argv[MAX_ARGS + 1];
};

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int parse(char* line, struct command* c) {
  line[strcspn(line, "\n")] = '\0';
  char* fields[5];
  for (int i = 0; i < 5; ++i) {
    fields[i] = strsep(&line, "\t");
    if (fields[i] == NULL) return 0;
  }
  c->label = strdup(fields[0]);
  c->dir = strdup(fields[1]);
  c->input = strdup(fields[2]);
  c->max_rounds = atoi(fields[3]);
  int n = 0;
  char* rest = strdup(fields[4]);
  for (char* arg; n < MAX_ARGS && (arg = strsep(&rest, " ")) != NULL;) {
    if (*arg != '\0') c->argv[n++] = arg;
  }
  c->argv[n] = NULL;
  return n > 0;
}

static void run(const struct command* c, int round) {
  const double start = now();
  const pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    exit(2);
  }
  if (pid == 0) {
    const int in = open(strcmp(c->input, "-") == 0 ? "/dev/null" : c->input, O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || chdir(c->dir) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execvp(c->argv[0], c->argv);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) {
    perror("wait4");
    exit(2);
  }
  const double seconds = now() - start;
  printf("%s\t%d\t%.6f\t%ld\t%d\n", c->label, round, seconds, usage.ru_maxrss,
         WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  fflush(stdout);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: runner ROUNDS SPEC_FILE\n", stderr);
    return 2;
  }
  const int rounds = atoi(argv[1]);
  FILE* plan = fopen(argv[2], "r");
  if (plan == NULL || rounds < 1) {
    fputs("runner: cannot read the plan file, or no rounds\n", stderr);
    return 2;
  }
  static struct command commands[MAX_COMMANDS];
  int count = 0;
  char line[4096];
  while (count < MAX_COMMANDS && fgets(line, sizeof line, plan) != NULL) {
    if (line[0] != '#' && line[0] != '\n' && parse(line, &commands[count])) ++count;
  }
  fclose(plan);
  for (int round = 1; round <= rounds; ++round) {
    for (int i = 0; i < count; ++i) {
      if (commands[i].max_rounds == 0 || round <= commands[i].max_rounds) run(&commands[i], round);
    }
  }
  return 0;
}
