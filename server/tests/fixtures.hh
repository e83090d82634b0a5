// What the API tests of every domain share: submitting jobs to an in-process server (one held
// mid-way by the fake pipeline among them), reading them back, and a table of refusals.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support.hh"

namespace qvt {

// Uploads content as talk.wav with the extra form fields; the new job's id (and a test
// failure when the upload is refused).
std::string submit(InProcessServer& s, const std::string& content, std::vector<FormPart> extra = {});
// A job the fake pipeline holds at "Transcribing" until pipeline().release(); returns once it
// is held. content must start with GATE.
std::string submit_gated(InProcessServer& s, std::vector<FormPart> extra = {}, const std::string& content = "GATE");

json get_job(InProcessServer& s, const std::string& id);
bool wait_status(InProcessServer& s, const std::string& id, const std::string& status);
json result_of(InProcessServer& s, const std::string& id);
Response post_json(InProcessServer& s, const std::string& path, const json& body);
// Progress subscribers of a job.
size_t subscribers(InProcessServer& s, const std::string& id);

// A request the server must refuse with status and a JSON detail containing detail_part.
struct Refusal {
  std::string what, method, path, body;
  int status;
  std::string detail_part;
  std::string content_type = "application/json";
};
void expect_refusals(InProcessServer& s, const std::vector<Refusal>& cases);

// A value percent-encoded for a query or path.
std::string enc(const std::string& v);

// An editorial document whose segments were transcribed with these durations and rows (records
// with start, end, speaker and text), made without a watch folder.
struct Doc {
  std::string id;
  std::vector<std::string> segments;
};
Doc make_document(InProcessServer& s, const std::string& name, const std::vector<std::pair<double, json>>& parts);

// A data folder (data_) on a tmpfs of its own, small enough to fill; skipped, saying why, where
// no file system can be mounted.
class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes a file until at most leave bytes are free.
  void fill(uint64_t leave = 0);
  void unfill();

  std::string mount_, data_;
};

}  // namespace qvt
