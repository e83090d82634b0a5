/*
 * Drives an in-process server over its own HTTP interface for tests and prepares the data they
 * need. The job helpers upload a form, then poll the API with fresh requests until the state they
 * wait for shows; documents are instead put straight into the editorial service, past the HTTP
 * layer. SmallDisk mounts a tmpfs in SetUp, lets a test fill and empty it, and unmounts it in
 * TearDown, with an empty mount_ meaning that nothing was mounted.
 */
#include "fixtures.hh"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "editorial/editorial_service.hh"

namespace qvt {

std::string submit(InProcessServer& s, const std::string& content, std::vector<FormPart> extra) {
  std::vector<FormPart> parts = {{"file", content, "talk.wav"}};
  parts.insert(parts.end(), extra.begin(), extra.end());
  Response r = post_form(s.port(), parts);
  EXPECT_EQ(r.status, 200) << r.body;
  return r.js().value("id", "");
}

std::string submit_gated(InProcessServer& s, std::vector<FormPart> extra, const std::string& content) {
  // Read before the upload so that jobs already held are not mistaken for this one. The exact
  // count below needs the tests to submit one held job at a time.
  int held = s.pipeline().gated.load();
  std::string id = submit(s, content, std::move(extra));
  EXPECT_TRUE(wait_until([&] { return s.pipeline().gated.load() == held + 1; })) << "the job never reached the gate";
  return id;
}

json get_job(InProcessServer& s, const std::string& id) { return request(s.port(), "GET", "/api/jobs/" + id).js(); }

bool wait_status(InProcessServer& s, const std::string& id, const std::string& status) {
  return wait_until([&] { return get_job(s, id).value("status", "") == status; });
}

json result_of(InProcessServer& s, const std::string& id) {
  return request(s.port(), "GET", "/api/jobs/" + id + "/result").js();
}

Response post_json(InProcessServer& s, const std::string& path, const json& body) {
  return request(s.port(), "POST", path, {{"Content-Type", "application/json"}}, body.dump());
}

size_t subscribers(InProcessServer& s, const std::string& id) { return s.app().hub().subscriber_count(id); }

void expect_refusals(InProcessServer& s, const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    std::map<std::string, std::string> h;
    if (!c.content_type.empty()) h["Content-Type"] = c.content_type;
    Response r = request(s.port(), c.method, c.path, h, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    json j = r.js();
    // Stops at the first answer of the wrong shape, since the next line would throw on a missing
    // detail.
    ASSERT_TRUE(j.is_object() && j["detail"].is_string()) << c.what << ": " << r.body;
    EXPECT_NE(j["detail"].get<std::string>().find(c.detail_part), std::string::npos) << c.what << ": " << r.body;
  }
}

std::string enc(const std::string& v) {
  char* e = g_uri_escape_string(v.c_str(), nullptr, FALSE);
  std::string out = e;
  g_free(e);
  return out;
}

Doc make_document(InProcessServer& s, const std::string& name, const std::vector<std::pair<double, json>>& parts) {
  auto& ed = s.app().editorial().service();
  for (size_t i = 0; i < parts.size(); ++i)
    ed.add_file(name, "part-" + std::to_string(i) + ".wav", "/nowhere/part.wav", 1, 1);
  Doc doc{ed.repo().document_by_folder(name)->id, {}};
  // Parts and stored segments are paired by index, so this relies on the service listing them in
  // the order they were added.
  auto segs = ed.repo().segments(doc.id);
  for (size_t i = 0; i < parts.size(); ++i) {
    qv::TranscriptResult r;
    r.duration = parts[i].first;
    for (const auto& x : parts[i].second) r.segments.push_back({x["start"], x["end"], x["speaker"], x["text"]});
    ed.finish_ingest(segs[i].id, r, false, std::nullopt);
    doc.segments.push_back(segs[i].id);
  }
  return doc;
}

void SmallDisk::SetUp() {
  mount_ = make_temp_dir();
  if (mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=24m") != 0) {
    // Taken before remove_dir, whose own calls may overwrite errno.
    std::string why = std::strerror(errno);
    remove_dir(mount_);
    // TearDown runs even after a skip; the empty name tells it there is nothing to unmount.
    mount_.clear();
    GTEST_SKIP() << "cannot mount a 24 MiB tmpfs for the full-disk test (" << why
                 << "; needs root or CAP_SYS_ADMIN): skipped";
  }
  data_ = mount_ + "/data";
}

void SmallDisk::TearDown() {
  if (mount_.empty()) return;
  // Detaches even if a file there is still open, and must come before the folder is removed, since
  // a mount point cannot be.
  umount2(mount_.c_str(), MNT_DETACH);
  remove_dir(mount_);
}

void SmallDisk::fill(uint64_t leave) {
  // Appends, so a second call goes on where the first stopped.
  std::ofstream out(mount_ + "/filler", std::ios::binary | std::ios::app);
  const std::string mib(1 << 20, 'x');
  auto free_now = [&] {
    struct statvfs st {};
    statvfs(mount_.c_str(), &st);
    // f_bavail counts blocks of f_frsize bytes available to unprivileged users.
    return uint64_t(st.f_bavail) * st.f_frsize;
  };
  // Big steps while there is room for them, then pages, so that what stays free is close to leave.
  for (size_t step : {mib.size(), size_t(4096)})
    while (free_now() >= leave + step && out.write(mib.data(), std::streamsize(step)) && out.flush()) {
    }
}

void SmallDisk::unfill() { std::filesystem::remove(mount_ + "/filler"); }

}  // namespace qvt
