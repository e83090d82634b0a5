// /api/models.
#include <gtest/gtest.h>

#include "fixtures.hh"

namespace {

using qvt::InProcessServer;
using qvt::json;
using qvt::Response;

// Runs an in-process server for each test and checks the model list, the outcomes of a download
// request and the refusal of wrong methods over HTTP.
TEST(Models, ListAndDownload) {
  InProcessServer s;
  json list = qvt::request(s.port(), "GET", "/api/models").js();
  // These two are ASSERTs so that a wrong shape ends the test before list[0] and list[1] are read.
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "en-us");
  EXPECT_EQ(list[0]["downloaded"], true);
  EXPECT_EQ(list[0]["size_mb"], 36);
  EXPECT_EQ(list[0]["size_estimate"], "36 MB");
  EXPECT_EQ(list[1]["downloaded"], false);

  // The list has just shown en-us as downloaded, so asking again succeeds with an empty object.
  Response ok = qvt::request(s.port(), "POST", "/api/models/en-us/download");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{}");
  Response unknown = qvt::request(s.port(), "POST", "/api/models/gigantic/download");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_NE(unknown.js().value("detail", "").find("gigantic"), std::string::npos);
  // Unlike the 404 above, 409 means the name is known but the model can't be fetched.
  Response cannot = qvt::request(s.port(), "POST", "/api/models/large-v3/download");
  EXPECT_EQ(cannot.status, 409);
  EXPECT_NE(cannot.js().value("detail", "").find("no network"), std::string::npos);
  // A job asking for a model listed but not downloaded is refused (the refusal table of jobs).
}

TEST(Models, WrongMethods) {
  InProcessServer s;
  qvt::expect_refusals(
      s, {
             {"wrong method on models", "DELETE", "/api/models", "", 405, "Method Not Allowed"},
             {"model download with GET", "GET", "/api/models/en-us/download", "", 405, "Method Not Allowed"},
         });
}

}  // namespace
