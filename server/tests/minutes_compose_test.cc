// Minutes as composed from a meeting's records, before any file is written: who attended, who
// voted how, the agenda's numbers, the times and officers, approval, and the file's name.
#include <gtest/gtest.h>

#include "minutes/minutes.hh"
#include "minutes/minutes_service.hh"

namespace {

using qv::json;
namespace mn = qv::minutes;
namespace mt = qv::meetings;

// The number is a json value because an item may carry a text, a number or null. Leaving the time
// out means the item was never timed in the video.
mt::AgendaItem item(int64_t id, json number, const char* title, std::optional<double> at,
                    const char* type = "discussion") {
  mt::AgendaItem i;
  i.id = id;
  i.item_number = std::move(number);
  i.title = title;
  i.item_type = type;
  i.video_timestamp = at;
  return i;
}

// Without an attendance the person is on the list but the roll call says nothing about them, which
// the minutes show as "Not recorded".
mt::Attendee person(int64_t id, const char* name, const char* role, std::optional<std::string> attendance,
                    std::optional<std::string> title = std::nullopt) {
  return mt::Attendee{id, 1, name, std::move(title), role, std::move(attendance)};
}

// Votes are tied to motion 7, the first one in council(). The name is left empty, so the names the
// tests expect have to come from the attendee list, found by id.
mt::Vote vote(int64_t attendee, const char* value) { return {7, attendee, "", value}; }

// One meeting with nearly every special case in it. It is returned by value, so a test may change
// its copy without touching the others.
mn::MeetingRecord council() {
  mn::MeetingRecord r;
  r.meeting.title = "Council";
  r.meeting.body_name = "City Council";
  r.meeting.location = "Council Chambers";
  r.meeting.scheduled_start = "2026-03-04T18:30";
  r.meeting.called_to_order_at = "2026-03-04T18:32";
  // After midnight, so the minutes have to name the next day beside the time.
  r.meeting.adjourned_at = "2026-03-05T00:15";
  // One attendee for each attendance, plus Ada and Fay both present. Ada, Bo, Fay and Gus count as
  // there, which makes 4 of 7.
  r.attendees = {person(1, "Ada", "chair", "present", "Mayor"),
                 person(2, "Bo", "member", "late"),
                 person(3, "Cy", "member", "absent"),
                 person(4, "Di", "vice_chair", "excused"),
                 person(5, "Ed", "member", std::nullopt),
                 person(6, "Fay", "clerk", "present"),
                 person(7, "Gus", "guest", "remote")};
  // Listed out of time order: the window of an item ends at the next later time, whatever the
  // order. Items 2, 3 and 5 were added in the app, without a number of their own.
  r.agenda = {item(1, "1", "Opening", 0.0), item(2, nullptr, "Budget", 20.0), item(3, 0, "Notes", std::nullopt),
              item(4, "3", "Parks", 10.0), item(5, "", "Vote on roads", std::nullopt, "action")};
  mt::Motion m;
  m.id = 7;
  m.agenda_item_id = 2;
  m.motion_text = "Adopt the budget";
  m.moved_by = "Ada";
  m.status = "passed";
  r.motions.push_back({m, {vote(1, "yea"), vote(2, "recused"), vote(7, "nay"), vote(6, "yea")}});
  m.id = 8;
  // push_back stored a copy, so m can be reused for the second motion. The item has to be cleared,
  // or this motion would be listed under the budget instead of "Other Business".
  m.agenda_item_id.reset();
  m.motion_text = "Thank the clerk";
  m.status = "withdrawn";
  r.motions.push_back({m, {}});
  r.transcript = {{1, 3, "Chair", "Welcome."},   {4, 6, "Chair", "Let us begin."}, {11, 14, "Clerk", "Parks first."},
                  {21, 24, "Ada", "I move it."}, {25, 26, "Bo", "Second."},        {40, 41, "Ada", "Done."}};
  return r;
}

std::vector<std::string> texts(const std::vector<mn::Remark>& remarks) {
  std::vector<std::string> out;
  for (const auto& r : remarks) out.push_back(r.speaker + ": " + r.text);
  return out;
}

// Turns each group into one line, so a failed comparison prints the labels, the names and their
// order together.
std::vector<std::string> groups(const std::vector<mn::NameGroup>& list) {
  std::vector<std::string> out;
  for (const auto& g : list) out.push_back(g.label + ": " + mn::join_names(g.names));
  return out;
}

TEST(MinutesCompose, RollCallNamesEveryAttendeeUnderOneHeadingSoTheNamesAddUpToTheQuorumTotal) {
  auto m = mn::compose(council(), "summary");
  ASSERT_TRUE(m.roll_call);
  // A role other than member is shown in brackets, after the person's title if there is one. Ed,
  // without an attendance, still gets a heading of his own.
  EXPECT_EQ(groups(m.roll_call->groups),
            (std::vector<std::string>{"Present: Ada, Mayor (Chair), Fay (Clerk)", "Late: Bo", "Remote: Gus (Guest)",
                                      "Excused: Di (Vice Chair)", "Absent: Cy", "Not recorded: Ed"}));
  size_t named = 0;
  for (const auto& g : m.roll_call->groups) named += g.names.size();
  EXPECT_EQ(named, size_t(m.roll_call->quorum.total));
  // Twice 4 is 8, more than 7, so there is a quorum.
  EXPECT_EQ(mn::quorum_line(*m.roll_call), "Yes (4 of 7 present)");
  auto r = council();
  r.attendees.clear();
  EXPECT_FALSE(mn::compose(r, "summary").roll_call);
}

TEST(MinutesCompose, AMemberWithRightToLeftTextIsIsolatedWhereverOtherWordsFollowIt) {
  // The right-to-left override, then the pair that opens and closes an isolate. Without closing,
  // the override would also turn round the words printed after the name.
  const std::string rlo = "\u202E", fsi = "\u2068", pdi = "\u2069";
  // Accented Latin letters stay bare. Arabic and Hebrew letters are wrapped, and so is Latin text
  // holding a direction control character.
  for (const auto& [text, wrapped] : std::vector<std::pair<std::string, bool>>{{"Ada", false},
                                                                               {"Chloé Dubois", false},
                                                                               {"Ada" + rlo, true},
                                                                               {"\u0645\u0631\u064A\u0645", true},
                                                                               {"\u05D3\u05E0\u05D4", true},
                                                                               {"x\u2066y", true}})
    EXPECT_EQ(mn::isolated(text), wrapped ? fsi + text + pdi : text) << text;

  auto r = council();
  r.meeting.body_name = "City" + rlo;
  r.attendees[0].name = "Ada" + rlo;
  auto m = mn::compose(r, "summary");
  // The isolate closes right after the body's name, so the rest of the heading keeps its normal
  // direction.
  EXPECT_EQ(m.heading, fsi + "City" + rlo + pdi + " — Regular meeting");
  EXPECT_EQ(m.roll_call->groups[0].names[0], fsi + "Ada" + rlo + pdi + ", Mayor (Chair)");
  // The mover is a text stored on the motion, so renaming the attendee does not change it. An
  // rfind that may match only at position 0 tests how the line begins.
  EXPECT_EQ(mn::mover_line(m.items[1].motions[0]).rfind("Moved by: Ada |", 0), 0u) << "plain names stay as they are";
}

TEST(MinutesCompose, AMotionShowsItsTallyAndEveryMemberByNameWithTheRecusal) {
  auto m = mn::compose(council(), "action_item");
  // The budget is the first item here because this template drops the opening; in the summary the
  // same item is at index 1.
  const auto& budget = m.items[0].motions.at(0);
  EXPECT_TRUE(budget.voted);
  // Cy, Di and Ed, members not present, hold no vote: absent. Fay the clerk voted; a guest who
  // held no vote would not be listed at all.
  EXPECT_EQ(groups(budget.by_name),
            (std::vector<std::string>{"Yea: Ada, Fay", "Nay: Gus", "Recused: Bo", "Absent: Cy, Di, Ed"}));
  // The three absent members have no vote on record, yet the tally counts them, so it agrees with
  // the list by name.
  EXPECT_EQ(mn::result_line(budget), "Passed (Yea: 2, Nay: 1, Abstain: 0, Recused: 1, Absent: 3)");
  const auto& thanks = m.items.back().motions.at(0);
  EXPECT_EQ(m.items.back().title, "Other Business");
  EXPECT_FALSE(thanks.voted);
  EXPECT_TRUE(thanks.by_name.empty());
  EXPECT_EQ(mn::result_line(thanks), "Withdrawn");

  // A member present who holds no vote is named as not voting.
  auto r = council();
  // The first vote is Ada's. She is present, so losing it must not make her absent.
  r.motions[0].votes.erase(r.motions[0].votes.begin());
  EXPECT_EQ(groups(mn::compose(r, "summary").items[1].motions[0].by_name).back(), "Not voting: Ada");
}

// In each case the label is the status with its underscores as spaces and its first letter a
// capital, so no_quorum gives "No quorum".
TEST(MinutesCompose, EveryStatusHasOneWording) {
  struct Case {
    const char* status;
    const char* label;
  } cases[] = {{"passed", "Passed"},
               {"failed", "Failed"},
               {"tabled", "Tabled"},
               {"withdrawn", "Withdrawn"},
               {"no_quorum", "No quorum"},
               {"pending", "Pending"},
               {"referred_back", "Referred back"}};
  for (const auto& c : cases) EXPECT_EQ(mn::status_label(c.status), c.label) << c.status;
}

TEST(MinutesCompose, AgendaItemsAreNumberedAsTheAgendaTabNumbersThem) {
  // Their own number when set; their place in the whole agenda when missing, empty or 0.
  std::vector<std::string> headings;
  for (const auto& i : mn::compose(council(), "summary").items) headings.push_back(mn::item_heading(i));
  // Notes has the number 0 and takes its place, 3, while Parks has "3" of its own. Both stay as
  // they are: a number that is set is not moved to avoid a repeat.
  EXPECT_EQ(headings, (std::vector<std::string>{"1. Opening", "2. Budget", "3. Notes", "3. Parks", "5. Vote on roads",
                                                "Other Business"}));
  // Action items leave items out, not their numbers.
  headings.clear();
  for (const auto& i : mn::compose(council(), "action_item").items) headings.push_back(mn::item_heading(i));
  EXPECT_EQ(headings, (std::vector<std::string>{"2. Budget", "5. Vote on roads", "Other Business"}));
}

std::vector<std::string> facts(const mn::Minutes& m) {
  std::vector<std::string> out;
  for (const auto& f : m.record) out.push_back(f.label + ": " + f.value);
  return out;
}

TEST(MinutesCompose, RecordStatesTheDayPlaceTimesOfficersAndApproval) {
  auto m = mn::compose(council(), "summary");
  EXPECT_EQ(m.heading, "City Council — Regular meeting");
  // Called to order on the scheduled day shows the time alone; adjourned on another day shows the
  // date as well.
  EXPECT_EQ(facts(m), (std::vector<std::string>{"Date: Wednesday, 4 March 2026", "Location: Council Chambers",
                                                "Called to order: 18:32", "Adjourned: 00:15 on Thursday, 5 March 2026",
                                                "Presiding officer: Ada, Mayor (Chair)", "Secretary: Fay (Clerk)"}));
  EXPECT_EQ(m.approval, "DRAFT — not yet approved");
  // The signature lines put the secretary first and the presiding officer second, with the bare
  // name and no title or role.
  ASSERT_EQ(m.attestation.size(), 2u);
  EXPECT_EQ(m.attestation[0].name, "Fay");
  EXPECT_EQ(m.attestation[0].office, "Secretary");
  EXPECT_EQ(m.attestation[1].name, "Ada");

  // Times not recorded say so, beside the schedule; with the chair away the vice chair presides,
  // and with neither present nobody is named.
  auto r = council();
  r.meeting.called_to_order_at.reset();
  r.meeting.adjourned_at.reset();
  r.meeting.location.reset();
  // The chair is away, the vice chair has come and the clerk is excused, so both offices have to
  // be filled anew or left open.
  r.attendees[0].attendance = "absent";
  r.attendees[3].attendance = "present";
  r.attendees[5].attendance = "excused";
  r.approved_on = "2026-04-01";
  m = mn::compose(r, "summary");
  EXPECT_EQ(facts(m),
            (std::vector<std::string>{"Date: Wednesday, 4 March 2026", "Location: Not recorded",
                                      "Called to order: Not recorded (scheduled for 18:30)", "Adjourned: Not recorded",
                                      "Presiding officer: Di (Vice Chair)", "Secretary: Not recorded"}));
  EXPECT_EQ(m.approval, "Approved on 1 April 2026");
  // The secretary's line is kept with an empty name when no clerk is present.
  EXPECT_EQ(m.attestation[0].name, "");
  r.attendees[3].attendance = "absent";
  EXPECT_FALSE(mn::compose(r, "summary").presiding_officer);
}

TEST(MinutesCompose, DiscussionIsTheTranscriptBetweenAnItemsTimeAndTheNextOnes) {
  auto m = mn::compose(council(), "verbatim");
  ASSERT_EQ(m.items.size(), 6u);  // five items and "Other Business"
  // Opening starts at 0 and ends at 10, where Parks starts, although Budget comes next in the
  // list. The remarks at 1 and 4 fall within it.
  EXPECT_EQ(texts(m.items[0].discussion), (std::vector<std::string>{"Chair: Welcome.", "Chair: Let us begin."}));
  // No item starts after 20, so the budget runs to the end of the transcript and takes in the
  // remark at 40.
  EXPECT_EQ(texts(m.items[1].discussion), (std::vector<std::string>{"Ada: I move it.", "Bo: Second.", "Ada: Done."}));
  EXPECT_TRUE(m.items[2].discussion.empty());  // no time, no discussion
  EXPECT_EQ(texts(m.items[3].discussion), (std::vector<std::string>{"Clerk: Parks first."}));
}

TEST(MinutesCompose, SummaryJoinsASpeakersRemarksAndShortensLongOnes) {
  auto r = council();
  std::string words;
  for (int i = 0; i < 80; ++i) words += "word" + std::to_string(i) + " ";
  // Added after the remark at 40 but timed at 12, so it belongs to Parks, right behind the same
  // speaker's remark at 11, and the two are joined.
  r.transcript.push_back({12, 13, "Clerk", words});
  auto m = mn::compose(r, "summary");
  ASSERT_EQ(m.items[0].discussion.size(), 1u);
  EXPECT_EQ(m.items[0].discussion[0].text, "Welcome. Let us begin.");
  ASSERT_EQ(m.items[3].discussion.size(), 1u);
  const std::string& parks = m.items[3].discussion[0].text;
  EXPECT_EQ(parks.rfind("Parks first. word0", 0), 0u) << parks;
  // The shortened text keeps 60 words: the two of "Parks first." and the 58 from word0 to word57,
  // followed by an ellipsis.
  EXPECT_NE(parks.find("word57 …"), std::string::npos) << parks;
  EXPECT_EQ(parks.find("word58"), std::string::npos) << parks;
}

TEST(MinutesCompose, ActionItemsKeepOnlyItemsThatDecideSomethingWithoutDiscussion) {
  auto m = mn::compose(council(), "action_item");
  for (const auto& i : m.items) EXPECT_TRUE(i.discussion.empty()) << i.title;
  // The budget stays for its motion, the vote on roads for its type although it has no motion, and
  // "Other Business" for the motion without an item.
  EXPECT_EQ(m.items.size(), 3u);
  EXPECT_TRUE(m.roll_call);
}

// The name is put together from the title, the day of the scheduled start without its time, the
// template and the approval state. A meeting without a start simply has no date in it.
TEST(MinutesFileName, IsSafeInADownloadPathKeepsLettersAndSpacesAndSaysTheState) {
  struct Case {
    const char* title;
    const char* start;
    const char* approved_on;
    const char* expected;
  } cases[] = {
      {"Séance du Conseil #3 / Budget? 100%", "2026-03-04T18:00", nullptr,
       "Séance du Conseil 3 Budget 100 2026-03-04 summary minutes (draft).pdf"},
      {"市議会 定例会", nullptr, "2026-04-01", "市議会 定例会 summary minutes (approved 2026-04-01).pdf"},
      {"../../etc/passwd", nullptr, nullptr, "_ _ etc passwd summary minutes (draft).pdf"},
      {".hidden \"quoted\"", nullptr, nullptr, "hidden quoted summary minutes (draft).pdf"},
  };
  for (const auto& c : cases) {
    mn::Minutes m;
    m.title = c.title;
    m.template_type = "summary";
    // The checks are needed because building a std::string from a null pointer is undefined
    // behaviour; left unset, the member means no start or no approval.
    if (c.start) m.scheduled_start = c.start;
    if (c.approved_on) m.approved_on = c.approved_on;
    std::string name = mn::minutes_file_name(m, "pdf");
    EXPECT_EQ(name, c.expected) << c.title;
    // Looks for the characters that would split a path, end a URL's path or quoted header value,
    // or start a percent escape.
    for (char bad : std::string("/\\#?%\"")) EXPECT_EQ(name.find(bad), std::string::npos) << c.title;
  }
}

}  // namespace
