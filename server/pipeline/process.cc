/*
 * Starts a program with its stdin on /dev/null and its stdout and stderr on two pipes, then serves
 * both pipes from one poll loop, so a child that fills one while the other is quiet does not
 * stall. The loop runs until both pipes reach end of file, and then waitpid collects the exit
 * status. A set cancel flag kills the child from inside that loop. last_line stands apart and
 * works on text alone.
 */
#include "process.hh"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace qv::pipeline {

namespace {

constexpr size_t kErrTailBytes = 8192;

// Owns both ends. -1 marks a closed end, so the destructor can follow an explicit close without
// closing the same number twice.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + strerror(errno));
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (fd[0] >= 0) ::close(fd[0]);
    fd[0] = -1;
  }
  void close_write() {
    if (fd[1] >= 0) ::close(fd[1]);
    fd[1] = -1;
  }
};

}  // namespace

std::string last_line(const std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' ')) --end;
    // Searches back from the last character kept: "a\n10%\r20%\r\n" is cut to end after "20%", the
    // line is then "10%\r20%", and the result is "20%".
    size_t begin = text.rfind('\n', end == 0 ? 0 : end - 1);
    begin = begin == std::string::npos ? 0 : begin + 1;
    std::string line = text.substr(begin, end - begin);
    size_t cr = line.rfind('\r');  // ffmpeg redraws status lines with CR
    if (cr != std::string::npos) line = line.substr(cr + 1);
    while (!line.empty() && line.front() == ' ') line.erase(line.begin());
    if (!line.empty()) return line;
    end = begin;
  }
  return {};
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::atomic<bool>* cancel,
                          const std::function<void(const std::string&)>& on_stdout_line) {
  if (argv.empty()) throw std::invalid_argument("run_process: empty argv");
  Pipe out, err;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The copies on 1 and 2 stay open across exec, unlike the O_CLOEXEC originals. They must be made
  // before the close from 3 upwards, which takes the originals away.
  posix_spawn_file_actions_adddup2(&fa, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err.fd[1], 2);
  // The server's sockets and database stay with the server, whoever forgot O_CLOEXEC.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Default signal dispositions and mask in the child, whatever the server set for itself.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + strerror(rc));
  // While the parent held a write end, its own reads would never see end of file and the loop
  // below would not finish.
  out.close_write();
  err.close_write();

  ProcessResult result;
  std::string line_buf;
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    if (cancel && cancel->load() && !result.cancelled) {
      result.cancelled = true;
      kill(pid, SIGKILL);
    }
    pollfd fds[2];
    int n = 0;
    int out_idx = -1, err_idx = -1;
    if (out_open) {
      fds[n] = {out.fd[0], POLLIN, 0};
      out_idx = n++;
    }
    if (err_open) {
      fds[n] = {err.fd[0], POLLIN, 0};
      err_idx = n++;
    }
    // The 100 ms limit lets the cancel flag be noticed while the child is silent.
    int pr = poll(fds, n, 100);
    if (pr < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Tests for any event, since a hang-up can come without POLLIN and the read must still find
    // the end.
    if (out_idx >= 0 && fds[out_idx].revents) {
      ssize_t got = read(out.fd[0], buf, sizeof buf);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        out_open = false;
      } else if (on_stdout_line) {
        // A read can stop mid-line: "ab\ncd" then "e\n" gives "ab" and "cde".
        line_buf.append(buf, size_t(got));
        size_t nl;
        while ((nl = line_buf.find('\n')) != std::string::npos) {
          on_stdout_line(line_buf.substr(0, nl));
          line_buf.erase(0, nl + 1);
        }
      } else {
        result.out.append(buf, size_t(got));
      }
    }
    if (err_idx >= 0 && fds[err_idx].revents) {
      ssize_t got = read(err.fd[0], buf, sizeof buf);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        err_open = false;
      } else {
        result.err_tail.append(buf, size_t(got));
        // Cut to 8192 bytes only once past 16384, so that not every read shifts the buffer; the
        // tail returned can therefore hold up to 16384.
        if (result.err_tail.size() > 2 * kErrTailBytes)
          result.err_tail.erase(0, result.err_tail.size() - kErrTailBytes);
      }
    }
  }
  // The last line may lack a newline.
  if (on_stdout_line && !line_buf.empty()) on_stdout_line(line_buf);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // A flag set after the loop's last check still counts, even if the child exited normally.
  if (cancel && cancel->load()) result.cancelled = true;
  return result;
}

}  // namespace qv::pipeline
