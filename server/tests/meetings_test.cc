// Meetings: the service's rules against a real database, then the HTTP surface.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "core/api_error.hh"
#include "core/fields.hh"
#include "editorial/editorial_repo.hh"
#include "fixtures.hh"
#include "meetings/demo.hh"
#include "meetings/meetings_service.hh"
#include "meetings/rules.hh"
#include "support.hh"

namespace {

using qv::json;
using qv::meetings::MeetingsService;

// The status and detail of the ApiError f throws; 0 when it throws none.
std::pair<int, std::string> refusal(const std::function<void()>& f) {
  // Only ApiError is caught here. An exception of another type passes through and fails the test
  // by itself, so a crash is not mistaken for a refusal. Since 0 is no HTTP status, a call that
  // wrongly succeeds shows up as "0 instead of 400" in the comparison.
  try {
    f();
  } catch (const qv::ApiError& e) {
    return {e.status, e.detail()};
  }
  return {0, ""};
}

// googletest builds a new fixture object for each test, so each one starts with its own temporary
// directory, an empty database file and a service on top of it. No test sees another's rows, which
// is why exact totals can be expected below.
class MeetingsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qvt::make_temp_dir();
    db_ = std::make_unique<qv::Database>(dir_ + "/db.sqlite3");
    svc_ = std::make_unique<MeetingsService>(*db_);
  }
  void TearDown() override {
    // The reverse of the order in SetUp: the service goes before the database it was built on, and
    // the database is closed before the directory holding its file is removed.
    svc_.reset();
    db_.reset();
    qvt::remove_dir(dir_);
  }
  MeetingsService& svc() { return *svc_; }

  // The id leaves the json value as a std::string by implicit conversion, which throws if the
  // service returned a number or null, so the helpers also depend on ids being texts.
  std::string meeting(const std::string& title = "Council") { return svc().create({{"title", title}})["id"]; }
  // Sends no attendance, so the new attendee has null there until a roll call or an update records
  // one.
  std::string attendee(const std::string& mid, const std::string& name, const std::string& role = "member") {
    return svc().add_attendee(mid, {{"name", name}, {"role", role}})["id"];
  }
  // A meeting of n attendees, the first `present` of them saved as present, the rest absent.
  std::vector<std::string> seated(const std::string& mid, int n, int present) {
    // Ids come back in creation order, so ids[i] belongs to "Member i". With n = 4 and present =
    // 3, members 0 to 2 are present and member 3 is absent. Saving this roll call also opens a
    // draft meeting when present is above 0.
    std::vector<std::string> ids;
    json entries = json::array();
    for (int i = 0; i < n; ++i) {
      ids.push_back(attendee(mid, "Member " + std::to_string(i)));
      entries.push_back({{"attendee_id", ids.back()}, {"attendance", i < present ? "present" : "absent"}});
    }
    svc().save_roll_call(mid, {{"attendees", entries}});
    return ids;
  }
  // Reads the table directly instead of asking the service, so rows left behind by a deleted
  // meeting would still be counted. The table name is joined into the SQL text, so pass a literal.
  // The lock is held until the statement has been read and finalized.
  int64_t count(const char* table) {
    auto l = db_->lock();
    qv::Stmt st(db_->raw(), std::string("SELECT count(*) FROM ") + table);
    // count(*) yields one row even for an empty table, so a single step is enough before reading
    // column 0.
    st.step();
    return st.integer(0);
  }

  std::string dir_;
  std::unique_ptr<qv::Database> db_;
  std::unique_ptr<MeetingsService> svc_;
};

// Leading and trailing spaces survive in a title, yet a title of nothing but spaces is refused:
// the check for emptiness ignores them, the stored value does not. An empty optional text such as
// body_name is stored as null.
TEST_F(MeetingsServiceTest, CreateSetsDefaultsAndRefusesBadInput) {
  json m = svc().create({{"title", "  City Council  "}, {"body_name", ""}});
  EXPECT_EQ(m["title"], "  City Council  ");  // kept as typed
  EXPECT_EQ(m["meeting_type"], "regular");
  EXPECT_EQ(m["status"], "draft");
  EXPECT_EQ(m["is_public"], true);
  EXPECT_TRUE(m["body_name"].is_null());
  EXPECT_TRUE(m["id"].is_string());
  // The reply to a creation must equal a fresh read, so a client can use it without asking again.
  EXPECT_EQ(svc().get(m["id"]), m);

  // Bodies paired with a piece of the expected detail. The NUL case passes its length of 3,
  // because a plain literal would end at the NUL and become a valid "a". 301 characters is one
  // past the limit, and U+0085 is a control character beyond ASCII, so a check of low bytes alone
  // would let it in.
  const std::vector<std::pair<json, std::string>> bad = {
      {json::object(), "title is required"},
      {{{"title", "   "}}, "title must not be empty"},
      {{{"title", 7}}, "title must be a text"},
      {{{"title", "x"}, {"meeting_type", "gala"}}, "Unknown meeting_type \"gala\""},
      {{{"title", "x"}, {"is_public", "yes"}}, "is_public must be true or false"},
      {{{"title", "x"}, {"scheduled_start", "next tuesday"}}, "scheduled_start must be an ISO 8601"},
      {{{"title", std::string("a\0b", 3)}}, "NUL"},
      {{{"title", "Council\x01"}}, "title must not contain control characters"},
      {{{"title", "Council\nmeeting"}}, "title must not contain control characters or line breaks"},
      {{{"title", std::string(301, 'x')}}, "title must be 300 characters or less"},
      {{{"title", "x"}, {"location", "Hall\u0085"}}, "location must not contain control characters"},
      {json::array(), "Expected a JSON object"},
  };
  for (const auto& [body, detail] : bad) {
    auto [status, text] = refusal([&] { svc().create(body); });
    EXPECT_EQ(status, 400) << body.dump();
    // A search rather than an equality, since some details go on to say more than the piece listed
    // above.
    EXPECT_NE(text.find(detail), std::string::npos) << text;
  }
  // The one meeting is the valid one from the top of the test; the refused bodies left no row
  // behind.
  EXPECT_EQ(svc().list({}).total, 1);
}

TEST_F(MeetingsServiceTest, UpdateChangesOnlyTheMembersSent) {
  // The optional members all start with a value, so that a patch which clears one, or wrongly
  // clears another, makes a visible difference.
  std::string id = svc().create({{"title", "Council"},
                                 {"meeting_type", "special"},
                                 {"body_name", "City Council"},
                                 {"location", "Hall"},
                                 {"scheduled_start", "2026-03-04T18:30:00"},
                                 {"document_id", "7"}})["id"];
  const json before = svc().get(id);
  // Each patch is paired with the members that must differ afterwards. An empty location and a
  // null body_name both end as null. The last patch expects no difference at all: id and
  // created_at cannot be changed by a client, and an unknown member is ignored, not refused.
  const std::vector<std::pair<json, json>> cases = {
      {{{"title", "Renamed"}}, {{"title", "Renamed"}}},
      {{{"meeting_type", "hearing"}}, {{"meeting_type", "hearing"}}},
      {{{"body_name", nullptr}}, {{"body_name", nullptr}}},
      {{{"location", ""}}, {{"location", nullptr}}},
      {{{"is_public", false}}, {{"is_public", false}}},
      {{{"scheduled_start", "2026-04-01"}}, {{"scheduled_start", "2026-04-01"}}},
      {{{"document_id", nullptr}}, {{"document_id", nullptr}}},
      // members a client sends back unchanged or does not know are no change
      {{{"id", "999"}, {"created_at", "x"}, {"colour", "red"}}, json::object()},
  };
  for (const auto& [patch, changed] : cases) {
    std::string restore = before.dump();
    // The whole snapshot goes back through update itself, which undoes the previous patch and also
    // shows that the service accepts its own output as input.
    svc().update(id, json::parse(restore));  // back to the start
    json got = svc().update(id, patch);
    for (const auto& [key, value] : before.items()) {
      // The time of the last change may move with any update, so it cannot be compared with the
      // snapshot.
      if (key == "updated_at") continue;
      // The contains check has to come first: changed is const here, and operator[] on a const
      // json object with a missing key is undefined behaviour. For the patch that empties
      // location, the wanted value is null for location and the snapshot's value for the other
      // members.
      json want = changed.contains(key) ? changed[key] : value;
      EXPECT_EQ(got[key], want) << patch.dump() << " member " << key;
    }
    EXPECT_EQ(svc().get(id), got);
  }
  // A refused member refuses the whole update.
  json now = svc().get(id);
  // The location alone would be accepted. If it were written before the title is checked, the read
  // below would show "Annex".
  auto [status, detail] = refusal([&] { svc().update(id, {{"location", "Annex"}, {"title", ""}}); });
  EXPECT_EQ(status, 400);
  EXPECT_EQ(svc().get(id), now);
}

// The attendee, item and motion all belong to the second meeting and are asked for under the
// first, so a lookup by their own id alone, without the meeting, would wrongly find them.
TEST_F(MeetingsServiceTest, UnknownIdentifiersAreNotFound) {
  std::string mid = meeting();
  std::string other = meeting("Other");
  std::string aid = attendee(other, "Ann");
  std::string item = svc().create_agenda_item(other, {{"title", "Budget"}})["id"];
  std::string motion = svc().create_motion(other, {{"motion_text", "Approve"}})["id"];
  // An id that is no number, or a negative one, gets the same 404 as a number without a row, not a
  // 400. The last case sends an empty vote list, so the motion is looked up even when there is
  // nothing to record.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { svc().get("999"); }, "Meeting not found"},
      {[&] { svc().get("abc"); }, "Meeting not found"},
      {[&] { svc().get("-1"); }, "Meeting not found"},
      {[&] {
         svc().update("999", {{"title", "x"}});
       },
       "Meeting not found"},
      {[&] { svc().remove("999"); }, "Meeting not found"},
      {[&] { svc().publish("999"); }, "Meeting not found"},
      {[&] { svc().attendees("999"); }, "Meeting not found"},
      // another meeting's attendee, item or motion is not found under this one
      {[&] {
         svc().update_attendee(mid, aid, {{"name", "x"}});
       },
       "Attendee not found"},
      {[&] { svc().remove_attendee(mid, aid); }, "Attendee not found"},
      {[&] {
         svc().update_agenda_item(mid, item, {{"title", "x"}});
       },
       "Agenda item not found"},
      {[&] { svc().remove_agenda_item(mid, item); }, "Agenda item not found"},
      {[&] {
         svc().update_motion(mid, motion, {{"motion_text", "x"}});
       },
       "Motion not found"},
      {[&] { svc().votes(mid, motion); }, "Motion not found"},
      {[&] { svc().record_votes(mid, motion, json::array()); }, "Motion not found"},
  };
  // The calls are wrapped in functions and cannot be printed, so the index tells which case
  // failed.
  for (size_t i = 0; i < cases.size(); ++i) {
    auto [status, detail] = refusal(cases[i].first);
    EXPECT_EQ(status, 404) << "case " << i;
    EXPECT_EQ(detail, cases[i].second) << "case " << i;
  }
}

// Walks one meeting through its statuses in order; each step relies on the status the one before
// it left.
TEST_F(MeetingsServiceTest, StatusFollowsRollCallAndPublication) {
  std::string id = meeting();
  std::string ann = attendee(id, "Ann");
  // A roll call with nobody present leaves a draft a draft; one with someone present opens it.
  svc().save_roll_call(id, {{"attendees", {{{"attendee_id", ann}, {"attendance", "absent"}}}}});
  EXPECT_EQ(svc().get(id)["status"], "draft");
  // Remote attendance counts as being there, so one remote attendee is enough to open the meeting.
  svc().save_roll_call(id, {{"attendees", {{{"attendee_id", ann}, {"attendance", "remote"}}}}});
  EXPECT_EQ(svc().get(id)["status"], "live");
  // Sets a status other than "live" before publishing, so the unpublish below can show which one
  // it brings back.
  svc().update(id, {{"status", "adjourned"}});

  json pub = svc().publish(id);
  EXPECT_EQ(pub["status"], "published");
  EXPECT_TRUE(pub["published_at"].is_string());
  EXPECT_EQ(svc().publish(id)["status"], "published");  // again: no change
  // Sending "published" to a meeting already published is no status change, so a client may send
  // the whole record back with a new title.
  EXPECT_EQ(svc().update(id, {{"status", "published"}, {"title", "Kept"}})["title"], "Kept");
  // A published meeting leaves that status through unpublish. Trying it by update conflicts with
  // the present state, hence 409, whereas a status that may not be set, or is unknown, gets 400
  // further down.
  EXPECT_EQ(refusal([&] { svc().update(id, {{"status", "draft"}}); }).first, 409);

  json back = svc().unpublish(id);
  // The status from before publication comes back: adjourned here, and live in the HTTP test,
  // where the meeting was live when published. A second unpublish changes nothing.
  EXPECT_EQ(back["status"], "adjourned");
  EXPECT_TRUE(back["published_at"].is_null());
  EXPECT_EQ(svc().unpublish(id)["status"], "adjourned");
  EXPECT_EQ(refusal([&] { svc().update(id, {{"status", "published"}}); }).first, 400);
  EXPECT_EQ(refusal([&] { svc().update(id, {{"status", "closed"}}); }).first, 400);
  EXPECT_EQ(svc().update(id, {{"status", "archived"}})["status"], "archived");

  EXPECT_EQ(svc().list({.status = "archived"}).total, 1);
  EXPECT_EQ(svc().list({.status = "draft"}).total, 0);
  // An unknown status in the filter is an error, not an empty list, so a misspelt filter is
  // noticed.
  EXPECT_EQ(refusal([&] { svc().list({.status = "closed"}); }).first, 400);
}

// Uses two attendees: Ann with every text set, to see that partial updates leave the rest alone,
// and Bo with just a name, to see the defaults.
TEST_F(MeetingsServiceTest, AttendeesUpdatePartiallyAndCheckTheirValues) {
  std::string mid = meeting();
  json a = svc().add_attendee(mid, {{"name", "Ann Lee"}, {"title", "Mayor"}, {"role", "chair"}});
  EXPECT_EQ(a["role"], "chair");
  EXPECT_TRUE(a["attendance"].is_null());
  EXPECT_EQ(svc().add_attendee(mid, {{"name", "Bo"}})["role"], "member");

  json b = svc().update_attendee(mid, a["id"], {{"attendance", "late"}});
  EXPECT_EQ(b["name"], "Ann Lee");
  EXPECT_EQ(b["title"], "Mayor");
  EXPECT_EQ(b["role"], "chair");
  EXPECT_EQ(b["attendance"], "late");
  // An empty attendance takes the record back to "not recorded", which is null, and is not refused
  // as an unknown value.
  EXPECT_TRUE(svc().update_attendee(mid, a["id"], {{"attendance", ""}})["attendance"].is_null());
  EXPECT_EQ(svc().update_attendee(mid, a["id"], {{"role", "vice_chair"}})["title"], "Mayor");

  // Each body has one wrong member. A null name is refused although null clears optional members,
  // because a name is required.
  for (const json& body : {json{{"name", " "}}, json{{"role", "mayor"}}, json{{"attendance", "asleep"}},
                           json{{"title", 3}}, json{{"name", nullptr}}})
    EXPECT_EQ(refusal([&] { svc().update_attendee(mid, a["id"], body); }).first, 400) << body.dump();
  EXPECT_EQ(refusal([&] { svc().add_attendee(mid, {{"role", "member"}}); }).second, "name is required");
  // Ann and Bo; the refused attendee without a name was not stored.
  EXPECT_EQ(svc().attendees(mid).size(), 2u);
}

// Items are created out of order, with sort_order 0, 5 and 1, so a list in creation order would
// put Budget before Minutes and fail.
TEST_F(MeetingsServiceTest, AgendaKeepsOrderNumbersAndTimes) {
  std::string mid = meeting();
  json first = svc().create_agenda_item(mid, {{"title", "Call to order"}, {"item_type", "call_to_order"}});
  EXPECT_EQ(first["sort_order"], 0);  // appended when not told
  EXPECT_EQ(first["item_type"], "call_to_order");
  EXPECT_TRUE(first["item_number"].is_null());
  EXPECT_TRUE(first["video_timestamp"].is_null());
  svc().create_agenda_item(mid, {{"title", "Budget"}, {"item_number", "4a"}, {"sort_order", 5}});
  json mid_item = svc().create_agenda_item(
      mid, {{"title", "Minutes"}, {"item_number", 2}, {"sort_order", 1}, {"video_timestamp", 95.5}});
  json agenda = svc().agenda(mid);
  ASSERT_EQ(agenda.size(), 3u);
  EXPECT_EQ(agenda[0]["title"], "Call to order");
  EXPECT_EQ(agenda[1]["title"], "Minutes");
  EXPECT_EQ(agenda[2]["title"], "Budget");
  // The item number keeps the JSON type it was sent with, so 2 must not come back as "2", while
  // "4a" has to be a text.
  EXPECT_EQ(agenda[1]["item_number"], 2);  // a number stays a number
  EXPECT_EQ(agenda[2]["item_number"], "4a");
  EXPECT_EQ(agenda[1]["video_timestamp"], 95.5);
  // The default place is the number of items already there: 0 for the first item, 3 here after
  // three items. It is not one above the highest sort_order, which is 5.
  EXPECT_EQ(svc().create_agenda_item(mid, {{"title", "Last"}})["sort_order"], 3);

  json moved = svc().update_agenda_item(mid, mid_item["id"], {{"video_timestamp", nullptr}});
  EXPECT_TRUE(moved["video_timestamp"].is_null());
  EXPECT_EQ(moved["item_number"], 2);
  EXPECT_EQ(moved["title"], "Minutes");
  // A fractional order, a negative time, a time written as text, a number type that is no number
  // or text, and a terminal escape character in a description are all refused. 1e308 is a valid
  // finite double, so the time must have an upper bound and not merely be checked for being
  // finite.
  for (const json& body : {json{{"item_type", "party"}}, json{{"sort_order", 1.5}}, json{{"video_timestamp", -1}},
                           json{{"video_timestamp", "1:00"}}, json{{"video_timestamp", 1e308}},
                           json{{"item_number", json::array()}}, json{{"description", "a\x1b[2J"}}})
    EXPECT_EQ(refusal([&] { svc().update_agenda_item(mid, mid_item["id"], body); }).first, 400) << body.dump();
}

TEST_F(MeetingsServiceTest, RollCallIsSavedWholeOrNotAtAll) {
  std::string mid = meeting();
  std::string ann = attendee(mid, "Ann"), bo = attendee(mid, "Bo"), cy = attendee(mid, "Cy");
  // A real attendee of another meeting, so the id exists and can be refused only for belonging
  // elsewhere.
  std::string stranger = attendee(meeting("Other"), "Stranger");

  json saved = svc().save_roll_call(mid, {{"attendees",
                                           {{{"attendee_id", ann}, {"attendance", "present"}},
                                            {{"attendee_id", bo}, {"attendance", "late"}},
                                            {{"attendee_id", cy}, {"attendance", "unknown"}}}}});
  // Present and late count towards the quorum, unknown does not. That gives 2 of 3, and 2 is more
  // than half of 3, so the quorum is met.
  EXPECT_EQ(saved["present"], 2);
  EXPECT_EQ(saved["total"], 3);
  EXPECT_EQ(saved["quorum"], true);
  EXPECT_EQ(svc().attendees(mid)[2]["attendance"], "unknown");  // kept as sent

  const json before = svc().attendees(mid);
  // In the first four bodies a valid entry marking Ann absent comes before the bad one. Saving
  // entry by entry would leave Ann absent when the second is refused, and the comparison with the
  // earlier list would show it. The fourth names Ann twice: a duplicate is refused, and the last
  // value does not win.
  const std::vector<json> refused = {
      {{"attendees",
        {{{"attendee_id", ann}, {"attendance", "absent"}}, {{"attendee_id", stranger}, {"attendance", "present"}}}}},
      {{"attendees",
        {{{"attendee_id", ann}, {"attendance", "absent"}}, {{"attendee_id", "nope"}, {"attendance", "present"}}}}},
      {{"attendees",
        {{{"attendee_id", ann}, {"attendance", "absent"}}, {{"attendee_id", bo}, {"attendance", "asleep"}}}}},
      {{"attendees",
        {{{"attendee_id", ann}, {"attendance", "absent"}}, {{"attendee_id", ann}, {"attendance", "present"}}}}},
      {{"attendees", {{{"attendee_id", ann}}}}},
      {{"attendees", "all"}},
      json::object(),
  };
  for (const auto& body : refused) {
    EXPECT_EQ(refusal([&] { svc().save_roll_call(mid, body); }).first, 400) << body.dump();
    EXPECT_EQ(svc().attendees(mid), before) << body.dump();
  }
  // An empty list is valid and changes nothing; the reply still counts the 2 saved earlier.
  EXPECT_EQ(svc().save_roll_call(mid, {{"attendees", json::array()}})["present"], 2);
  EXPECT_EQ(svc().roll_call(mid)["attendees"].size(), 3u);
}

// Three questions are decided in a fixed order. With no vote held the motion is pending, even
// without a quorum. Otherwise, unless more than half are present, it is no_quorum, whatever the
// votes say. Only then are the votes compared, and it passes when yea is greater than nay.
TEST(MotionOutcome, FollowsQuorumAndTheVotesCast) {
  using qv::meetings::decide_outcome;
  using qv::meetings::Quorum;
  using qv::meetings::Tally;
  // The quorum is written as present, then total. The tally starts with yea and nay, followed by
  // abstentions and recusals.
  struct Case {
    Quorum quorum;
    Tally tally;
    std::string_view want;
  };
  // With 5 of 9 present the quorum is met, since twice 5 is 10 and more than 9; with 2 of 4, twice
  // 2 is just 4, and it is not. The last case has neither yea nor nay, but a vote is held, so it
  // is failed and no longer pending.
  const std::vector<Case> cases = {
      {{3, 4}, {}, "pending"},  // nothing held yet
      {{0, 0}, {}, "pending"},
      {{3, 4}, {2, 1, 0, 0, 0}, "passed"},
      {{3, 4}, {1, 1, 0, 0, 0}, "failed"},  // a tie fails
      {{3, 4}, {1, 2, 0, 0, 0}, "failed"},
      {{3, 4}, {1, 0, 2, 0, 0}, "passed"},     // abstentions decide nothing
      {{3, 4}, {0, 0, 2, 1, 0}, "failed"},     // no yea over nay
      {{5, 9}, {1, 0, 0, 4, 0}, "passed"},     // recusals are not counted against
      {{2, 4}, {2, 0, 0, 0, 0}, "no_quorum"},  // half is not more than half
      {{0, 0}, {1, 0, 0, 0, 0}, "no_quorum"},  // no attendees, no quorum
      {{1, 1}, {0, 0, 0, 0, 1}, "failed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_outcome(c.quorum, c.tally), c.want)
        << c.quorum.present << "/" << c.quorum.total << " yea " << c.tally.yea << " nay " << c.tally.nay;
}

TEST_F(MeetingsServiceTest, RecordingVotesReplacesListedVotesAndDecides) {
  std::string mid = meeting();
  // 3 of 4 present meets the quorum, so the outcomes below turn on the votes alone.
  auto ids = seated(mid, 4, 3);  // the fourth is absent
  std::string motion = svc().create_motion(mid, {{"motion_text", "Adopt the budget"}})["id"];
  EXPECT_EQ(svc().motions(mid)[0]["status"], "pending");

  json m = svc().record_votes(mid, motion,
                              {{{"attendee_id", ids[0]}, {"vote", "yea"}}, {{"attendee_id", ids[1]}, {"vote", "nay"}}});
  EXPECT_EQ(m["status"], "failed");  // 1 to 1
  // Member 0 is not listed and keeps the yea, member 1 goes from nay to yea, and member 2 is new.
  // The tally goes from 1 to 1 to 2 to 0 with one recusal, and the motion from failed to passed.
  m = svc().record_votes(mid, motion,
                         {{{"attendee_id", ids[1]}, {"vote", "yea"}}, {{"attendee_id", ids[2]}, {"vote", "recused"}}});
  EXPECT_EQ(m["status"], "passed");
  EXPECT_EQ(m["yea"], 2);
  EXPECT_EQ(m["nay"], 0);
  EXPECT_EQ(m["recused"], 1);
  EXPECT_TRUE(m["decided_at"].is_string());
  json votes = svc().votes(mid, motion);
  ASSERT_EQ(votes.size(), 3u);  // the first vote was kept, the second replaced
  EXPECT_EQ(votes[0]["attendee_id"], ids[0]);
  EXPECT_EQ(votes[0]["vote"], "yea");
  EXPECT_EQ(votes[1]["vote"], "yea");
  // The list carries the voter's name along with the id, so a client need not look it up.
  EXPECT_EQ(votes[1]["attendee_name"], "Member 1");

  // An absent member's held vote is kept as sent back, and an empty list changes nothing.
  svc().record_votes(mid, motion, {{{"attendee_id", ids[3]}, {"vote", "nay"}}});
  EXPECT_EQ(svc().votes(mid, motion).size(), 4u);
  // The reply to an empty list is the motion as it stands, with its tally counted from the votes
  // held.
  json again = svc().record_votes(mid, motion, json::array());
  EXPECT_EQ(again["status"], "passed");  // 2 to 1, the held nay counted
  EXPECT_EQ(again["nay"], 1);

  // A refused entry refuses the whole list.
  std::string stranger = attendee(meeting("Other"), "Stranger");
  const json before = svc().votes(mid, motion);
  // The first three bodies start with a valid nay for member 0, who holds a yea, so a partly
  // applied list would show in the votes. They then fail on a stranger, an unknown vote and a
  // member listed twice.
  const std::vector<json> refused = {
      {{{"attendee_id", ids[0]}, {"vote", "nay"}}, {{"attendee_id", stranger}, {"vote", "yea"}}},
      {{{"attendee_id", ids[0]}, {"vote", "nay"}}, {{"attendee_id", ids[1]}, {"vote", "maybe"}}},
      {{{"attendee_id", ids[0]}, {"vote", "nay"}}, {{"attendee_id", ids[0]}, {"vote", "yea"}}},
      {{{"attendee_id", ids[0]}}},
      {{"attendee_id", ids[0]}, {"vote", "nay"}},  // an object, not a list
  };
  for (const auto& body : refused) {
    EXPECT_EQ(refusal([&] { svc().record_votes(mid, motion, body); }).first, 400) << body.dump();
    EXPECT_EQ(svc().votes(mid, motion), before) << body.dump();
  }
}

TEST_F(MeetingsServiceTest, OutcomeNeedsTheSavedQuorum) {
  std::string mid = meeting();
  // 2 of 4 is exactly half, which is not a quorum.
  auto ids = seated(mid, 4, 2);
  std::string motion = svc().create_motion(mid, {{"motion_text", "Adjourn"}})["id"];
  json all_yea = {{{"attendee_id", ids[0]}, {"vote", "yea"}}, {{"attendee_id", ids[1]}, {"vote", "yea"}}};
  EXPECT_EQ(svc().record_votes(mid, motion, all_yea)["status"], "no_quorum");
  // A roll call updates just the attendees it lists. Members 0 and 1 stay present, so this makes 3
  // of 4 and a quorum.
  svc().save_roll_call(mid, {{"attendees", {{{"attendee_id", ids[2]}, {"attendance", "remote"}}}}});
  // The same votes recorded again are judged by the attendance now saved, so the outcome changes
  // though no vote did.
  EXPECT_EQ(svc().record_votes(mid, motion, all_yea)["status"], "passed");
}

// The vote is 2 to 1 and passes. Taking away a yea voter leaves 1 to 1, and a tie fails. No vote
// is recorded in between, so the removal itself must decide the motion again, and must drop the
// vote of the person removed.
TEST_F(MeetingsServiceTest, RemovingAVoterDecidesTheirMotionsAgain) {
  std::string mid = meeting();
  auto ids = seated(mid, 3, 3);
  std::string motion = svc().create_motion(mid, {{"motion_text", "Approve"}})["id"];
  svc().record_votes(mid, motion,
                     {{{"attendee_id", ids[0]}, {"vote", "yea"}},
                      {{"attendee_id", ids[1]}, {"vote", "yea"}},
                      {{"attendee_id", ids[2]}, {"vote", "nay"}}});
  svc().remove_attendee(mid, ids[0]);
  EXPECT_EQ(svc().motions(mid)[0]["status"], "failed");
  EXPECT_EQ(svc().votes(mid, motion).size(), 2u);
}

TEST_F(MeetingsServiceTest, MotionsKeepTheirItemAndOnlyProceduralStatusesAreSet) {
  std::string mid = meeting();
  std::string item = svc().create_agenda_item(mid, {{"title", "Budget"}})["id"];
  // An item that exists, but in another meeting. Named in the body of a motion it is bad input, a
  // 400, unlike an id addressed directly, which is a 404.
  std::string foreign = svc().create_agenda_item(meeting("Other"), {{"title", "Parks"}})["id"];
  json m = svc().create_motion(
      mid, {{"motion_text", "Adopt"}, {"agenda_item_id", item}, {"moved_by", "Ann"}, {"seconded_by", ""}});
  EXPECT_EQ(m["agenda_item_id"], item);
  EXPECT_EQ(m["moved_by"], "Ann");
  EXPECT_TRUE(m["seconded_by"].is_null());
  EXPECT_EQ(refusal([&] { svc().create_motion(mid, {{"motion_text", "x"}, {"agenda_item_id", foreign}}); }).first, 400);
  EXPECT_EQ(refusal([&] { svc().create_motion(mid, {{"motion_text", " "}}); }).first, 400);

  json u = svc().update_motion(mid, m["id"], {{"seconded_by", "Bo"}});
  EXPECT_EQ(u["motion_text"], "Adopt");
  EXPECT_EQ(u["moved_by"], "Ann");
  EXPECT_EQ(u["seconded_by"], "Bo");
  // The complete motion, status included, may be sent back, because a status equal to the present
  // one is not an attempt to set it.
  EXPECT_EQ(svc().update_motion(mid, m["id"], u)["status"], "pending");  // sent back as it came
  // Passed is an outcome, reached by recording votes. Tabled is a procedural step and may be set
  // by hand.
  EXPECT_EQ(refusal([&] { svc().update_motion(mid, m["id"], {{"status", "passed"}}); }).first, 400);
  EXPECT_EQ(svc().update_motion(mid, m["id"], {{"status", "tabled"}})["status"], "tabled");

  svc().remove_agenda_item(mid, item);  // the motion stays, no longer under the item
  ASSERT_EQ(svc().motions(mid).size(), 1u);
  EXPECT_TRUE(svc().motions(mid)[0]["agenda_item_id"].is_null());
}

// The kept meeting has attendees but no agenda, motions or votes. The counts after the removal
// therefore show both that its two attendees survive and that nothing at all remains in the other
// tables.
TEST_F(MeetingsServiceTest, DeletingAMeetingTakesEverythingWithIt) {
  std::string kept = meeting("Kept");
  seated(kept, 2, 2);
  std::string mid = meeting("Gone");
  auto ids = seated(mid, 3, 3);
  svc().create_agenda_item(mid, {{"title", "Budget"}});
  std::string motion = svc().create_motion(mid, {{"motion_text", "Adopt"}})["id"];
  // Gives the deleted meeting a row in the votes table too, which hangs two levels below it, under
  // a motion.
  svc().record_votes(mid, motion, {{{"attendee_id", ids[0]}, {"vote", "yea"}}});

  svc().remove(mid);
  EXPECT_EQ(refusal([&] { svc().get(mid); }).first, 404);
  EXPECT_EQ(count("meetings"), 1);
  EXPECT_EQ(count("meeting_attendees"), 2);
  EXPECT_EQ(count("meeting_agenda_items"), 0);
  EXPECT_EQ(count("meeting_motions"), 0);
  EXPECT_EQ(count("meeting_votes"), 0);
}

TEST_F(MeetingsServiceTest, DemoMeetingsAroundTheRecordedOnes) {
  ASSERT_TRUE(qv::seed_meetings(*db_));
  EXPECT_FALSE(qv::seed_meetings(*db_));  // only into an empty store
  // Keyed by status, so two demo meetings sharing one would collapse into a single entry. A size
  // of 3 means three different statuses.
  std::map<std::string, json> by_status;
  for (const auto& m : json::parse(*svc().list({}).json)) by_status[m["status"]] = m;
  // An assertion that stops the test, since the at() calls below would throw if a status were
  // missing.
  ASSERT_EQ(by_status.size(), 3u);
  // Last month's regular meeting was held: a quorum, a timed agenda, a decided motion.
  std::string held = by_status.at("published")["id"];
  EXPECT_EQ(svc().roll_call(held)["quorum"], true);
  for (const auto& item : svc().agenda(held)) EXPECT_TRUE(item["video_timestamp"].is_number());
  EXPECT_EQ(svc().motions(held)[0]["status"], "passed");
  EXPECT_TRUE(by_status.at("published")["adjourned_at"].is_string());
  // Next month's hearing is still being prepared.
  std::string coming = by_status.at("draft")["id"];
  // Nobody's attendance is recorded before the meeting takes place, so the count is 0.
  EXPECT_EQ(svc().roll_call(coming)["present"], 0);
  EXPECT_TRUE(by_status.count("archived"));
}

TEST(MeetingFields, IsoDateTimes) {
  // The time is optional, and so are its seconds, their fraction and the zone. 2024 is a leap
  // year, so its 29 February is accepted.
  for (const char* ok :
       {"2026-03-04", "2024-02-29", "2026-03-04T18:30", "2026-03-04T18:30:00", "2026-03-04T18:30:00.250",
        "2026-03-04T18:30:00Z", "2026-03-04T18:30:00+01:00", "2026-03-04T18:30-05:00"})
    EXPECT_TRUE(qv::is_iso_datetime(ok)) << ok;
  // Days are checked against the real calendar: 29 February 2025 and 30 February do not exist.
  // Fields need their full two digits, the separator is a T and not a space, hour 24 is out of
  // range, a fraction needs at least one digit, and nothing may follow a complete value.
  for (const char* bad :
       {"", "2026-3-4", "2026-02-30", "2025-02-29", "2026-13-01", "2026-03-04 18:30", "2026-03-04T24:00",
        "2026-03-04T18:60", "2026-03-04T18:30:00.", "2026-03-04T18:30:00+1", "2026-03-04T18:30Zx", "2026-03-04x"})
    EXPECT_FALSE(qv::is_iso_datetime(bad)) << bad;
}

// --- over HTTP ---

class MeetingsHttp : public ::testing::Test {
 protected:
  // Gives the whole response, for requests whose status is to be checked; ok() below gives the
  // JSON body, for requests expected to succeed.
  qvt::Response call(const std::string& method, const std::string& path, const json& body = nullptr) {
    return qvt::json_request(server_.port(), method, path, body);
  }
  json ok(const std::string& method, const std::string& path, const json& body = nullptr) {
    return qvt::json_ok(server_.port(), method, path, body);
  }
  // A member, so each test runs against a server of its own.
  qvt::InProcessServer server_;
};

TEST_F(MeetingsHttp, RunAMeetingFromCreationToPublication) {
  json m =
      ok("POST", "/api/meetings", {{"title", "Council"}, {"meeting_type", "regular"}, {"body_name", "City Council"}});
  // The conversion is spelled out because a json value cannot simply be appended to a text.
  std::string base = "/api/meetings/" + m["id"].get<std::string>();
  std::vector<std::string> ids;
  for (const char* name : {"Ann", "Bo", "Cy", "Di"})
    ids.push_back(ok("POST", base + "/attendees", {{"name", name}, {"role", "member"}})["id"]);
  for (int i = 0; i < 3; ++i)
    ok("POST", base + "/agenda", {{"title", "Item " + std::to_string(i)}, {"item_type", "action"}, {"sort_order", i}});
  EXPECT_EQ(ok("GET", base + "/agenda").size(), 3u);

  json roll = ok("POST", base + "/roll-call",
                 {{"attendees",
                   {{{"attendee_id", ids[0]}, {"attendance", "present"}},
                    {{"attendee_id", ids[1]}, {"attendance", "present"}},
                    {{"attendee_id", ids[2]}, {"attendance", "late"}},
                    {{"attendee_id", ids[3]}, {"attendance", "unknown"}}}}});
  // Two present and one late make 3 of 4; the unknown one is in the total but not among those
  // present.
  EXPECT_EQ(roll["quorum"], true);
  EXPECT_EQ(ok("GET", base + "/attendees")[2]["attendance"], "late");

  std::string item = ok("GET", base + "/agenda")[1]["id"];
  json motion =
      ok("POST", base + "/motions", {{"motion_text", "Adopt"}, {"agenda_item_id", item}, {"moved_by", "Ann"}});
  std::string votes = base + "/motions/" + motion["id"].get<std::string>() + "/votes";
  // The bulk body is a bare array; an object is refused before anything is recorded.
  EXPECT_EQ(call("POST", votes + "/bulk", {{"attendee_id", ids[0]}, {"vote", "yea"}}).status, 400);
  // json::array keeps the body a list whatever its entries look like. A bare brace list of pairs
  // that begin with a text would become an object, which is the body refused just above.
  json decided = ok("POST", votes + "/bulk",
                    json::array({{{"attendee_id", ids[0]}, {"vote", "yea"}},
                                 {{"attendee_id", ids[1]}, {"vote", "yea"}},
                                 {{"attendee_id", ids[2]}, {"vote", "nay"}}}));
  EXPECT_EQ(decided["status"], "passed");
  EXPECT_EQ(ok("GET", votes).size(), 3u);
  EXPECT_EQ(ok("GET", base + "/motions")[0]["status"], "passed");

  EXPECT_EQ(ok("POST", base + "/publish")["status"], "published");
  EXPECT_EQ(ok("GET", "/api/meetings?status=published").size(), 1u);
  // The roll call had opened the meeting, so it was live when published and is live again now.
  EXPECT_EQ(ok("POST", base + "/unpublish")["status"], "live");
  EXPECT_EQ(ok("PUT", base, {{"location", "Hall"}})["body_name"], "City Council");

  ok("DELETE", base);
  // The path names a list under the meeting, and the answer is still that the meeting is missing,
  // not an empty list.
  auto gone = call("GET", base + "/attendees");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.js()["detail"], "Meeting not found");
  EXPECT_EQ(ok("GET", "/api/meetings").size(), 0u);
}

// An unknown id in the path gives 404, while an unknown id inside a body, such as the stranger in
// the roll call, gives 400.
TEST_F(MeetingsHttp, RefusalsCarryTheirDetail) {
  std::string base = "/api/meetings/" + ok("POST", "/api/meetings", {{"title", "Council"}})["id"].get<std::string>();
  std::string motion = ok("POST", base + "/motions", {{"motion_text", "Adopt"}})["id"];
  std::string attendee = ok("POST", base + "/attendees", {{"name", "Ann"}})["id"];
  std::string bad_vote = json::array({{{"attendee_id", attendee}, {"vote", "maybe"}}}).dump();
  // Each row is a label, a method, a path, the raw body, and then the expected status and detail.
  // Bodies are texts, which is why the vote list above was dumped first.
  qvt::expect_refusals(
      server_, {
                   {"no title", "POST", "/api/meetings", R"({"body_name":"x"})", 400, "title is required"},
                   {"blank title", "PUT", base, R"({"title":""})", 400, "title must not be empty"},
                   {"unknown meeting", "PUT", "/api/meetings/77", R"({"title":"x"})", 404, "Meeting not found"},
                   {"unknown attendee", "PUT", base + "/attendees/77", R"({"name":"x"})", 404, "Attendee not found"},
                   {"unknown item", "PUT", base + "/agenda/77", R"({"title":"x"})", 404, "Agenda item not found"},
                   {"unknown motion", "PUT", base + "/motions/77", R"({"motion_text":"x"})", 404, "Motion not found"},
                   {"unknown vote", "POST", base + "/motions/" + motion + "/votes/bulk", bad_vote, 400,
                    "Unknown vote \"maybe\" (expected one of: yea, nay, abstain, recused, absent)"},
                   {"stranger in roll call", "POST", base + "/roll-call",
                    R"({"attendees":[{"attendee_id":"9999","attendance":"present"}]})", 400,
                    "Attendee \"9999\" is not in this meeting"},
                   {"unknown status filter", "GET", "/api/meetings?status=closed", "", 400, "Unknown status"},
               });
}

// The service tests store a document_id of "7" with no such document, so the link is checked when
// a request comes in over HTTP, both at creation and on update.
TEST_F(MeetingsHttp, LinksOnlyToEditorialDocumentsThatExist) {
  // Inserts the document through the running application's own repository, so the server that
  // handles the requests can find it.
  auto& editorial = server_.app().editorial().repo();
  std::string doc = editorial.insert_document("Council session", "council-session").id;
  std::string base = "/api/meetings/" + ok("POST", "/api/meetings", {{"title", "Council"}})["id"].get<std::string>();
  qvt::expect_refusals(server_, {{"unknown document", "PUT", base, R"({"document_id":"no-such-document"})", 400,
                                  "document_id is not an editorial document"},
                                 {"unknown document at creation", "POST", "/api/meetings",
                                  R"({"title":"x","document_id":"no-such-document"})", 400, "document_id"}});
  EXPECT_EQ(ok("PUT", base, {{"document_id", doc}})["document_id"], doc);
  EXPECT_EQ(ok("PUT", base, ok("GET", base))["document_id"], doc);  // sent back as it came
  EXPECT_TRUE(ok("PUT", base, {{"document_id", nullptr}})["document_id"].is_null());
}

}  // namespace
