// Runs one command and writes its peak resident set (KiB), user + system CPU
// seconds and exit status to a result file:
//   bench_launch <result-file> <command> [arguments...]
// The peak of a process started straight from a large parent would include
// the parent's own resident pages (Linux carries the old address space's
// high-water mark across exec), so bench_e2e measures through this small
// process instead: the child's figure is then its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_launch <result-file> <command> [args...]\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) return 1;
  FILE *out = std::fopen(argv[1], "w");
  if (!out) return 1;
  std::fprintf(out, "%ld %.6f %d\n", usage.ru_maxrss,
               usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 +
                   usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6,
               WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  return std::fclose(out) == 0 ? 0 : 1;
}
