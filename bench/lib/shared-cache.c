// What running side by side costs each thread on this machine: THREADS threads at once, each
// walking at random through a working set of its own (MB megabytes; 0: none, arithmetic only),
// against one such thread alone. Prints the median of the threads' CPU time over the one
// alone's. Recognisers read tens of megabytes of model tables each; where twelve at once take
// much more CPU time each than one alone, the cores share a cache or memory too small for them.
// usage: shared-cache MB THREADS
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static size_t words;
static const long kSteps = 100000000;

static void* walk(void* out) {
  unsigned long* a = calloc(words, sizeof *a);
  unsigned long x = 1, s = 0;
  struct timespec t0, t1;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
  for (long i = 0; i < kSteps; i++) {
    x = x * 6364136223846793005ul + 1442695040888963407ul;
    s += a[(x >> 20) % words];
    a[(x >> 30) % words] = s;
  }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
  *(double*)out = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9 + (double)(s == 42);
  free(a);
  return NULL;
}

static int cmp(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int n = atoi(argv[2]);
  words = atoi(argv[1]) ? (size_t)atoi(argv[1]) * 1024 * 1024 / sizeof(unsigned long) : 1;
  double alone, cpu[256];
  pthread_t t[256];
  if (n < 1 || n > 256) return 2;
  walk(&alone);
  for (int i = 0; i < n; i++) pthread_create(&t[i], NULL, walk, &cpu[i]);
  for (int i = 0; i < n; i++) pthread_join(t[i], NULL);
  qsort(cpu, (size_t)n, sizeof *cpu, cmp);
  printf("%.2f\n", cpu[n / 2] / alone);
  return 0;
}
