// Refused requests to /api/jobs: a JSON detail, a fitting status, and nothing left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "fixtures.hh"

namespace {

using qvt::FormPart;
using qvt::InProcessServer;
using qvt::json;
using qvt::Response;
namespace fs = std::filesystem;

// Every bad request gets a JSON detail and a fitting status.
TEST(BadInput, Table) {
  qv::ServerOptions o;
  // The limit sits between the small forms below, which must pass the size check to reach their
  // own errors, and the 5000-byte file of the "oversize upload" row, which must be refused with
  // 413.
  o.max_upload_bytes = 4096;
  InProcessServer s(o);
  // The download rows need a job that really has an output, since against a job without one every
  // 404 would pass for the wrong reason.
  std::string done = qvt::submit(s, "audio", {{"output_formats", "[\"txt\"]"}});
  ASSERT_TRUE(qvt::wait_status(s, done, "complete"));
  // This real output name also serves the rows that add a NUL escape or a path below it, so that
  // the addition alone is what gets refused.
  std::string out_name = qvt::request(s.port(), "GET", "/api/jobs/" + done + "/result").js()["output_files"]["txt"];
  // A second job's output, to prove one job cannot serve another's files.
  std::string other = qvt::submit(s, "audio", {{"output_formats", "[\"json\"]"}});
  ASSERT_TRUE(qvt::wait_status(s, other, "complete"));
  std::string other_name = qvt::request(s.port(), "GET", "/api/jobs/" + other + "/result").js()["output_files"]["json"];

  const std::string B = "bnd";
  const std::string mp = "multipart/form-data; boundary=" + B;
  // Bodies are built with the same boundary that mp announces. If the two differed, every form row
  // would fail as malformed before reaching the field it is about.
  auto form = [&](const std::vector<FormPart>& parts) { return qvt::multipart_body(parts, B); };
  // A well-formed upload that two rows spoil in different ways. The closing delimiter "--bnd--" is
  // 7 characters, so cutting the last 10 bytes breaks it, while the "no boundary" row sends the
  // body whole under a header that names no boundary.
  std::string full = form({{"file", "abc", "a.wav"}});
  const std::string dl = "/api/jobs/" + done + "/download/";

  // Each row gives a description, method, target, body, expected status, a text expected in the
  // detail and, for forms, the content type. The order must match the members of Refusal. Rows
  // with an empty text pin the status without pinning a wording.
  const std::vector<qvt::Refusal> cases = {
      {"missing file part", "POST", "/api/jobs", form({{"model", "en-us"}}), 400, "Missing file part", mp},
      {"file field without a file name", "POST", "/api/jobs", form({{"file", "abc"}}), 400, "Missing file part", mp},
      {"truncated multipart", "POST", "/api/jobs", full.substr(0, full.size() - 10), 400, "Malformed multipart", mp},
      {"garbage instead of multipart", "POST", "/api/jobs", "hello there", 400, "Malformed multipart", mp},
      {"not multipart", "POST", "/api/jobs", "{}", 400, "multipart/form-data"},
      {"no boundary", "POST", "/api/jobs", full, 400, "multipart/form-data", "multipart/form-data"},
      {"two files", "POST", "/api/jobs", form({{"file", "a", "a.wav"}, {"file", "b", "b.wav"}}), 400, "one file", mp},
      {"bad num_speakers", "POST", "/api/jobs", form({{"file", "a", "a.wav"}, {"num_speakers", "two"}}), 400,
       "num_speakers", mp},
      {"negative num_speakers", "POST", "/api/jobs", form({{"file", "a", "a.wav"}, {"num_speakers", "-1"}}), 400,
       "num_speakers", mp},
      {"bad diarize", "POST", "/api/jobs", form({{"file", "a", "a.wav"}, {"diarize", "maybe"}}), 400, "diarize", mp},
      {"output_formats not JSON", "POST", "/api/jobs", form({{"file", "a", "a.wav"}, {"output_formats", "[json"}}), 400,
       "output_formats", mp},
      {"output_formats not a list", "POST", "/api/jobs", form({{"file", "a", "a.wav"}, {"output_formats", "\"json\""}}),
       400, "output_formats", mp},
      {"unknown output format", "POST", "/api/jobs", form({{"file", "a", "a.wav"}, {"output_formats", "[\"pdf\"]"}}),
       400, "pdf", mp},
      {"a model the server lacks", "POST", "/api/jobs", form({{"file", "a", "a.wav"}, {"model", "base"}}), 400,
       "Model \"base\" is not available on this server; its models: en-us", mp},
      {"a model listed but not downloaded", "POST", "/api/jobs", form({{"file", "a", "a.wav"}, {"model", "large-v3"}}),
       400, "its models: en-us", mp},
      {"a language the server lacks", "POST", "/api/jobs", form({{"file", "a", "a.wav"}, {"language", "fr"}}), 400,
       "Language \"fr\" is not available on this server; its languages: en", mp},
      {"a language the model lacks", "POST", "/api/jobs",
       form({{"file", "a", "a.wav"}, {"model", "en-us"}, {"language", "de-DE"}}), 400,
       "not available with model \"en-us\", which recognises en", mp},
      {"oversize upload", "POST", "/api/jobs", form({{"file", std::string(5000, 'x'), "big.wav"}}), 413, "too large",
       mp},
      {"unknown job", "GET", "/api/jobs/no-such-job", "", 404, "Job not found"},
      {"unknown job result", "GET", "/api/jobs/no-such-job/result", "", 404, "Job not found"},
      {"unknown job delete", "DELETE", "/api/jobs/no-such-job", "", 404, "Job not found"},
      {"unknown job download", "GET", "/api/jobs/no-such-job/download/" + out_name, "", 404, "Job not found"},
      {"download of a name that is no output", "GET", dl + "input.wav", "", 404, "File not found"},
      {"download of another job's output", "GET", dl + other_name, "", 404, "File not found"},
      {"download with encoded slash", "GET", dl + "..%2F..%2Fquorvane.db", "", 404, ""},
      {"download with encoded dots and slash", "GET", dl + "%2e%2e%2finput.wav", "", 404, ""},
      {"download with NUL", "GET", dl + out_name + "%00.txt", "", 404, ""},
      {"download with bad escape", "GET", dl + "%zz", "", 400, "Bad request"},
      {"download climbing out with dot segments", "GET", dl + "../../../quorvane.db", "", 404, ""},
      {"download climbing out with encoded dots", "GET", dl + "%2e%2e/%2e%2e/%2e%2e/quorvane.db", "", 404, ""},
      {"download with a path below", "GET", dl + out_name + "/x", "", 404, ""},
      {"unknown api route", "GET", "/api/nothing-here", "", 404, "Not Found"},
      {"outside the api", "GET", "/index.html", "", 404, "Not Found"},
      {"wrong method on jobs", "PUT", "/api/jobs", "{}", 405, "Method Not Allowed"},
      {"wrong method on a job", "POST", "/api/jobs/" + done, "{}", 405, "Method Not Allowed"},
      {"progress without upgrade", "GET", "/api/jobs/" + done + "/progress", "", 426, "WebSocket"},
  };
  // All rows run against this one server, so whatever a single refusal left behind would show in
  // the checks that follow.
  qvt::expect_refusals(s, cases);

  // None of them created a job or left a file behind.
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs").js().size(), 2u);
  // Checked at once, without polling: by the time the refusals have been answered, their partial
  // uploads must already be gone.
  EXPECT_TRUE(fs::is_empty(s.data_dir() + "/tmp"));
  // And the server still works.
  EXPECT_EQ(qvt::request(s.port(), "GET", dl + out_name).status, 200);
}

// Both requests are written by hand because neither is a complete HTTP exchange: the first
// announces a body it never sends, the second streams one it never ends.
TEST(BadInput, OversizeIsRefusedBeforeTheBodyAndWhileStreaming) {
  qv::ServerOptions o;
  o.max_upload_bytes = 4096;
  InProcessServer s(o);
  // Declared too large: answered from the headers alone, without sending a body.
  Response early = qvt::raw_request(s.port(),
                                    "POST /api/jobs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                                    "boundary=b\r\nContent-Length: 10000000000\r\n\r\n");
  // The declared length of 10000000000 does not fit in 32 bits either, so the comparison with the
  // 4096-byte limit has to be made on a wider integer to be exact.
  EXPECT_EQ(early.status, 413);
  EXPECT_NE(early.js().value("detail", "").find("too large"), std::string::npos);
  // No length given: counted as it streams in, and answered while the client is still sending.
  std::string body = qvt::multipart_body({{"file", std::string(10000, 'x'), "a.wav"}}, "b");
  std::string chunked;
  // The body is a little over 10000 bytes, so it makes at least 11 pieces; substr shortens the
  // last one. Four pieces carry 4000 bytes and the fifth brings 5000, so the 4096 limit is passed
  // with more than half of the chunks still to come.
  for (size_t off = 0; off < body.size(); off += 1000) {
    std::string piece = body.substr(off, 1000);
    char len[16];
    // Chunked coding wants the length in hexadecimal: a full piece of 1000 bytes is announced as
    // "3e8". With pieces of at most 1000 bytes the 16-character buffer has ample room.
    std::snprintf(len, sizeof len, "%zx", piece.size());
    // The zero-length chunk that would end the body is deliberately not added after the loop, so a
    // server that waited for the end would never answer.
    chunked += std::string(len) + "\r\n" + piece + "\r\n";
  }
  // The body is never finished: the answer must come as soon as the limit is passed.
  Response streamed =
      qvt::raw_request(s.port(),
                       "POST /api/jobs HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
                       "multipart/form-data; boundary=b\r\nTransfer-Encoding: chunked\r\n\r\n" +
                           chunked);
  EXPECT_EQ(streamed.status, 413);
  // The raw text is compared, so an empty list must be rendered as "[]" and not as null or an
  // empty body.
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs").body, "[]");
  // Polled here because the refusal goes out in the middle of an upload, and the temporary file
  // may disappear a moment after the answer.
  EXPECT_TRUE(qvt::wait_until([&] { return fs::is_empty(s.data_dir() + "/tmp"); }));
}

// A client that waits for the go-ahead gets the refusal instead, and never sends the body.
TEST(BadInput, OversizeAskingToContinueIsRefusedInsteadOfTheGoAhead) {
  qv::ServerOptions o;
  // The request below announces 10000 bytes, over this limit, so the headers alone are enough to
  // decide.
  o.max_upload_bytes = 4096;
  InProcessServer s(o);
  Response r = qvt::raw_request(s.port(),
                                "POST /api/jobs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                                "boundary=b\r\nContent-Length: 10000\r\nExpect: 100-continue\r\n\r\n");
  // The first status seen must be the final 413; an interim 100 would invite the client to send
  // the body.
  EXPECT_EQ(r.status, 413);
  // The client may or may not still send its 10000 bytes. On a connection kept open they could be
  // taken for the next request, so the server has to announce that it closes.
  EXPECT_EQ(r.header("connection"), "close");
  EXPECT_NE(r.js().value("detail", "").find("too large"), std::string::npos);
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs").body, "[]");
}

TEST(BadInput, UploadCutOffMidwayLeavesNothing) {
  InProcessServer s;
  // Content-Length below promises this whole body, but only its first 50000 bytes are sent, so the
  // connection ends with the upload half received.
  std::string body = qvt::multipart_body({{"file", std::string(100000, 'x'), "a.wav"}}, "b");
  qvt::raw_request(s.port(),
                   "POST /api/jobs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                   "Content-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 50000),
                   true);
  // No answer marks the moment when the server notices the lost connection, so the clean-up can
  // only be waited for.
  EXPECT_TRUE(qvt::wait_until([&] { return fs::is_empty(s.data_dir() + "/tmp"); }));
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/jobs").body, "[]");
  // A broken upload must end only its own request, so the server is asked for a sign of life.
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/health").status, 200);
}

}  // namespace
