// Sends ROUNDS bursts of COUNT concurrent requests to 127.0.0.1:PORT, each on a connection of
// its own opened at the same moment, and prints the worst round's p95 and max latency (ms,
// from connect to the end of the answer) and the requests that failed in all rounds.
// usage: http-burst PORT health|upload COUNT ROUNDS
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

// Builds one request in memory and sends that same buffer over n non-blocking sockets per round,
// driven by a single poll loop. A connection writes until sent reaches len, then reads until the
// peer closes, when its latency and verdict are stored. Connections still open when poll gives up
// after 30 s without an event are closed and counted as failed. Each round's latencies, failures
// included, are then sorted for its percentile.
struct conn {
  int fd;
  size_t sent;
  double start, ms;
  int ok, done;
  // Holds up to 15 bytes of the answer; the memset at the start of a round leaves the last byte
  // zero, so it is a C string.
  char head[16];
  size_t got;
};

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Compares and does not subtract, since a difference below 1 ms would become 0 as an int.
static int cmp(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  int port = atoi(argv[1]), upload = strcmp(argv[2], "upload") == 0, n = atoi(argv[3]), rounds = atoi(argv[4]);
  static char req[64 * 1024];
  size_t len;
  if (upload) {
    static char body[20 * 1024];
    // The body is finished first because the Content-Length header needs b.
    size_t b = (size_t)sprintf(body,
                               "--burst\r\nContent-Disposition: form-data; name=\"file\"; filename=\"small.wav\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\n");
    memset(body + b, 7, 16 * 1024);
    b += 16 * 1024;
    b += (size_t)sprintf(body + b, "\r\n--burst--\r\n");
    len = (size_t)sprintf(req,
                          "POST /api/jobs HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n"
                          "Content-Type: multipart/form-data; boundary=burst\r\nContent-Length: %zu\r\n\r\n",
                          port, b);
    memcpy(req + len, body, b);
    len += b;
  } else {
    // Both requests ask for Connection: close, so that recv returning 0 marks the end of the
    // answer.
    len = (size_t)sprintf(req, "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n", port);
  }
  struct sockaddr_in sa = {.sin_family = AF_INET, .sin_port = htons((unsigned short)port)};
  inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  struct conn* c = calloc((size_t)n, sizeof *c);
  struct pollfd* p = calloc((size_t)n, sizeof *p);
  double* ms = calloc((size_t)n, sizeof *ms);
  double worst_p95 = 0, worst_max = 0;
  int failed = 0;
  for (int r = 0; r < rounds; r++) {
    for (int i = 0; i < n; i++) {
      memset(&c[i], 0, sizeof c[i]);
      c[i].fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      c[i].start = now_ms();
      // Returns before the handshake ends, so the next socket can start at once; a refusal shows
      // up later through poll.
      connect(c[i].fd, (struct sockaddr*)&sa, sizeof sa);
    }
    int left = n;
    while (left > 0) {
      for (int i = 0; i < n; i++) {
        // poll skips a negative descriptor and sets its revents to 0.
        p[i].fd = c[i].done ? -1 : c[i].fd;
        p[i].events = c[i].sent < len ? POLLOUT : POLLIN;
      }
      if (poll(p, (nfds_t)n, 30000) <= 0) break;
      for (int i = 0; i < n; i++) {
        if (c[i].done || !p[i].revents) continue;
        char buf[65536];
        ssize_t k;
        if (c[i].sent < len && (p[i].revents & POLLOUT)) {
          // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a fatal SIGPIPE.
          k = send(c[i].fd, req + c[i].sent, len - c[i].sent, MSG_NOSIGNAL);
          if (k > 0)
            c[i].sent += (size_t)k;
          else if (errno != EAGAIN)
            goto end;
          continue;
        }
        k = recv(c[i].fd, buf, sizeof buf, 0);
        if (k < 0 && errno == EAGAIN) continue;
        if (k > 0) {
          if (c[i].got < sizeof c[i].head - 1) {
            size_t take = (size_t)k < sizeof c[i].head - 1 - c[i].got ? (size_t)k : sizeof c[i].head - 1 - c[i].got;
            memcpy(c[i].head + c[i].got, buf, take);
            c[i].got += take;
          }
          continue;
        }
        c[i].ok = strncmp(c[i].head, "HTTP/1.1 200", 12) == 0;
      end:
        c[i].ms = now_ms() - c[i].start;
        c[i].done = 1;
        close(c[i].fd);
        left--;
      }
    }
    for (int i = 0; i < n; i++) {
      if (!c[i].done) {
        close(c[i].fd);
        c[i].ms = now_ms() - c[i].start;
      }
      ms[i] = c[i].ms;
      failed += !c[i].ok;
    }
    qsort(ms, (size_t)n, sizeof *ms, cmp);
    // Nearest rank, rounded up: for n = 50, (4750 + 99) / 100 - 1 is index 47, the 48th smallest.
    double p95 = ms[(n * 95 + 99) / 100 - 1];
    if (p95 > worst_p95) worst_p95 = p95;
    if (ms[n - 1] > worst_max) worst_max = ms[n - 1];
  }
  printf("%.1f %.1f %d\n", worst_p95, worst_max, failed);
  return 0;
}
