/*
 * Checks the two halves of start-up: running work on a separate thread with a large stack, and
 * building the context from two base directories and an asset table. The thread tests let the work
 * write to locals of the test and read them once run_on_large_stack returns, so they depend on
 * that call waiting for its worker.
 */
#include "app_context.hh"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace quorvane {
namespace {

TEST(StartupThread, RunsTheWorkOnAnEightMebibyteStack) {
  std::size_t stack = 0;
  pthread_t worker{};
  const StartupResult r = run_on_large_stack([&] {
    worker = pthread_self();
    pthread_attr_t attr;
    // A failed assertion here leaves only the lambda; the stack size then stays 0 and the size
    // check below fails as well.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  EXPECT_EQ(r.status, StartupStatus::ok);
  EXPECT_FALSE(pthread_equal(worker, pthread_self()));
  EXPECT_GE(stack, kContextThreadStack);
  EXPECT_EQ(kContextThreadStack, 8388608u);
}

TEST(StartupThread, ReportsWorkThatThrowsAndAThreadThatCannotStart) {
  const StartupResult failed = run_on_large_stack([] { throw std::runtime_error("no table"); });
  EXPECT_EQ(failed.status, StartupStatus::work_failed);
  EXPECT_EQ(failed.detail, "no table");

  bool ran = false;
  // No address space holds a stack this large.
  const StartupResult refused = run_on_large_stack([&] { ran = true; }, std::size_t{1} << 62);
  EXPECT_EQ(refused.status, StartupStatus::thread_not_created);
  EXPECT_FALSE(refused.detail.empty());
  // The flag proves that the work is not run on the calling thread as a fallback.
  EXPECT_FALSE(ran);
}

TEST(AppContext, CarriesTheIdentityWindowAndStorage) {
  const AppContext ctx = build_app_context("/home/u/.local/share", "/home/u/.cache", asset_table());
  EXPECT_EQ(ctx.identity.product_name, "Quorvane");
  EXPECT_EQ(ctx.identity.version, "1.0.0");
  EXPECT_EQ(ctx.window.title, "Quorvane");
  EXPECT_EQ(ctx.window.label, "main");
  EXPECT_EQ(ctx.window.width, 1200);
  EXPECT_EQ(ctx.window.height, 800);
  EXPECT_EQ(ctx.window.min_width, 800);
  EXPECT_EQ(ctx.window.min_height, 600);
  EXPECT_EQ(ctx.storage.data_dir, "/home/u/.local/share/" + ctx.identity.app_id);
  EXPECT_EQ(ctx.storage.cache_dir, "/home/u/.cache/" + ctx.identity.app_id);
  EXPECT_EQ(ctx.start_uri, "quorvane://localhost/index.html");

  ASSERT_EQ(ctx.identity.icon_size, 32);
  ASSERT_EQ(ctx.identity.icon.size(), 32u * 32 * 4);
  // Steps one pixel at a time: 32 * 32 * 4 is 4096 bytes, so 1024 pixels, which must all hold the
  // same four bytes.
  for (std::size_t i = 0; i < ctx.identity.icon.size(); i += 4) {
    ASSERT_EQ(ctx.identity.icon[i], 0x4F);
    ASSERT_EQ(ctx.identity.icon[i + 1], 0x46);
    ASSERT_EQ(ctx.identity.icon[i + 2], 0xE5);
    ASSERT_EQ(ctx.identity.icon[i + 3], 0xFF);
  }
}

TEST(AppContext, FailsWithoutAStartPage) {
  const unsigned char bytes[] = {0x0b, 0x00, 0x80, 0x3c, 0x73, 0x76, 0x67, 0x2f, 0x3e, 0x03};
  const Asset no_start[] = {{"/logo.svg", bytes, sizeof bytes}};
  EXPECT_THROW(build_app_context("/d", "/c", no_start), std::runtime_error);
  // The table is the one that builds a context in the test above, so here the empty data directory
  // must cause the throw.
  EXPECT_THROW(build_app_context("", "/c", asset_table()), std::runtime_error);
}

}  // namespace
}  // namespace quorvane
