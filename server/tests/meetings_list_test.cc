// GET /api/meetings: narrowed, paged, by month, rendered once per change and tagged for a 304.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.hh"
#include "meetings/meetings_service.hh"

namespace {

using qv::meetings::ListQuery;
using qvt::json;
using Titles = std::vector<std::string>;

// Gives each test a fresh server holding four meetings, and reaches its service directly as well
// as over HTTP, so that a change made one way can be observed the other way.
class MeetingsList : public ::testing::Test {
 protected:
  qvt::InProcessServer s;
  // Returns a reference to the service inside the running server and not a separate one, so direct
  // calls and requests share the same meetings and the same kept rendering.
  qv::meetings::MeetingsService& svc() { return s.app().meetings().service(); }

  void SetUp() override {
    // The starts are deliberately written with seconds, not at all, as a bare date and to the
    // minute, so ordering and month matching must cope with each form.
    svc().create({{"title", "March"}, {"scheduled_start", "2026-03-04T18:00:00"}, {"body_name", "Conseil Général"}});
    svc().create({{"title", "Undated"}, {"meeting_type", "workshop"}});
    svc().create({{"title", "May"}, {"scheduled_start", "2026-05-01"}, {"body_name", "Planning"}});
    svc().create({{"title", "Late May"}, {"scheduled_start", "2026-05-28T09:00"}, {"body_name", "Planning"}});
  }

  // Reduces a list to its titles in the order given, so one comparison checks both which meetings
  // were chosen and how they were sorted.
  Titles titles(const ListQuery& q) {
    Titles out;
    for (const auto& m : json::parse(*svc().list(q).json)) out.push_back(m["title"]);
    return out;
  }
};

TEST_F(MeetingsList, NarrowsAndPagesNewestFirst) {
  // The meeting without a date leads, then the latest start first: 28 May, 1 May, 4 March. This is
  // not the order of creation.
  EXPECT_EQ(titles({}), (Titles{"Undated", "Late May", "May", "March"}));
  // The match ignores case for accented letters too: É must equal é, which plain ASCII folding
  // would miss.
  EXPECT_EQ(titles({.body_name = "CONSEIL GÉNÉRAL"}), Titles{"March"});
  EXPECT_EQ(titles({.meeting_type = "workshop"}), Titles{"Undated"});
  // The bare date 2026-05-01 belongs to the month just as the start with a time does.
  EXPECT_EQ(titles({.month = "2026-05"}), (Titles{"Late May", "May"}));
  EXPECT_EQ(titles({.month = "2026-04"}), Titles{});
  EXPECT_EQ(titles({.unscheduled = true}), Titles{"Undated"});

  EXPECT_EQ(titles({.limit = 2}), (Titles{"Undated", "Late May"}));
  EXPECT_EQ(titles({.limit = 2, .offset = 2}), (Titles{"May", "March"}));
  EXPECT_EQ(titles({.offset = 3}), Titles{"March"});
  // An offset past the end is an empty page and not an error.
  EXPECT_EQ(titles({.limit = 2, .offset = 9}), Titles{});
  // Narrowing comes before paging: "planning" leaves Late May and May, and skipping one of these
  // gives May. Paging first would have skipped Undated instead.
  EXPECT_EQ(titles({.body_name = "planning", .limit = 1, .offset = 1}), Titles{"May"});
  // The total is the narrowed list's, whatever the page.
  EXPECT_EQ(svc().list({.limit = 1}).total, 4);
  EXPECT_EQ(svc().list({.body_name = "planning", .limit = 1}).total, 2);

  // Two meetings share Planning and one has no body name, so the names must come back without
  // repeats or blanks.
  EXPECT_EQ(svc().repo().body_names(std::nullopt), (Titles{"Conseil Général", "Planning"}));
  qv::meetings::MeetingFilter month;
  month.start_prefix = "2026-05";
  EXPECT_EQ(svc().repo().list(month).size(), 2u);
}

TEST_F(MeetingsList, IsRenderedOncePerChangeAndAnswers304WhileUnchanged) {
  // The whole list is the kept rendering itself, until a meeting changes.
  auto first = svc().list({});
  // Compares the pointers and not the text, so a second rendering with equal content would fail.
  EXPECT_EQ(svc().list({}).json, first.json);
  // A page carries the same tag as the whole list, because the tag follows changes of the meetings
  // and not the page asked for.
  EXPECT_EQ(svc().list({.limit = 1}).etag, first.etag);

  qvt::Response r = qvt::request(s.port(), "GET", "/api/meetings?limit=2&offset=1");
  ASSERT_EQ(r.status, 200) << r.body;
  // The total counts all four meetings although the page holds 2, so a client can work out how
  // many pages there are.
  EXPECT_EQ(r.header("x-total-count"), "4");
  EXPECT_EQ(r.header("cache-control"), "no-cache");
  EXPECT_EQ(r.js().size(), 2u);
  const std::string tag = r.header("etag");
  ASSERT_FALSE(tag.empty());
  qvt::Response same = qvt::request(s.port(), "GET", "/api/meetings?limit=2&offset=1", {{"If-None-Match", tag}});
  EXPECT_EQ(same.status, 304);
  EXPECT_TRUE(same.body.empty());

  // Any change of a meeting is a new rendering under another tag.
  std::string id = svc().create({{"title", "June"}, {"scheduled_start", "2026-06-02T18:00"}})["id"];
  qvt::Response changed = qvt::request(s.port(), "GET", "/api/meetings?limit=2&offset=1", {{"If-None-Match", tag}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(changed.header("x-total-count"), "5");
  EXPECT_NE(changed.header("etag"), tag);
  // The order matters: the meeting created above has to be updated and published before it is
  // removed, and the last step leaves the first four again.
  for (auto change : std::vector<std::function<void()>>{
           [&] {
             svc().update(id, {{"title", "June, moved"}});
           },
           [&] { svc().publish(id); },
           [&] { svc().remove(id); },
       }) {
    // The tag is taken anew just before each change, so every one of the three must make it stale
    // by itself.
    const std::string before = qvt::request(s.port(), "GET", "/api/meetings").header("etag");
    change();
    qvt::Response after = qvt::request(s.port(), "GET", "/api/meetings", {{"If-None-Match", before}});
    EXPECT_EQ(after.status, 200);
    // Compared as parsed JSON with a direct call, which shows that the answer holds the current
    // list and not merely a new tag.
    EXPECT_EQ(json::parse(after.body), json::parse(*svc().list({}).json));
  }
  // The list holds the records as a meeting is sent alone.
  for (const auto& listed : qvt::request(s.port(), "GET", "/api/meetings").js())
    EXPECT_EQ(listed, qvt::request(s.port(), "GET", "/api/meetings/" + listed["id"].get<std::string>()).js());

  // Wrong query values are refused by name instead of being replaced by a default: 2026-5 lacks
  // the leading zero, 2026-13 has the right shape but no such month, and a limit must be at least
  // 1.
  qvt::expect_refusals(
      s, {
             {"a month of another shape", "GET", "/api/meetings?month=2026-5", "", 400, "month"},
             {"a month past December", "GET", "/api/meetings?month=2026-13", "", 400, "month"},
             {"a limit of 0", "GET", "/api/meetings?limit=0", "", 400, "limit"},
             {"a limit that is no number", "GET", "/api/meetings?limit=ten", "", 400, "limit"},
             {"a negative offset", "GET", "/api/meetings?offset=-1", "", 400, "offset"},
             {"unscheduled neither true nor false", "GET", "/api/meetings?unscheduled=yes", "", 400, "unscheduled"},
         });
}

}  // namespace
