// The public archive over HTTP, in-process: only published public meetings are visible through
// any archive operation, months step across years, the linked document's merged transcript, its
// video parts (with ranges) and captions, and the search of what was said.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "editor/editor_service.hh"
#include "editorial/editorial_service.hh"
#include "fixtures.hh"
#include "meetings/meetings_service.hh"

namespace {

using qvt::json;
using qvt::Response;
namespace fs = std::filesystem;

// Has the shape of a transcript segment in the archive's answers, so a test can compare the two
// directly.
json row(double start, double end, const std::string& speaker, const std::string& text) {
  return json{{"start", start}, {"end", end}, {"speaker", speaker}, {"text", text}};
}

// Tests set up their data through the services and look at it through HTTP, as a visitor would.
// GoogleTest builds a new fixture for each test, so each has a server of its own.
class ArchiveHttp : public ::testing::Test {
 protected:
  qvt::InProcessServer s;
  qv::EditorialService& ed() { return s.app().editorial().service(); }
  qv::meetings::MeetingsService& mt() { return s.app().meetings().service(); }

  Response get(const std::string& path, const std::map<std::string, std::string>& headers = {}) {
    return qvt::request(s.port(), "GET", path, headers);
  }

  // A document of 30-second parts with these rows, each with a playback video of its own;
  // merged when asked.
  std::string document(const std::string& name, const std::vector<json>& parts, bool merge) {
    // Adding the files comes first: the document is then looked up by its folder name, and the
    // segment ids used below come from it. Each name must therefore be used once within a test.
    for (size_t i = 0; i < parts.size(); ++i)
      ed().add_file(name, "part-" + std::to_string(i) + ".wav", "/nowhere/part.wav", 1, 1);
    std::string id = ed().repo().document_by_folder(name)->id;
    auto segs = ed().repo().segments(id);
    for (size_t i = 0; i < parts.size(); ++i) {
      fs::path video = fs::path(s.data_dir()) / (name + "-" + std::to_string(i) + ".webm");
      // Each part's file is 1000 bytes of one letter, 'a' for the first and 'b' for the second, so
      // a response body tells which part was served. The stream is a temporary that closes at the
      // end of this statement, so the file is complete before it is handed over.
      std::ofstream(video, std::ios::binary) << std::string(1000, char('a' + i));
      qv::TranscriptResult r;
      r.duration = 30;
      for (const auto& x : parts[i]) r.segments.push_back({x["start"], x["end"], x["speaker"], x["text"]});
      // The transcript is handed in directly, so no speech recognition has to run for the rows to
      // exist.
      ed().finish_ingest(segs[i].id, r, true, video.string());
      // Unmerged documents stop here, with their parts ingested but not reviewed.
      if (!merge) continue;
      // One editor claims, opens and submits the part, in that order, and sends the segments back
      // unchanged so that the merged text equals the rows given.
      ed().claim(segs[i].id, "Editor");
      json seg = ed().start_review(segs[i].id, "Editor")["segment"];
      ed().submit_review(segs[i].id, json{{"editor_name", "Editor"}, {"segments", seg["transcript_segments"]}});
    }
    // Stands after the loop because the merge needs the reviews of all parts.
    if (merge) ed().merge(id);
    return id;
  }

  // Publishes unless told otherwise; with false the meeting stays a draft.
  std::string meeting(const json& fields, bool publish = true) {
    std::string id = mt().create(fields)["id"];
    if (publish) mt().publish(id);
    return id;
  }

  // Returns the titles in the order of the answer, so callers check sorting as well as filtering.
  // The total must equal the number listed, which holds for lists that fit on one page.
  std::vector<std::string> titles(const std::string& query) {
    Response r = get("/api/archive/meetings" + query);
    EXPECT_EQ(r.status, 200) << query << ": " << r.body;
    json page = r.js();
    std::vector<std::string> out;
    for (const auto& m : page["meetings"]) out.push_back(m["title"]);
    EXPECT_EQ(page["total"], out.size());
    return out;
  }
};

using Titles = std::vector<std::string>;

// Four meetings share one merged document, so a refusal can come just from the meeting's own state
// and not from a lack of recording.
TEST_F(ArchiveHttp, EveryOperationAnswersNotFoundForWhatIsNotPublished) {
  std::string doc = document("Council", {{row(1, 4, "A", "hello")}}, true);
  std::string shown = meeting({{"title", "Shown"}, {"document_id", doc}, {"scheduled_start", "2026-12-01T10:00:00"}});
  std::string draft =
      meeting({{"title", "Draft"}, {"document_id", doc}, {"scheduled_start", "2026-12-02T10:00:00"}}, false);
  // This one is published but not public, which separates the two conditions: publishing alone
  // must not make it visible.
  std::string secret = meeting(
      {{"title", "Private"}, {"document_id", doc}, {"is_public", false}, {"scheduled_start", "2026-12-03T10:00:00"}});
  std::string withdrawn =
      meeting({{"title", "Withdrawn"}, {"document_id", doc}, {"scheduled_start", "2026-12-04T10:00:00"}});
  std::string segment = ed().repo().segments(doc)[0].id;
  // Withdrawn was visible until now, so this covers a meeting that loses its publication, not just
  // one that never had it.
  mt().unpublish(withdrawn);

  const std::vector<std::string> paths = {
      "", "/transcript", "/video/segments", "/video/segments/" + segment, "/captions/vtt", "/captions/srt"};
  for (const auto& path : paths) {
    EXPECT_EQ(get("/api/archive/meetings/" + shown + path).status, 200) << path;
    // The three hidden meetings, an unknown number and a word that is no id must give the same
    // status and text, so the answer does not reveal that a hidden meeting exists.
    for (const auto& id : {draft, secret, withdrawn, std::string("12345"), std::string("abc")}) {
      Response r = get("/api/archive/meetings/" + id + path);
      EXPECT_EQ(r.status, 404) << id << path;
      EXPECT_EQ(r.js()["detail"], "Meeting not found") << id << path;
    }
  }
  // The list and the calendar are filtered too: four meetings fall in December, one is counted.
  EXPECT_EQ(titles("?year=2026&month=12"), Titles{"Shown"});
  EXPECT_EQ(get("/api/archive/calendar?year=2026").js()["total"], 1);

  // Withdrawing takes effect on the next request, both for the meeting's page and for the list.
  mt().unpublish(shown);
  EXPECT_EQ(get("/api/archive/meetings/" + shown).status, 404);
  EXPECT_EQ(titles("?year=2026&month=12"), Titles{});
}

TEST_F(ArchiveHttp, ListsByMonthAcrossTheYearBoundaryInDateOrder) {
  // This meeting and the next are 40 minutes apart but belong to different months and years. They
  // are also created out of date order, so the lists below pass just when they sort by date.
  meeting({{"title", "New year"}, {"body_name", "Council"}, {"scheduled_start", "2027-01-01T00:10:00"}});
  meeting({{"title", "Late December"}, {"body_name", "Council"}, {"scheduled_start", "2026-12-31T23:30:00"}});
  meeting({{"title", "Early December"},
           {"body_name", "Parks Board"},
           {"meeting_type", "special"},
           {"scheduled_start", "2026-12-01T09:00:00"}});
  meeting({{"title", "November"}, {"body_name", "Council"}, {"scheduled_start", "2026-11-30T18:00:00"}});
  // Without a date this meeting belongs to no month or year, so it shows up just in the unfiltered
  // list.
  meeting({{"title", "Undated"}, {"body_name", "Council"}});
  meeting({{"title", "Unpublished"}, {"body_name", "Zoning"}, {"scheduled_start", "2026-12-10T09:00:00"}}, false);

  // The extra parentheses keep the macro from splitting the braces at the comma; lists of one
  // title do without them.
  EXPECT_EQ(titles("?year=2026&month=12"), (Titles{"Early December", "Late December"}));
  EXPECT_EQ(titles("?year=2027&month=1"), Titles{"New year"});
  EXPECT_EQ(titles("?year=2026"), (Titles{"November", "Early December", "Late December"}));
  EXPECT_EQ(titles("?body_name=Council&year=2026&month=12"), Titles{"Late December"});
  EXPECT_EQ(titles("?year=2026&month=12&meeting_type=special"), Titles{"Early December"});
  // Six meetings were created and one is not published, which leaves five, the undated one among
  // them.
  EXPECT_EQ(titles("").size(), 5u);

  Response r = get("/api/archive/meetings?year=2026&month=12");
  json first = r.js()["meetings"][0];
  EXPECT_EQ(first["body_name"], "Parks Board");
  EXPECT_EQ(first["meeting_type"], "special");
  EXPECT_EQ(first["scheduled_start"], "2026-12-01T09:00:00");
  EXPECT_TRUE(first["id"].is_string());

  // Zoning is missing because its one meeting is unpublished: the list of bodies must not give
  // away a draft.
  EXPECT_EQ(get("/api/archive/bodies").js(), (json{{"bodies", {"Council", "Parks Board"}}}));

  json cal = get("/api/archive/calendar?year=2026&month=12").js();
  EXPECT_EQ(cal["year"], 2026);
  EXPECT_EQ(cal["month"], 12);
  EXPECT_EQ(cal["total"], 2);
  // There is an entry for each day with a meeting, not for all 31 days, so the last of December
  // sits at index 1.
  ASSERT_EQ(cal["days"].size(), 2u);
  EXPECT_EQ(cal["days"][1]["date"], "2026-12-31");
  EXPECT_EQ(cal["days"][1]["count"], 1);
  EXPECT_EQ(cal["days"][1]["meetings"][0]["title"], "Late December");
  // A calendar for the whole year still has the month key, with null in it.
  EXPECT_TRUE(get("/api/archive/calendar?year=2026").js()["month"].is_null());

  // A month needs its year, while a year alone is accepted, as the checks above show.
  qvt::expect_refusals(
      s, {
             {"month out of range", "GET", "/api/archive/meetings?year=2026&month=13", "", 400, "month", ""},
             {"month without year", "GET", "/api/archive/meetings?month=5", "", 400, "year", ""},
             {"year not a number", "GET", "/api/archive/meetings?year=twenty", "", 400, "year", ""},
             {"calendar without year", "GET", "/api/archive/calendar", "", 400, "year is required", ""},
         });
}

TEST_F(ArchiveHttp, MeetingDetailTranscriptVideoPartsAndCaptions) {
  // Two parts of 30 seconds, so times and files from the second part show whether offsets and part
  // lookup work. The accented names carry non-ASCII text through to the download name.
  std::string doc = document("Séance",
                             {{row(1, 4, "SPEAKER_00", "Welcome everyone"), row(10, 14, "SPEAKER_01", "The budget")},
                              {row(3, 6, "SPEAKER_00", "Part two begins")}},
                             true);
  std::string id = meeting({{"title", "Séance du conseil"},
                            {"document_id", doc},
                            {"body_name", "Council"},
                            {"scheduled_start", "2026-12-05T19:00:00"}});
  mt().add_attendee(id, {{"name", "Maria Alvarez"}, {"role", "chair"}, {"attendance", "present"}});
  mt().create_agenda_item(id, {{"title", "Call to order"}, {"item_number", "1"}, {"video_timestamp", 0}});

  auto& editor = s.app().editor().service();
  // The later point is created first, so the order checked below cannot come from the order of
  // creation.
  editor.create_index_point(
      {{"document_id", doc}, {"label", "Budget"}, {"video_timestamp", 40.5}, {"created_by", "Ann"}});
  editor.create_index_point({{"document_id", doc},
                             {"label", "Opening"},
                             {"video_timestamp", 2},
                             {"category", "agenda"},
                             {"created_by", "Ann"}});
  // A point on a document the meeting does not link to, which must stay out of its index.
  std::string unrelated = document("Unrelated", {{row(1, 2, "A", "x")}}, false);
  editor.create_index_point(
      {{"document_id", unrelated}, {"label", "Not this meeting's"}, {"video_timestamp", 1}, {"created_by", "Ann"}});

  json detail = get("/api/archive/meetings/" + id).js();
  EXPECT_EQ(detail["meeting"]["title"], "Séance du conseil");
  EXPECT_EQ(detail["attendees"][0]["role"], "chair");
  EXPECT_EQ(detail["agenda"][0]["video_timestamp"], 0.0);
  // The linked document's index, in time order, whatever order it was made in.
  ASSERT_EQ(detail["index_points"].size(), 2u);
  EXPECT_EQ(detail["index_points"][0]["label"], "Opening");
  EXPECT_EQ(detail["index_points"][0]["video_timestamp"], 2.0);
  EXPECT_TRUE(detail["index_points"][0]["id"].is_string());
  EXPECT_EQ(detail["index_points"][1]["label"], "Budget");
  // A meeting without a document answers an empty list, not a null or a missing key.
  EXPECT_EQ(get("/api/archive/meetings/" + meeting({{"title", "No recording"}})).js()["index_points"], json::array());

  // Times run across the whole meeting: part two starts 30 s less the 2 s overlap in.
  json rows = get("/api/archive/meetings/" + id + "/transcript").js()["segments"];
  ASSERT_EQ(rows.size(), 3u);
  // The first part starts the recording, so its times are unchanged.
  EXPECT_EQ(rows[0], row(1, 4, "SPEAKER_00", "Welcome everyone"));
  // The second part begins at 30 - 2 = 28 s and its row at 3 s within the part, so 28 + 3 = 31.
  EXPECT_DOUBLE_EQ(rows[2]["start"].get<double>(), 31);
  EXPECT_EQ(rows[2]["text"], "Part two begins");

  json parts = get("/api/archive/meetings/" + id + "/video/segments").js()["segments"];
  auto segs = ed().repo().segments(doc);
  ASSERT_EQ(parts.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(parts[i]["id"], segs[i].id);
    // The address runs through the meeting, not the document, so each request for a video can be
    // checked against the meeting's publication.
    EXPECT_EQ(parts[i]["video_url"], "/api/archive/meetings/" + id + "/video/segments/" + segs[i].id);
  }
  std::string second = parts[1]["video_url"];
  Response whole = get(second);
  EXPECT_EQ(whole.status, 200);
  // The letter 'b' proves that the second file was served, not the first.
  EXPECT_EQ(whole.body, std::string(1000, 'b'));
  EXPECT_EQ(whole.header("content-type"), "video/webm");
  // Both ends of a byte range count, so 100-199 is 100 bytes of the 1000.
  Response part = get(second, {{"Range", "bytes=100-199"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("content-range"), "bytes 100-199/1000");
  EXPECT_EQ(part.body.size(), 100u);
  // The range starts past the 1000 bytes of the file, so it cannot be met.
  EXPECT_EQ(get(second, {{"Range", "bytes=5000-"}}).status, 416);

  // A segment of another document is not this meeting's video.
  std::string other = document("Other", {{row(1, 2, "A", "x")}}, false);
  EXPECT_EQ(get("/api/archive/meetings/" + id + "/video/segments/" + ed().repo().segments(other)[0].id).status, 404);

  Response vtt = get("/api/archive/meetings/" + id + "/captions/vtt");
  ASSERT_EQ(vtt.status, 200) << vtt.body;
  // Finding the text at position 0 means the body starts with it, as a WebVTT file must.
  EXPECT_EQ(vtt.body.rfind("WEBVTT", 0), 0u);
  EXPECT_NE(vtt.body.find("Part two begins"), std::string::npos);
  // The captions use the same meeting-wide time as the transcript: 31 s, not the 3 s within the
  // part.
  EXPECT_NE(vtt.body.find("00:00:31.000 --> "), std::string::npos);
  // In UTF-8 the é is two bytes, C3 A9. The plain name replaces each with an underscore, which
  // gives the two in "S__ance", and the second form carries the real title percent-encoded. The
  // date comes from scheduled_start.
  EXPECT_EQ(vtt.header("content-disposition"),
            "attachment; filename=\"S__ance du conseil 2026-12-05.vtt\"; "
            "filename*=UTF-8''S%C3%A9ance%20du%20conseil%202026-12-05.vtt");
  Response srt = get("/api/archive/meetings/" + id + "/captions/srt");
  EXPECT_EQ(srt.status, 200);
  // SRT numbers its cues from 1 and puts a comma before the milliseconds, where WebVTT has a dot.
  // The first cue is the row at 1 s.
  EXPECT_EQ(srt.body.rfind("1\n00:00:01,000 --> ", 0), 0u) << srt.body;
  EXPECT_NE(srt.header("content-disposition").find("2026-12-05.srt"), std::string::npos);
  EXPECT_EQ(get("/api/archive/meetings/" + id + "/captions/txt").status, 404);
}

// Covers two ways to lack a transcript: a linked document that is not merged, and no document at
// all. Both must look alike to a visitor.
TEST_F(ArchiveHttp, AMeetingWithoutAMergedRecordingHasNoTranscriptOrCaptions) {
  std::string doc = document("In review", {{row(1, 4, "A", "not corrected yet")}}, false);
  std::string linked = meeting({{"title", "Linked"}, {"document_id", doc}});
  std::string bare = meeting({{"title", "Bare"}});
  for (const auto& id : {linked, bare}) {
    // The transcript is an empty list, while the captions below are a 404 with a text of their
    // own, different from "Meeting not found".
    EXPECT_EQ(get("/api/archive/meetings/" + id + "/transcript").js()["segments"], json::array());
    Response vtt = get("/api/archive/meetings/" + id + "/captions/vtt");
    EXPECT_EQ(vtt.status, 404);
    EXPECT_EQ(vtt.js()["detail"], "This meeting has no captions yet");
  }
  // The video does not wait for the merge: the unreviewed document's one part is already listed.
  EXPECT_EQ(get("/api/archive/meetings/" + linked + "/video/segments").js()["segments"].size(), 1u);
  EXPECT_EQ(get("/api/archive/meetings/" + bare + "/video/segments").js()["segments"], json::array());
}

TEST_F(ArchiveHttp, SearchFindsWhatWasSaidInPublishedMeetingsOnly) {
  // The phrase under test is in part one, spoken by SPEAKER_01; part two has "parks again" by
  // SPEAKER_00 in every recording. That lets the checks below tell speakers and parts apart.
  auto recording = [&](const std::string& name, const std::string& said, bool merge = true) {
    return document(name, {{row(10, 14, "SPEAKER_01", said)}, {row(3, 6, "SPEAKER_00", "parks again")}}, merge);
  };
  std::string council = meeting({{"title", "Council December"},
                                 {"body_name", "Council"},
                                 {"scheduled_start", "2026-12-05T19:00:00"},
                                 {"document_id", recording("A", "the budget for the parks")}});
  std::string parks = meeting({{"title", "Parks November"},
                               {"body_name", "Comité des Parcs"},
                               {"scheduled_start", "2026-11-15T19:00:00"},
                               {"document_id", recording("C", "a budget hearing")}});
  // This draft and the next meeting both contain the word searched for. One is held back for being
  // unpublished, the other, though published, for not being merged.
  meeting({{"title", "Draft"}, {"body_name", "Council"}, {"document_id", recording("B", "budget draft")}}, false);
  meeting(
      {{"title", "Unmerged"}, {"body_name", "Council"}, {"document_id", recording("D", "budget in review", false)}});

  // Collects the ids of the meetings hit; as a set it ignores how many hits each has and their
  // order. The extra query is appended to q, so it must start with an ampersand.
  auto found = [&](const std::string& query) {
    Response r = get("/api/archive/search?q=budget" + query);
    EXPECT_EQ(r.status, 200) << query << ": " << r.body;
    json hits = r.js()["results"];
    std::set<std::string> ids;
    for (const auto& h : hits) ids.insert(h["document_id"].get<std::string>());
    return ids;
  };
  using Ids = std::set<std::string>;
  EXPECT_EQ(found(""), (Ids{council, parks}));
  EXPECT_EQ(found("&body_name=Council"), Ids{council});
  // %C3%89 is a capital É while the stored name has é, so matching a body must ignore case beyond
  // ASCII letters too.
  EXPECT_EQ(found("&body_name=COMIT%C3%89%20des%20parcs"), Ids{parks});
  EXPECT_EQ(found("&date_from=2026-12-01"), Ids{council});
  EXPECT_EQ(found("&date_to=2026-11-30"), Ids{parks});
  // Filters add up: Council met in December and the November meeting belongs to the other body, so
  // nothing is left.
  EXPECT_EQ(found("&date_from=2026-11-01&date_to=2026-11-30&body_name=Council"), Ids{});
  EXPECT_EQ(found("&speaker=SPEAKER_01"), (Ids{council, parks}));
  // SPEAKER_00 does speak in these recordings but does not say the word, so the speaker filter
  // must apply to the row that matched.
  EXPECT_EQ(found("&speaker=SPEAKER_00"), Ids{});

  // A hit names its meeting, which the archive opens, at the time within the whole recording.
  json hits = get("/api/archive/search?q=parks%20again&body_name=Council").js()["results"];
  // The phrase is in every recording; the body filter narrows it to Council, whose draft and
  // unmerged meetings stay hidden.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["document_name"], "Council December");
  EXPECT_EQ(hits[0]["speaker"], "SPEAKER_00");
  // The phrase is at 3 s of part two, which starts at 28 s, so the hit points to 31.
  EXPECT_DOUBLE_EQ(hits[0]["start"].get<double>(), 31);
  // The hit's document_id is the id of a meeting, which is why it opens this page.
  EXPECT_EQ(get("/api/archive/meetings/" + hits[0]["document_id"].get<std::string>()).status, 200);

  // Withdrawing the meeting takes what was said in it out of the search as well.
  mt().unpublish(council);
  EXPECT_EQ(found(""), Ids{parks});
  // A query of two blanks has nothing to look for and answers an empty list instead of an error.
  EXPECT_EQ(get("/api/archive/search?q=%20%20").js()["results"], json::array());
  // February 30 has the right shape but is no real day; the second date is in another notation.
  // Each refusal is expected to name the parameter at fault.
  qvt::expect_refusals(
      s, {
             {"date not on the calendar", "GET", "/api/archive/search?q=budget&date_from=2026-02-30", "", 400,
              "date_from", ""},
             {"date of another shape", "GET", "/api/archive/search?q=budget&date_to=5.12.2026", "", 400, "date_to", ""},
         });
}

}  // namespace
