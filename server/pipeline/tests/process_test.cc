// Child processes: arguments reach the program untouched, the server's descriptors do not.
#include "process.hh"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

using qv::pipeline::run_process;

TEST(Process, ArgumentsPassUntouchedAndDescriptorsStayBehind) {
  // Deliberately without close-on-exec, and numbered well above the descriptor ls opens for
  // itself (which is 3 when nothing else is open).
  int first = open("/dev/null", O_RDONLY);
  int fd = fcntl(first, F_DUPFD, 100);
  close(first);
  ASSERT_GE(fd, 100);
  auto r = run_process({"sh", "-c", "printf '%s|' \"$@\"; ls /proc/self/fd >&2", "sh", "$(id)", "a b", "'q'", ""});
  close(fd);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "$(id)|a b|'q'||");
  // 0, 1, 2 and the descriptor ls opens for /proc/self/fd; never the one opened above.
  std::string listed = "\n" + r.err_tail;
  EXPECT_EQ(listed.find("\n" + std::to_string(fd) + "\n"), std::string::npos) << r.err_tail;

  EXPECT_THROW(run_process({"/nonexistent/tool"}), std::runtime_error);
  EXPECT_EQ(run_process({"sh", "-c", "echo oops >&2; exit 3"}).exit_code, 3);
  EXPECT_EQ(qv::pipeline::last_line("first\nsecond\r\nframe=1\rError here  \n\n"), "Error here");
}

TEST(Process, CancelKillsTheChild) {
  std::atomic<bool> cancel{false};
  std::thread setter([&] { cancel = true; });
  auto r = run_process({"sleep", "600"}, &cancel);
  setter.join();
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.exit_code, -1);  // ended by the signal, not by itself
}
