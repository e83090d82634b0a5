// Files on an unlucky disk: a full one is answered 507 wherever it is met and leaves no file half
// written; what a crash left half written is gone at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "fixtures.hh"
#include "pipeline/whole_file.hh"

namespace {

using qvt::InProcessServer;
using qvt::json;
using qvt::Response;
using qvt::SmallDisk;
namespace fs = std::filesystem;

json rows(size_t n, const std::string& word) {
  json out = json::array();
  for (size_t i = 0; i < n; ++i)
    out.push_back({{"start", double(i)},
                   {"end", i + 0.9},
                   {"speaker", "SPEAKER_0" + std::to_string(i % 2)},
                   {"text", word + " " + std::to_string(i) + ", which the clerk read into the record in full."}});
  return out;
}

Response post(InProcessServer& s, const std::string& path, const json& body = nullptr) {
  if (body.is_null()) return qvt::request(s.port(), "POST", path);
  return qvt::post_json(s, path, body);
}

// A document of one segment, reviewed by Ann and ready to merge.
std::string reviewed_document(InProcessServer& s, const std::string& name, const json& transcript) {
  qvt::Doc doc = qvt::make_document(s, name, {{3600, transcript}});
  const std::string seg = "/api/editorial/segments/" + doc.segments[0];
  EXPECT_EQ(post(s, seg + "/claim?editor_name=Ann").status, 200);
  EXPECT_EQ(post(s, seg + "/submit-review", {{"editor_name", "Ann"}, {"segments", transcript}}).status, 200);
  return doc.id;
}

// The names in folder, hidden ones included (none when it is gone).
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename());
  return out;
}

void expect_no_space(const Response& r, const std::string& what) {
  EXPECT_EQ(r.status, 507) << what << ": " << r.body;
  EXPECT_EQ(r.js().value("detail", ""), "No space left on the server") << what;
}

TEST_F(SmallDisk, AFullDiskIsAnswered507EverywhereAndLeavesNoFileHalfWritten) {
  InProcessServer s({}, data_);
  const std::string pending = reviewed_document(s, "Hearing", rows(3000, "pending"));
  const std::string merged = reviewed_document(s, "Council", rows(3000, "merged"));
  ASSERT_EQ(post(s, "/api/editorial/documents/" + merged + "/merge").status, 200);
  std::string meeting = qvt::json_ok(s.port(), "POST", "/api/meetings", {{"title", "Council"}})["id"];
  qvt::json_ok(s.port(), "PUT", "/api/meetings/" + meeting, {{"document_id", merged}});
  // One item from the start: its discussion is every row of the recording.
  qvt::json_ok(s.port(), "POST", "/api/meetings/" + meeting + "/agenda",
               {{"title", "Hearing"}, {"video_timestamp", 0}});
  const std::string minutes = "/api/meetings/" + meeting + "/minutes/generate";
  const json verbatim = {{"template_type", "verbatim"}, {"format", "txt"}};

  // Room for a few of the database's pages, none for a file of tens of kilobytes.
  fill(16 << 10);
  expect_no_space(post(s, "/api/editorial/documents/" + pending + "/merge"), "merge");
  EXPECT_EQ(names_in(data_ + "/editorial/" + pending + "/exports"), std::vector<std::string>{});
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/editorial/documents/" + pending).js()["status"], "review");
  auto minutes_as = [&](const char* format) {
    json body = verbatim;
    body["format"] = format;
    expect_no_space(post(s, minutes, body), std::string("minutes as ") + format);
  };
  minutes_as("txt");
  minutes_as("pdf");
  fill();  // a Word document packs the same text into a few kilobytes
  minutes_as("docx");
  EXPECT_EQ(names_in(data_ + "/minutes/" + meeting), std::vector<std::string>{});
  // The writer itself: a full disk is said as such, and nothing of the file stays.
  try {
    qv::pipeline::write_whole_text(data_ + "/big.txt", std::string(1 << 20, 'x'));
    ADD_FAILURE() << "a file bigger than the free space was written";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_space_on_device) << e.what();
  }
  for (const auto& name : names_in(data_)) EXPECT_TRUE(name != "big.txt" && !qv::pipeline::is_part_file(name)) << name;
  expect_no_space(qvt::post_form(s.port(), {{"file", "audio", "talk.wav"}}), "an upload");

  unfill();
  Response done = post(s, "/api/editorial/documents/" + pending + "/merge");
  ASSERT_EQ(done.status, 200) << done.body;
  std::string exported = done.js()["export_files"]["json"];
  std::ifstream in(data_ + "/editorial/" + pending + "/exports/" + exported);
  json whole = json::parse(in, nullptr, false);
  ASSERT_TRUE(whole.is_object());
  EXPECT_EQ(whole["segments"].size(), 3000u);
  Response written = post(s, minutes, verbatim);
  ASSERT_EQ(written.status, 200) << written.body;
  EXPECT_EQ(names_in(data_ + "/minutes/" + meeting), std::vector<std::string>{written.js()["filename"]});
}

TEST(Leftovers, WhatACrashLeftHalfWrittenIsGoneAtTheNextStart) {
  std::string root = qvt::make_temp_dir(), data = root + "/data", out = root + "/home/out";
  qv::ServerOptions opts;
  opts.watch_root = root + "/home";
  std::string job, doc, meeting, minutes_file;
  {
    InProcessServer s(opts, data);
    ASSERT_EQ(qvt::request(s.port(), "PUT", "/api/config/watch", {{"Content-Type", "application/json"}},
                           json({{"outfolder", out}}).dump())
                  .status,
              200);
    job = qvt::submit(s, "audio");
    ASSERT_TRUE(qvt::wait_status(s, job, "complete"));
    doc = reviewed_document(s, "Council", rows(3, "kept"));
    ASSERT_EQ(post(s, "/api/editorial/documents/" + doc + "/merge").status, 200);
    meeting = qvt::json_ok(s.port(), "POST", "/api/meetings", {{"title", "Council"}})["id"];
    minutes_file = qvt::json_ok(s.port(), "POST", "/api/meetings/" + meeting + "/minutes/generate",
                                {{"format", "txt"}})["filename"];
  }
  const std::string exports = data + "/editorial/" + doc + "/exports";
  const std::vector<std::string> kept = {data + "/minutes/" + meeting + "/" + minutes_file,
                                         data + "/jobs/" + job + "/input.wav", exports + "/" + names_in(exports)[0]};
  // What a kill -9 leaves of every kind of write.
  const std::vector<std::string> left = {
      data + "/minutes/" + meeting + "/.part-3",            // minutes, as an older server named them
      data + "/minutes/" + meeting + "/.qv-part-0a1b2c3d",  // minutes
      exports + "/.qv-part-77",                             // a merge's exports
      data + "/jobs/" + job + "/out/.qv-part-5",            // a job's outputs
      data + "/jobs/" + job + "/out/.qv-part-5.Xy12Zw",     // the Word writer's own scratch file
      data + "/videos/.qv-part-9",                          // a playback copy
      data + "/videos/.0c6f9e1e-segment.webm.part",         // one, as an older server named it
      data + "/editorial/work/0c6f9e1e/audio.wav",          // a transcription under way
      data + "/tmp/3b1d.part",                              // an upload being received
      data + "/jobs/no-such-job/input.wav",                 // an upload being made a job
      out + "/.qv-part-1",                                  // an output copied to the output folder
      out + "/.hearing.srt.part",                           // one, as an older server named it
  };
  for (const auto& f : left) {
    fs::create_directories(fs::path(f).parent_path());
    std::ofstream(f) << "";
  }
  {
    InProcessServer s(opts, data);
    for (const auto& f : left) EXPECT_FALSE(fs::exists(f)) << f;
    for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
    Response download =
        qvt::request(s.port(), "GET", "/api/meetings/" + meeting + "/minutes/download/" + qvt::enc(minutes_file));
    EXPECT_EQ(download.status, 200);
  }
  qvt::remove_dir(root);
}

}  // namespace
