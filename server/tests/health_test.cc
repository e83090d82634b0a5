// /api/health.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fixtures.hh"

namespace {

using qvt::InProcessServer;
using qvt::json;
using qvt::Response;
namespace fs = std::filesystem;

TEST(Health, DescribesThisMachine) {
  InProcessServer s;
  Response r = qvt::request(s.port(), "GET", "/api/health");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "application/json");
  json j = r.js();
  // The expected value comes from the machine the test runs on, so it passes with and without an
  // NVIDIA driver; name and memory are checked by type alone.
  EXPECT_EQ(j["gpu"]["available"], fs::exists("/proc/driver/nvidia/gpus"));
  EXPECT_TRUE(j["gpu"]["device_name"].is_string());
  EXPECT_TRUE(j["gpu"]["vram_total_gb"].is_number());
  EXPECT_EQ(j["system"]["platform"], "Linux");
  EXPECT_GT(j["system"]["cpu_count"].get<int>(), 0);
  EXPECT_GT(j["system"]["memory_total_gb"].get<double>(), 0);
}

TEST(Health, SaysHowBusyTheServerIs) {
  InProcessServer s;
  auto queue = [&] { return qvt::request(s.port(), "GET", "/api/health").js()["queue"]; };
  EXPECT_EQ(queue(), (json{{"queued", 0}, {"processing", 0}}));
  // The default four workers: four held jobs run, the fifth waits.
  for (int i = 0; i < 5; ++i) qvt::submit(s, "GATE");
  // Waits at most 200 x 10 ms, two seconds, for four jobs to reach the gate; counting earlier
  // could still find some of them queued.
  for (int i = 0; i < 200 && s.pipeline().gated < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(queue(), (json{{"queued", 1}, {"processing", 4}}));
  s.pipeline().release();
  // The counts follow the jobs as they finish, not only as they start.
  EXPECT_TRUE(qvt::wait_until([&] { return queue() == json{{"queued", 0}, {"processing", 0}}; }));
}

TEST(Health, OnlyGet) {
  InProcessServer s;
  qvt::expect_refusals(s, {{"wrong method on health", "DELETE", "/api/health", "", 405, "Method Not Allowed"}});
  // Asked again because expect_refusals does not hand back the headers, and a 405 has to name the
  // methods that are allowed.
  Response r = qvt::request(s.port(), "DELETE", "/api/health");
  EXPECT_EQ(r.header("allow"), "GET");
}

}  // namespace
