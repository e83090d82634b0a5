// /api/search: the full-text index over the editorial documents, kept in step with their rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "editorial/merge.hh"
#include "fixtures.hh"

namespace {

using qvt::Doc;
using qvt::enc;
using qvt::InProcessServer;
using qvt::json;
using qvt::make_document;
using qvt::Response;

json row(double start, double end, const std::string& speaker, const std::string& text) {
  return json{{"start", start}, {"end", end}, {"speaker", speaker}, {"text", text}};
}

Response search(InProcessServer& s, const std::string& query) {
  return qvt::request(s.port(), "GET", "/api/search?" + query);
}
json hits(InProcessServer& s, const std::string& query) {
  Response r = search(s, query);
  EXPECT_EQ(r.status, 200) << query << " " << r.body;
  return r.js();
}
std::vector<std::string> texts(const json& answer) {
  std::vector<std::string> out;
  for (const auto& h : answer["results"]) out.push_back(h["text"]);
  return out;
}
Response send(InProcessServer& s, const std::string& method, const std::string& path, const json& body) {
  return qvt::request(s.port(), method, path, {{"Content-Type", "application/json"}}, body.dump());
}

struct Fixture {
  InProcessServer s;
  Doc council, parks;
  Fixture() {
    send(s, "PUT", "/api/config/watch", {{"editorial_overlap_seconds", 2}});
    council = make_document(s, "Council",
                            {{30, json::array({row(1, 4, "Chair", "The budget is on the agenda."),
                                               row(5, 9, "Clerk", "Budget budget budget, the budget again.")})},
                             {20, json::array({row(3, 6, "Chair", "We approve the library budget.")})}});
    parks = make_document(s, "Parks", {{15, json::array({row(0, 2, "Ranger", "Trees and the park budget.")})}});
    // The council document records a committee meeting of 3 March.
    Response m = send(s, "POST", "/api/meetings",
                      {{"title", "Committee"},
                       {"meeting_type", "committee"},
                       {"scheduled_start", "2026-03-03T18:00:00"},
                       {"document_id", council.id}});
    EXPECT_EQ(m.status, 200) << m.body;
  }
};

TEST(Search, RanksByRelevanceAndPlacesHitsOnTheDocumentsTimeline) {
  Fixture f;
  json all = hits(f.s, "q=budget");
  EXPECT_EQ(all["total"], 4);
  ASSERT_EQ(all["results"].size(), 4u);
  // The row that says it most, and says little else, ranks first.
  EXPECT_EQ(all["results"][0]["text"], "Budget budget budget, the budget again.");
  for (const auto& h : all["results"]) {
    if (h["text"] == "We approve the library budget.") {
      // Second segment: shifted by the first one's 30 s less the 2 s overlap.
      EXPECT_DOUBLE_EQ(h["start"].get<double>(), 31);
      EXPECT_DOUBLE_EQ(h["end"].get<double>(), 34);
      EXPECT_EQ(h["segment_index"], 1);
      EXPECT_EQ(h["document_name"], "Council");
      EXPECT_EQ(h["document_category"], "committee");
      EXPECT_EQ(h["document_id"], f.council.id);
    }
  }
  // Words match whatever their case and accents; all words of a query must be there.
  EXPECT_EQ(texts(hits(f.s, "q=LIBRARY+B%C3%BAdget")), std::vector<std::string>{"We approve the library budget."});
  EXPECT_EQ(hits(f.s, "q=library+trees")["total"], 0);
}

TEST(Search, WordsSaidInAnOverlapAreFoundOnce) {
  Fixture f;
  // Both neighbours heard the bridge in their 2 s overlap; the merge keeps the first one's copy
  // (its middle is before the overlap's middle) and the search finds that one alone.
  make_document(f.s, "Bridge",
                {{30, json::array({row(28, 29.6, "Chair", "The bridge repair is next."), row(29.7, 30, "Chair", "")})},
                 {20, json::array({row(0, 1.6, "Chair", "The bridge repair is next."),
                                   row(5, 7, "Clerk", "The bridge is closed.")})}});
  json answer = hits(f.s, "q=bridge");
  ASSERT_EQ(answer["total"], 2) << answer.dump();
  std::vector<std::pair<double, int>> found;
  for (const auto& h : answer["results"]) found.emplace_back(h["start"].get<double>(), h["row_index"].get<int>());
  std::sort(found.begin(), found.end());
  // Second segment: 28 s on (30 less the overlap), and its second row is row 1 of its transcript.
  EXPECT_EQ(found, (std::vector<std::pair<double, int>>{{28, 0}, {33, 1}}));
}

TEST(Search, HitsLieWhereTheMergedTranscriptPutsTheSameWords) {
  // The middle part is shorter than the overlap (a camera stopped at once): the part after it
  // starts where the merge starts it, 28 s on, not a second earlier.
  InProcessServer s;
  send(s, "PUT", "/api/config/watch", {{"editorial_overlap_seconds", 2}});
  const std::vector<std::pair<double, json>> parts = {{30, json::array({row(1, 4, "Chair", "Opening words.")})},
                                                      {1, json::array()},
                                                      {20, json::array({row(3, 6, "Clerk", "Closing words.")})}};
  make_document(s, "Short part", parts);
  std::vector<qv::editorial::SegmentTranscript> transcripts;
  for (const auto& [duration, rows] : parts) transcripts.push_back({duration, rows});
  auto merged = qv::editorial::merge_segments(transcripts, 2);
  ASSERT_EQ(merged.segments.size(), 2u);
  EXPECT_DOUBLE_EQ(merged.segments[1].start, 31);
  json found = hits(s, "q=closing");
  ASSERT_EQ(found["total"], 1);
  EXPECT_DOUBLE_EQ(found["results"][0]["start"].get<double>(), merged.segments[1].start);
  EXPECT_DOUBLE_EQ(found["results"][0]["end"].get<double>(), merged.segments[1].end);
}

TEST(Search, FiltersNarrowAndTotalCountsEveryMatch) {
  Fixture f;
  EXPECT_EQ(hits(f.s, "q=budget&speaker=Chair")["total"], 2);
  EXPECT_EQ(hits(f.s, "q=budget&document_id=" + f.parks.id)["total"], 1);
  EXPECT_EQ(hits(f.s, "q=budget&category=committee")["total"], 3);
  EXPECT_EQ(hits(f.s, "q=budget&date_from=2026-03-03&date_to=2026-03-03")["total"], 3);
  EXPECT_EQ(hits(f.s, "q=budget&date_to=2026-03-02")["total"], 0);
  // The parks document has no meeting: its day is the day it was made (today).
  EXPECT_EQ(hits(f.s, "q=budget&date_from=2026-03-04")["total"], 1);
  json page = hits(f.s, "q=budget&limit=2&offset=3");
  EXPECT_EQ(page["total"], 4);
  EXPECT_EQ(page["results"].size(), 1u);
  EXPECT_EQ(hits(f.s, "q=budget&limit=100000")["results"].size(), 4u);
  qvt::expect_refusals(
      f.s,
      {
          {"a date that is no date", "GET", "/api/search?q=a&date_from=2026-02-30", "", 400,
           "date_from must be a date as YYYY-MM-DD"},
          {"a date in another shape", "GET", "/api/search?q=a&date_to=3%2F3%2F2026", "", 400, "date_to must be a date"},
          {"a limit of 0", "GET", "/api/search?q=a&limit=0", "", 400, "limit must be a whole number of at least 1"},
          {"a limit that is no number", "GET", "/api/search?q=a&limit=ten", "", 400, "limit"},
          {"a negative offset", "GET", "/api/search?q=a&offset=-1", "", 400,
           "offset must be a whole number of at least 0"},
      });
}

TEST(Search, AQueryIsWordsNeverIndexSyntax) {
  Fixture f;
  for (const std::string& q :
       std::vector<std::string>{"\"budget", "budget AND", "NEAR(budget library)", "budget*", "(budget", "-budget",
                                "budget OR trees", "'; DROP TABLE search_rows; --", "^budget", "budget:library",
                                std::string(5000, 'b') + " budget", "\"\"", "***", ""}) {
    Response r = search(f.s, "q=" + enc(q));
    EXPECT_EQ(r.status, 200) << q.substr(0, 40) << ": " << r.body.substr(0, 200);
    EXPECT_TRUE(r.js()["results"].is_array());
  }
  // NEAR is a word like any other: no utterance says it.
  EXPECT_EQ(hits(f.s, "q=" + enc("NEAR(budget library)"))["total"], 0);
  EXPECT_EQ(hits(f.s, "q=" + enc("(budget library)"))["total"], 1);
  EXPECT_EQ(hits(f.s, "q=" + enc("\"budget"))["total"], 4);
  EXPECT_EQ(hits(f.s, "q=")["total"], 0);
  EXPECT_EQ(hits(f.s, "q=budget")["total"], 4);  // the index survived them all
}

TEST(Search, ACorrectionIsFoundOnceSavedAndTheOldWordIsGone) {
  InProcessServer s;
  Doc doc = make_document(s, "Minutes", {{10, json::array({row(0, 2, "Chair", "The helo motion carries.")})}});
  ASSERT_EQ(hits(s, "q=helo")["total"], 1);
  const std::string base = "/api/editorial/segments/" + doc.segments[0];
  ASSERT_EQ(qvt::request(s.port(), "POST", base + "/claim?editor_name=Ann").status, 200);
  ASSERT_EQ(qvt::request(s.port(), "POST", base + "/start-review?editor_name=Ann").status, 200);
  json fixed = json::array({row(0, 2, "Mayor", "The hello motion carries.")});
  ASSERT_EQ(send(s, "POST", base + "/save-edit", {{"editor_name", "Ann"}, {"segments", fixed}}).status, 200);
  EXPECT_EQ(hits(s, "q=helo")["total"], 0);
  json found = hits(s, "q=hello");
  ASSERT_EQ(found["total"], 1);
  EXPECT_EQ(found["results"][0]["speaker"], "Mayor");
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/search/speakers").js()["speakers"], json({"Mayor"}));
}

TEST(Search, SpeakersSuggestionsReindexAndARestart) {
  std::string dir = qvt::make_temp_dir();
  {
    InProcessServer s({}, dir);
    Doc a = make_document(
        s, "A", {{10, json::array({row(0, 2, "Chair", "Budget and buildings."), row(3, 4, "Clerk", "Bus routes.")})}});
    make_document(s, "B", {{10, json::array({row(0, 2, "Ranger", "Budgets for bridges.")})}});
    EXPECT_EQ(qvt::request(s.port(), "GET", "/api/search/speakers").js()["speakers"],
              json({"Chair", "Clerk", "Ranger"}));
    EXPECT_EQ(qvt::request(s.port(), "GET", "/api/search/speakers?document_id=" + a.id).js()["speakers"],
              json({"Chair", "Clerk"}));
    json suggestions = qvt::request(s.port(), "GET", "/api/search/suggest?q=bu").js()["suggestions"];
    EXPECT_EQ(suggestions, json({"budget", "budgets", "buildings", "bus"}));
    EXPECT_EQ(qvt::request(s.port(), "GET", "/api/search/suggest?q=" + enc("the Brid")).js()["suggestions"],
              json({"bridges"}));
    Response again = qvt::request(s.port(), "POST", "/api/search/reindex");
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.js(), json({{"documents", 2}, {"segments", 2}, {"utterances", 3}}));
  }
  {
    InProcessServer s({}, dir);
    EXPECT_EQ(hits(s, "q=bridges")["total"], 1);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
