// /api/search: the full-text index over the editorial documents, kept in step with their rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "db/database.hh"
#include "editorial/editorial_repo.hh"
#include "editorial/editorial_service.hh"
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

TEST(Search, NewestDocumentFirstEachInRecordingOrderOnItsTimeline) {
  Fixture f;
  json all = hits(f.s, "q=budget");
  EXPECT_EQ(all["total"], 4);
  EXPECT_EQ(texts(all),
            (std::vector<std::string>{"Trees and the park budget.", "The budget is on the agenda.",
                                      "Budget budget budget, the budget again.", "We approve the library budget."}));
  const json& library = all["results"][3];
  // Second segment: shifted by the first one's 30 s less the 2 s overlap.
  EXPECT_DOUBLE_EQ(library["start"].get<double>(), 31);
  EXPECT_DOUBLE_EQ(library["end"].get<double>(), 34);
  EXPECT_EQ(library["segment_index"], 1);
  EXPECT_EQ(library["row_index"], 0);
  EXPECT_EQ(library["document_name"], "Council");
  EXPECT_EQ(library["document_category"], "committee");
  EXPECT_EQ(library["document_id"], f.council.id);
  EXPECT_EQ(library["date"], "2026-03-03");
  // Words match whatever their case and accents; all words of a query must be there.
  EXPECT_EQ(texts(hits(f.s, "q=LIBRARY+B%C3%BAdget")), std::vector<std::string>{"We approve the library budget."});
  EXPECT_EQ(hits(f.s, "q=library+trees")["total"], 0);
}

TEST(Search, FindsWordsAsTheyAreTypedInAnyOfTheirForms) {
  Fixture f;
  make_document(f.s, "Planning",
                {{20, json::array({row(0, 3, "Chair", "The planning councils approved it."),
                                   row(4, 6, "Clerk", "Council members disapprove.")})}});
  struct Case {
    std::string typed;
    std::vector<std::string> found;
  };
  const std::string planning = "The planning councils approved it.", members = "Council members disapprove.",
                    library = "We approve the library budget.";
  for (const auto& [typed, found] : std::vector<Case>{
           // Another form of a word finds it (English stems), both ways.
           {"council", {planning, members}},
           {"councils ", {planning, members}},
           {"approving ", {planning, library}},
           // The word being typed is the start of any word, even one longer than its stem.
           {"plann", {planning}},
           {"libr", {library}},
           {"the libr", {library}},
           // A finished word (a blank after it) is a word, not a start; two letters are none yet.
           {"libr ", {}},
           {"li", {}},
           // A quoted phrase is kept: its words in its order; an unclosed one is being typed.
           {"\"library budget\"", {library}},
           {"\"budget library\"", {}},
           {"budget library", {library}},
           {"\"approve the lib", {library}},
           // Punctuation between words is no word.
           {"council \u2014 members", {members}},
       }) {
    EXPECT_EQ(texts(hits(f.s, "q=" + enc(typed))), found) << typed;
  }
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
  EXPECT_EQ(hits(f.s, "q=budget&category=Committee")["total"], 3);
  EXPECT_EQ(hits(f.s, "q=budget&category=hearing")["total"], 0);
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

TEST(Search, ASpeakersHitsArePagedAndCountedAsThatSpeakersAlone) {
  InProcessServer s;
  // Names alike in their words or their case are other speakers.
  const std::vector<std::string> names{"Chair", "Chair Person", "chair"};
  json rows = json::array();
  for (int i = 0; i < 120; ++i)
    rows.push_back(row(i, i + 0.5, names[size_t(i) % 3], "Budget item " + std::to_string(i)));
  make_document(s, "Hearing", {{200, rows}});

  json page = hits(s, "q=budget&speaker=Chair&limit=25&offset=25");
  EXPECT_EQ(page["total"], 40);
  ASSERT_EQ(page["results"].size(), 15u);
  for (size_t k = 0; k < 15; ++k) {
    EXPECT_EQ(page["results"][k]["speaker"], "Chair");
    EXPECT_EQ(page["results"][k]["row_index"], 75 + 3 * int(k));  // the Chair's 26th row on, in order
  }
  struct Case {
    std::string query;
    int total;
  };
  for (const auto& c : std::vector<Case>{
           {"q=budget&speaker=" + enc("Chair Person"), 40},
           {"q=budget&speaker=chair", 40},
           {"q=budget&speaker=" + enc("Chair Per"), 0},
           {"q=budget&speaker=Nobody", 0},
           {"q=budg&speaker=Chair", 40},                                       // the word being typed
           {"q=budgets&speaker=Chair", 40},                                    // another form of it
           {"q=" + enc("\"item 7\"") + "&speaker=" + enc("Chair Person"), 1},  // row 7's phrase
           {"q=" + enc("\"item 7\"") + "&speaker=Chair", 0},
           {"q=" + enc("\"budget 7\"") + "&speaker=" + enc("Chair Person"), 0},
           {"q=item+9&speaker=Chair", 1},
           {"q=item+9&speaker=chair", 0},
       }) {
    EXPECT_EQ(hits(s, c.query)["total"], c.total) << c.query;
  }
}

TEST(Search, FiltersAdmitDocumentsWithOthersBetweenThem) {
  InProcessServer s;
  // Made in this order, so the hearing's rows lie between the two committees' in the index.
  std::vector<std::pair<std::string, std::string>> meetings{
      {"committee", "2024-01-10"}, {"hearing", "2024-06-10"}, {"committee", "2025-01-10"}};
  for (size_t i = 0; i < meetings.size(); ++i) {
    json rows = json::array();
    for (int k = 0; k < 3; ++k) rows.push_back(row(k, k + 0.5, k ? "Clerk" : "Chair", "The budget, again."));
    Doc d = make_document(s, "Doc " + std::to_string(i), {{10, rows}});
    Response m = send(s, "POST", "/api/meetings",
                      {{"title", "Meeting " + std::to_string(i)},
                       {"meeting_type", meetings[i].first},
                       {"scheduled_start", meetings[i].second + "T18:00:00"},
                       {"document_id", d.id}});
    ASSERT_EQ(m.status, 200) << m.body;
  }
  struct Case {
    std::string query;
    int total;
    std::vector<std::string> documents;  // of the hits, in order
  };
  for (const auto& c : std::vector<Case>{
           {"category=committee", 6, {"Doc 2", "Doc 2", "Doc 2", "Doc 0", "Doc 0", "Doc 0"}},
           {"category=committee&speaker=Chair", 2, {"Doc 2", "Doc 0"}},
           {"category=hearing&speaker=Clerk", 2, {"Doc 1", "Doc 1"}},
           {"date_from=2024-06-10", 6, {"Doc 2", "Doc 2", "Doc 2", "Doc 1", "Doc 1", "Doc 1"}},
           {"date_to=2024-06-10&speaker=Chair", 2, {"Doc 1", "Doc 0"}},
           {"date_from=2024-01-11&date_to=2024-12-31&category=committee", 0, {}},
           {"category=committee&speaker=Chair&limit=1&offset=1", 2, {"Doc 0"}},
       }) {
    json found = hits(s, "q=budget&" + c.query);
    EXPECT_EQ(found["total"], c.total) << c.query;
    std::vector<std::string> documents;
    for (const auto& h : found["results"]) documents.push_back(h["document_name"]);
    EXPECT_EQ(documents, c.documents) << c.query;
  }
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
  send(s, "PUT", "/api/config/watch", {{"editorial_overlap_seconds", 2}});
  Doc doc = make_document(
      s, "Minutes",
      {{10, json::array({row(0, 2, "Chair", "The meeting opens.")})},
       {10, json::array({row(3, 5, "Chair", "The helo motion carries."), row(6, 8, "Clerk", "Seconded.")})}});
  ASSERT_EQ(hits(s, "q=helo")["total"], 1);
  // The second segment is corrected, a row added before the others: its rows are indexed again
  // where the segment lies (10 - 2 s into the document), a row left as it was keeps its words
  // under its new place, the first segment's rows are left as they were.
  const std::string base = "/api/editorial/segments/" + doc.segments[1];
  ASSERT_EQ(qvt::request(s.port(), "POST", base + "/claim?editor_name=Ann").status, 200);
  ASSERT_EQ(qvt::request(s.port(), "POST", base + "/start-review?editor_name=Ann").status, 200);
  json fixed = json::array({row(1, 2, "Clerk", "An added remark."), row(3, 5, "Mayor", "The hello motion carries."),
                            row(6, 8, "Clerk", "Seconded.")});
  ASSERT_EQ(send(s, "POST", base + "/save-edit", {{"editor_name", "Ann"}, {"segments", fixed}}).status, 200);
  EXPECT_EQ(hits(s, "q=helo")["total"], 0);
  json found = hits(s, "q=hello");
  ASSERT_EQ(found["total"], 1);
  EXPECT_EQ(found["results"][0]["speaker"], "Mayor");
  EXPECT_DOUBLE_EQ(found["results"][0]["start"].get<double>(), 11);
  EXPECT_EQ(found["results"][0]["row_index"], 1);
  json kept = hits(s, "q=seconded");
  ASSERT_EQ(kept["total"], 1);
  EXPECT_EQ(kept["results"][0]["row_index"], 2);
  EXPECT_DOUBLE_EQ(kept["results"][0]["start"].get<double>(), 14);
  EXPECT_EQ(hits(s, "q=remark")["results"][0]["row_index"], 0);
  EXPECT_EQ(texts(hits(s, "q=opens")), std::vector<std::string>{"The meeting opens."});
  EXPECT_EQ(hits(s, "q=motion")["total"], 1);
  // The row's words went with it from the old speaker's to the new one's.
  EXPECT_EQ(hits(s, "q=motion&speaker=Chair")["total"], 0);
  EXPECT_EQ(hits(s, "q=motion&speaker=Mayor")["total"], 1);
  EXPECT_EQ(hits(s, "q=seconded&speaker=Clerk")["total"], 1);
  EXPECT_EQ(qvt::request(s.port(), "GET", "/api/search/speakers").js()["speakers"], json({"Chair", "Clerk", "Mayor"}));
}

TEST(Search, TheIndexStaysInStepWithSavesANewSegmentAndTheOverlap) {
  InProcessServer s;
  send(s, "PUT", "/api/config/watch", {{"editorial_overlap_seconds", 2}});
  auto part = [](const std::string& said) {
    return json::array(
        {row(1, 4, "Chair", "Alpha " + said + " one."), row(12, 19, "Clerk", "Alpha " + said + " two.")});
  };
  Doc doc = make_document(s, "Steps", {{20, part("first")}, {20, part("second")}, {20, part("third")}});
  // What the index holds, and what it holds once built anew from the stored transcripts.
  auto in_step = [&](const char* after) {
    json kept = hits(s, "q=alpha&limit=200")["results"];
    ASSERT_EQ(qvt::request(s.port(), "POST", "/api/search/reindex").status, 200);
    EXPECT_EQ(kept, hits(s, "q=alpha&limit=200")["results"]) << after;
  };
  const std::string base = "/api/editorial/segments/" + doc.segments[1];
  ASSERT_EQ(qvt::request(s.port(), "POST", base + "/claim?editor_name=Ann").status, 200);
  ASSERT_EQ(qvt::request(s.port(), "POST", base + "/start-review?editor_name=Ann").status, 200);
  json changed = part("second");
  changed.push_back(row(20.2, 20.9, "Ann", "Alpha past the end."));  // within the slack a row may have
  ASSERT_EQ(send(s, "POST", base + "/save-edit", {{"editor_name", "Ann"}, {"segments", changed}}).status, 200);
  in_step("a save");
  EXPECT_EQ(hits(s, "q=alpha+second")["total"], 2);

  // A file that sorts between the second and the third: the third moves on by its length.
  auto& ed = s.app().editorial().service();
  ed.add_file("Steps", "part-1b.wav", "/nowhere/part.wav", 1, 1);
  auto added = ed.repo().segments(doc.id)[2];
  qv::TranscriptResult r;
  r.duration = 30;
  r.segments.push_back({5, 8, "Chair", "Alpha inserted."});
  ed.finish_ingest(added.id, r, false, std::nullopt);
  in_step("a segment put in between");
  EXPECT_DOUBLE_EQ(hits(s, "q=alpha+third+one")["results"][0]["start"].get<double>(), 18 + 18 + 28 + 1);

  // Another overlap places every segment anew once its document changes.
  send(s, "PUT", "/api/config/watch", {{"editorial_overlap_seconds", 5}});
  ASSERT_EQ(send(s, "POST", base + "/save-edit", {{"editor_name", "Ann"}, {"segments", part("second")}}).status, 200);
  in_step("another overlap");
}

TEST(Search, AStoreMadeBeforeTheIndexIsSearchedWhileItIsIndexed) {
  std::string dir = qvt::make_temp_dir();
  constexpr int kDocuments = 20, kRows = 1000;
  {
    // Transcripts stored as the editorial domain stores them, no index made.
    qv::Database db(dir + "/quorvane.db");
    qv::EditorialRepo repo(db);
    for (int d = 0; d < kDocuments; ++d) {
      auto doc = repo.insert_document("Old " + std::to_string(d), "old-" + std::to_string(d));
      auto seg = repo.insert_segment(doc.id, "part.wav", "/nowhere/part.wav", 1, 1);
      json rows = json::array();
      for (int i = 0; i < kRows; ++i) rows.push_back(row(i, i + 0.5, "Chair", "Archived words " + std::to_string(i)));
      repo.finish_ingest(seg.id, kRows, rows.dump(), false, std::nullopt);
    }
  }
  {
    InProcessServer s({}, dir);
    // Listening at once, and answering from what is indexed so far.
    json first = hits(s, "q=archived");
    EXPECT_EQ(first["indexing"], true);
    EXPECT_LT(first["total"].get<int>(), kDocuments * kRows);
    ASSERT_TRUE(qvt::wait_until([&] { return !hits(s, "q=archived").contains("indexing"); }, std::chrono::seconds(60)));
    json done = hits(s, "q=archived+words+999");
    EXPECT_EQ(done["total"], kDocuments);
    // The documents made last come first.
    EXPECT_EQ(done["results"][0]["document_name"], "Old " + std::to_string(kDocuments - 1));
  }
  std::filesystem::remove_all(dir);
}

TEST(Search, AStoreIndexedBeforeSpeakersHadAnIndexOfTheirOwnIsIndexedAnew) {
  std::string dir = qvt::make_temp_dir();
  {
    InProcessServer s({}, dir);
    make_document(s, "Old",
                  {{60, json::array({row(0, 2, "Chair", "The budget first."), row(3, 4, "Clerk", "Noted."),
                                     row(5, 7, "Chair", "The budget again.")})}});
    ASSERT_TRUE(qvt::wait_until([&] { return !hits(s, "q=budget").contains("indexing"); }, std::chrono::seconds(20)));
  }
  {
    // The index as the version before left it: the speakers' names among the text's words.
    qv::Database db(dir + "/quorvane.db");
    db.exec(
        "DROP TABLE search_said; DROP TABLE search_speakers; DROP INDEX meetings_document_day;"
        " DROP TABLE search_vocab; DROP TABLE search_fts;"
        " CREATE VIRTUAL TABLE search_fts USING fts5(text, speaker, content = 'search_rows', content_rowid = 'id',"
        " tokenize = 'qv_words', prefix = '3 4');"
        " CREATE VIRTUAL TABLE search_vocab USING fts5vocab(search_fts, 'col');"
        " INSERT INTO search_fts (search_fts) VALUES ('rebuild'); PRAGMA user_version = 14;");
  }
  {
    InProcessServer s({}, dir);
    ASSERT_TRUE(qvt::wait_until([&] { return !hits(s, "q=budget").contains("indexing"); }, std::chrono::seconds(20)));
    EXPECT_EQ(hits(s, "q=budget")["total"], 2);
    EXPECT_EQ(hits(s, "q=budget&speaker=Chair")["total"], 2);
    EXPECT_EQ(hits(s, "q=noted&speaker=Clerk")["total"], 1);
    EXPECT_EQ(hits(s, "q=noted&speaker=Chair")["total"], 0);
    EXPECT_EQ(hits(s, "q=chair")["total"], 0);  // a name is no word of the text
  }
  std::filesystem::remove_all(dir);
}

TEST(Search, SegmentsArePlacedAnewAtTheNextStartAfterTheOverlapChanged) {
  std::string dir = qvt::make_temp_dir();
  {
    InProcessServer s({}, dir);
    send(s, "PUT", "/api/config/watch", {{"editorial_overlap_seconds", 2}});
    make_document(
        s, "Two parts",
        {{30, json::array({row(1, 4, "Chair", "Opening.")})}, {30, json::array({row(5, 8, "Clerk", "Later.")})}});
    EXPECT_DOUBLE_EQ(hits(s, "q=later")["results"][0]["start"].get<double>(), 33);
    send(s, "PUT", "/api/config/watch", {{"editorial_overlap_seconds", 6}});
  }
  {
    InProcessServer s({}, dir);
    ASSERT_TRUE(qvt::wait_until([&] { return !hits(s, "q=later").contains("indexing"); }));
    EXPECT_DOUBLE_EQ(hits(s, "q=later")["results"][0]["start"].get<double>(), 29);
  }
  std::filesystem::remove_all(dir);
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
    EXPECT_EQ(hits(s, "q=bridges&speaker=Ranger")["total"], 1);
    EXPECT_EQ(hits(s, "q=budget&speaker=Ranger")["total"], 1);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
