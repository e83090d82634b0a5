// Minutes: how they are composed from a meeting's records, then over HTTP the templates, the
// preview and the generated files, each opened with the tool a user's machine would use.
#include "minutes/minutes.hh"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "editorial/editorial_repo.hh"
#include "minutes/minutes_service.hh"
#include "pipeline/process.hh"
#include "support.hh"

namespace {

using qv::json;
namespace mn = qv::minutes;

// ---- composition -----------------------------------------------------------------------------

qv::meetings::AgendaItem item(int64_t id, const char* number, const char* title, std::optional<double> at,
                              const char* type = "discussion") {
  qv::meetings::AgendaItem i;
  i.id = id;
  i.item_number = number ? json(number) : json(nullptr);
  i.title = title;
  i.item_type = type;
  i.video_timestamp = at;
  return i;
}

qv::meetings::Attendee person(const char* name, std::optional<std::string> attendance) {
  qv::meetings::Attendee a;
  a.name = name;
  a.attendance = std::move(attendance);
  return a;
}

mn::MeetingRecord council() {
  mn::MeetingRecord r;
  r.meeting.title = "Council";
  r.attendees = {person("Ada", "present"), person("Bo", "late"), person("Cy", "absent"), person("Di", "excused"),
                 person("Ed", std::nullopt)};
  // Listed out of time order: the window of an item ends at the next later time, whatever the order.
  r.agenda = {item(1, "1", "Opening", 0.0), item(2, "2", "Budget", 20.0), item(3, nullptr, "Notes", std::nullopt),
              item(4, "3", "Parks", 10.0), item(5, "4", "Vote on roads", std::nullopt, "action")};
  qv::meetings::Motion m;
  m.id = 7;
  m.agenda_item_id = 2;
  m.motion_text = "Adopt the budget";
  m.moved_by = "Ada";
  m.status = "passed";
  qv::meetings::Tally t{2, 1, 1, 0, 0};
  r.motions.push_back({m, t});
  m.id = 8;
  m.agenda_item_id.reset();
  m.motion_text = "Thank the clerk";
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

TEST(MinutesCompose, RollCallListsWhoAttendedAndWhoDidNotWithTheQuorumOfTheMeetingRule) {
  auto m = mn::compose(council(), "summary");
  ASSERT_TRUE(m.roll_call);
  EXPECT_EQ(m.roll_call->present, (std::vector<std::string>{"Ada", "Bo (late)"}));
  EXPECT_EQ(m.roll_call->absent, (std::vector<std::string>{"Cy", "Di (excused)"}));
  // Two of five attend: not more than half.
  EXPECT_FALSE(m.roll_call->quorum.reached());
  EXPECT_EQ(mn::quorum_line(*m.roll_call), "No (2 of 5 present)");
  auto r = council();
  r.attendees.resize(3);
  EXPECT_TRUE(mn::compose(r, "summary").roll_call->quorum.reached());
  r.attendees.clear();
  EXPECT_FALSE(mn::compose(r, "summary").roll_call);
}

TEST(MinutesCompose, DiscussionIsTheTranscriptBetweenAnItemsTimeAndTheNextOnes) {
  auto m = mn::compose(council(), "verbatim");
  ASSERT_EQ(m.items.size(), 6u);  // five items and "Other Business"
  EXPECT_EQ(texts(m.items[0].discussion), (std::vector<std::string>{"Chair: Welcome.", "Chair: Let us begin."}));
  EXPECT_EQ(texts(m.items[1].discussion), (std::vector<std::string>{"Ada: I move it.", "Bo: Second.", "Ada: Done."}));
  EXPECT_TRUE(m.items[2].discussion.empty());  // no time, no discussion
  EXPECT_EQ(texts(m.items[3].discussion), (std::vector<std::string>{"Clerk: Parks first."}));
  EXPECT_EQ(m.items[1].motions.size(), 1u);
  EXPECT_EQ(m.items[1].motions[0].yea, 2);
  EXPECT_EQ(m.items[5].title, "Other Business");
  EXPECT_EQ(m.items[5].motions[0].text, "Thank the clerk");
  EXPECT_EQ(mn::item_heading(m.items[2]), "Notes");
  EXPECT_EQ(mn::item_heading(m.items[1]), "2. Budget");
}

TEST(MinutesCompose, SummaryJoinsASpeakersRemarksAndShortensLongOnes) {
  auto r = council();
  std::string words;
  for (int i = 0; i < 80; ++i) words += "word" + std::to_string(i) + " ";
  r.transcript.push_back({12, 13, "Clerk", words});
  auto m = mn::compose(r, "summary");
  ASSERT_EQ(m.items[0].discussion.size(), 1u);
  EXPECT_EQ(m.items[0].discussion[0].text, "Welcome. Let us begin.");
  ASSERT_EQ(m.items[3].discussion.size(), 1u);
  const std::string& parks = m.items[3].discussion[0].text;
  EXPECT_EQ(parks.rfind("Parks first. word0", 0), 0u) << parks;
  EXPECT_NE(parks.find("word57 …"), std::string::npos) << parks;
  EXPECT_EQ(parks.find("word58"), std::string::npos) << parks;
}

TEST(MinutesCompose, ActionItemsKeepOnlyItemsThatDecideSomethingWithoutDiscussion) {
  auto m = mn::compose(council(), "action_item");
  std::vector<std::string> titles;
  for (const auto& i : m.items) {
    titles.push_back(i.title);
    EXPECT_TRUE(i.discussion.empty()) << i.title;
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Budget", "Vote on roads", "Other Business"}));
  EXPECT_TRUE(m.roll_call);
}

TEST(MinutesFileName, IsSafeInADownloadPathAndKeepsLettersAndSpaces) {
  struct Case {
    const char* title;
    const char* start;
    const char* expected;
  } cases[] = {
      {"Séance du Conseil #3 / Budget? 100%", "2026-03-04T18:00",
       "Séance du Conseil 3 Budget 100 2026-03-04 summary minutes.pdf"},
      {"市議会 定例会", nullptr, "市議会 定例会 summary minutes.pdf"},
      {"../../etc/passwd", nullptr, "_ _ etc passwd summary minutes.pdf"},
      {".hidden \"quoted\"", nullptr, "hidden quoted summary minutes.pdf"},
  };
  for (const auto& c : cases) {
    mn::Minutes m;
    m.title = c.title;
    m.template_type = "summary";
    if (c.start) m.scheduled_start = c.start;
    std::string name = mn::minutes_file_name(m, "pdf");
    EXPECT_EQ(name, c.expected) << c.title;
    for (char bad : std::string("/\\#?%\"")) EXPECT_EQ(name.find(bad), std::string::npos) << c.title;
  }
}

// ---- over HTTP -------------------------------------------------------------------------------

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string tool_output(const std::vector<std::string>& argv) {
  auto r = qv::pipeline::run_process(argv);
  EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err_tail;
  return r.out;
}

std::string escaped(const std::string& s) {
  char* e = g_uri_escape_string(s.c_str(), nullptr, FALSE);
  std::string out = e;
  g_free(e);
  return out;
}

class MinutesHttp : public ::testing::Test {
 protected:
  qvt::Response call(const std::string& method, const std::string& path, const json& body = nullptr) {
    return qvt::json_request(server_.port(), method, path, body);
  }
  json ok(const std::string& method, const std::string& path, const json& body = nullptr) {
    return qvt::json_ok(server_.port(), method, path, body);
  }

  // A council meeting with a roll call, three agenda items, two voted motions and a merged
  // editorial document holding what was said.
  std::string seed_meeting() {
    auto& docs = server_.app().editorial().repo();
    auto doc = docs.insert_document("Séance recording", "seance");
    json rows =
        json::array({{{"start", 2.0}, {"end", 5.0}, {"speaker", "Maria Alvarez"}, {"text", "Bienvenue à tous."}},
                     {{"start", 31.0}, {"end", 36.0}, {"speaker", "Jonas Berg"}, {"text", "The roads need repair."}}});
    docs.complete_document(doc.id, "{}", rows.dump());

    std::string id = ok("POST", "/api/meetings",
                        {{"title", "Séance du Conseil #3"},
                         {"body_name", "City Council"},
                         {"location", "Council Chambers"},
                         {"scheduled_start", "2026-03-04T18:30"},
                         {"document_id", doc.id}})["id"];
    std::vector<std::string> people;
    for (const char* name : {"Maria Alvarez", "Jonas Berg", "Chloé Dubois", "Wei Zhang"})
      people.push_back(ok("POST", "/api/meetings/" + id + "/attendees", {{"name", name}})["id"]);
    ok("POST", "/api/meetings/" + id + "/roll-call",
       {{"attendees",
         {{{"attendee_id", people[0]}, {"attendance", "present"}},
          {{"attendee_id", people[1]}, {"attendance", "present"}},
          {{"attendee_id", people[2]}, {"attendance", "remote"}},
          {{"attendee_id", people[3]}, {"attendance", "absent"}}}}});
    ok("POST", "/api/meetings/" + id + "/agenda",
       {{"title", "Call to Order"}, {"item_number", "1"}, {"video_timestamp", 0}});
    std::string roads = ok("POST", "/api/meetings/" + id + "/agenda",
                           {{"title", "Road Repairs"},
                            {"item_number", "2"},
                            {"video_timestamp", 30},
                            {"description", "Spring repair programme."}})["id"];
    ok("POST", "/api/meetings/" + id + "/agenda",
       {{"title", "Adjournment"}, {"item_number", "3"}, {"video_timestamp", 60}});
    std::string motion = ok("POST", "/api/meetings/" + id + "/motions",
                            {{"motion_text", "Fund the road repairs"},
                             {"agenda_item_id", roads},
                             {"moved_by", "Jonas Berg"},
                             {"seconded_by", "Chloé Dubois"}})["id"];
    ok("POST", "/api/meetings/" + id + "/motions/" + motion + "/votes/bulk",
       json::array({{{"attendee_id", people[0]}, {"vote", "yea"}},
                    {{"attendee_id", people[1]}, {"vote", "yea"}},
                    {{"attendee_id", people[2]}, {"vote", "nay"}},
                    {{"attendee_id", people[3]}, {"vote", "abstain"}}}));
    return id;
  }

  std::string generate(const std::string& id, const std::string& format, const std::string& type = "summary") {
    json answer =
        ok("POST", "/api/meetings/" + id + "/minutes/generate", {{"template_type", type}, {"format", format}});
    return answer.value("filename", "");
  }

  // Downloads the file as a client would, into the test's folder; the path of the copy.
  std::string download(const std::string& id, const std::string& name) {
    auto r = call("GET", "/api/meetings/" + id + "/minutes/download/" + escaped(name));
    EXPECT_EQ(r.status, 200) << name << ": " << r.body;
    EXPECT_EQ(r.header("content-disposition"),
              "attachment; filename=\"" + ascii_fallback(name) + "\"; filename*=UTF-8''" + escaped(name));
    std::string path = dir_ + "/" + std::to_string(++downloads_) + std::filesystem::path(name).extension().string();
    std::ofstream(path, std::ios::binary) << r.body;
    return path;
  }

  static std::string ascii_fallback(const std::string& name) {
    std::string out;
    for (unsigned char c : name) out.push_back(c >= 0x20 && c < 0x7f ? char(c) : '_');
    return out;
  }

  // What a reader of the minutes must find, whatever the format.
  static void expect_meeting(const std::string& text, const std::string& what) {
    for (const char* needle : {"Séance du Conseil", "City Council", "Maria Alvarez", "Jonas Berg",
                               "Chloé Dubois (remote)", "Wei Zhang", "Road Repairs", "Fund the road repairs", "PASSED",
                               "Yea", "Nay", "Abstain", "Quorum", "The roads need repair.", "Bienvenue à tous."})
      EXPECT_NE(text.find(needle), std::string::npos) << what << " lacks \"" << needle << "\":\n" << text;
  }

  void SetUp() override { dir_ = qvt::make_temp_dir(); }
  void TearDown() override { qvt::remove_dir(dir_); }

  qvt::InProcessServer server_;
  std::string dir_;
  int downloads_ = 0;
};

TEST_F(MinutesHttp, PreviewComposesTheMeetingsRecordsAndTheDocumentsTranscript) {
  std::string id = seed_meeting();
  json p = ok("GET", "/api/meetings/" + id + "/minutes/preview?template_type=verbatim");
  EXPECT_EQ(p["title"], "Séance du Conseil #3");
  EXPECT_EQ(p["body_name"], "City Council");
  EXPECT_EQ(p["scheduled_start"], "2026-03-04T18:30");
  ASSERT_EQ(p["sections"].size(), 4u);
  const json& rc = p["sections"][0];
  EXPECT_EQ(rc["type"], "roll_call");
  EXPECT_EQ(rc["present"], json({"Maria Alvarez", "Jonas Berg", "Chloé Dubois (remote)"}));
  EXPECT_EQ(rc["absent"], json({"Wei Zhang"}));
  EXPECT_EQ(rc["quorum"], true);
  const json& roads = p["sections"][2];
  EXPECT_EQ(roads["item_number"], "2");
  EXPECT_EQ(roads["description"], "Spring repair programme.");
  EXPECT_EQ(roads["motions"], json::parse(R"([{"text":"Fund the road repairs","moved_by":"Jonas Berg",
      "seconded_by":"Chloé Dubois","status":"passed","yea":2,"nay":1,"abstain":1}])"));
  EXPECT_EQ(roads["discussion"], json::parse(R"([{"speaker":"Jonas Berg","text":"The roads need repair."}])"));
  EXPECT_EQ(p["sections"][1]["discussion"][0]["text"], "Bienvenue à tous.");
  EXPECT_TRUE(p["sections"][3]["discussion"].empty());

  // No type: the summary. Action items leave out the items without motions.
  EXPECT_EQ(ok("GET", "/api/meetings/" + id + "/minutes/preview")["template_type"], "summary");
  json actions = ok("GET", "/api/meetings/" + id + "/minutes/preview?template_type=action_item");
  ASSERT_EQ(actions["sections"].size(), 2u);
  EXPECT_EQ(actions["sections"][1]["title"], "Road Repairs");
}

TEST_F(MinutesHttp, DocxIsAWordDocumentWithHeadingsAndAVoteTable) {
  std::string id = seed_meeting();
  std::string name = generate(id, "docx", "verbatim");
  EXPECT_EQ(name, "Séance du Conseil 3 2026-03-04 verbatim minutes.docx");
  std::string path = download(id, name);

  std::string xml = tool_output({"unzip", "-p", path, "word/document.xml"});
  expect_meeting(xml, "word/document.xml");
  EXPECT_NE(xml.find("<w:pStyle w:val=\"Heading1\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<w:tbl>"), std::string::npos);
  EXPECT_NE(tool_output({"unzip", "-p", path, "word/styles.xml"}).find("<w:outlineLvl w:val=\"0\"/>"),
            std::string::npos);

  tool_output({"soffice", "--headless", "-env:UserInstallation=file://" + dir_ + "/profile", "--convert-to", "txt:Text",
               "--outdir", dir_ + "/txt", path});
  std::string text = read_all(dir_ + "/txt/" + std::filesystem::path(path).stem().string() + ".txt");
  expect_meeting(text, "LibreOffice's reading");
  EXPECT_NE(text.find("Moved by: Jonas Berg | Seconded by: Chloé Dubois"), std::string::npos) << text;
}

TEST_F(MinutesHttp, PdfHasRealTextAndNumberedPages) {
  std::string id = seed_meeting();
  std::string text = tool_output({"pdftotext", "-layout", download(id, generate(id, "pdf", "verbatim")), "-"});
  expect_meeting(text, "pdftotext");
  EXPECT_NE(text.find("Page 1 of 1"), std::string::npos) << text;
  std::string fonts = tool_output({"pdffonts", download(id, generate(id, "pdf"))});
  EXPECT_NE(fonts.find("DejaVuSerif"), std::string::npos) << fonts;

  // Enough agenda to fill several pages: every page is numbered of the total, every item kept.
  for (int i = 0; i < 40; ++i)
    ok("POST", "/api/meetings/" + id + "/agenda",
       {{"title", "Report " + std::to_string(i)},
        {"description", "Report " + std::to_string(i) +
                            " of the standing committee, read and received. End of report " + std::to_string(i) +
                            "."}});
  std::string pdf = download(id, generate(id, "pdf"));
  std::string info = tool_output({"pdfinfo", pdf});
  int pages = 0;
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Pages:", 0) == 0) pages = std::stoi(line.substr(6));
  ASSERT_GE(pages, 3) << info;
  std::string all = tool_output({"pdftotext", pdf, "-"});
  for (int p = 1; p <= pages; ++p)
    EXPECT_NE(all.find("Page " + std::to_string(p) + " of " + std::to_string(pages)), std::string::npos) << p;
  // No line is lost at a page break.
  for (int i = 0; i < 40; ++i) EXPECT_NE(all.find("End of report " + std::to_string(i) + "."), std::string::npos) << i;
}

TEST_F(MinutesHttp, TextFileReadsAsMinutes) {
  std::string id = seed_meeting();
  std::string text = read_all(download(id, generate(id, "txt", "verbatim")));
  expect_meeting(text, "the text file");
  EXPECT_NE(text.find("Result: PASSED (Yea: 2, Nay: 1, Abstain: 1)"), std::string::npos) << text;
  EXPECT_NE(text.find("Quorum: Yes (3 of 4 present)"), std::string::npos) << text;
}

TEST_F(MinutesHttp, AMeetingWithoutRollCallOrAgendaStillGivesMinutesInEveryFormat) {
  std::string id = ok("POST", "/api/meetings", {{"title", "Quiet Session"}})["id"];
  json p = ok("GET", "/api/meetings/" + id + "/minutes/preview");
  EXPECT_EQ(p["title"], "Quiet Session");
  EXPECT_TRUE(p["sections"].empty());
  EXPECT_NE(read_all(download(id, generate(id, "txt"))).find("Quiet Session"), std::string::npos);
  EXPECT_NE(tool_output({"pdftotext", download(id, generate(id, "pdf")), "-"}).find("Quiet Session"),
            std::string::npos);
  EXPECT_NE(tool_output({"unzip", "-p", download(id, generate(id, "docx")), "word/document.xml"}).find("Quiet Session"),
            std::string::npos);
}

TEST_F(MinutesHttp, TemplatesAreValidatedAndAChosenTemplateDecidesTheType) {
  EXPECT_EQ(ok("GET", "/api/minutes/templates"), json::array());
  struct Bad {
    json body;
    const char* detail;
  } bad[] = {
      {{{"template_type", "summary"}}, "name"},
      {{{"name", "  "}, {"template_type", "summary"}}, "name"},
      {{{"name", "Short"}}, "template_type"},
      {{{"name", "Short"}, {"template_type", "brief"}}, "template_type"},
      {{{"name", "Short"}, {"template_type", 3}}, "template_type"},
  };
  for (const auto& b : bad) {
    auto r = call("POST", "/api/minutes/templates", b.body);
    EXPECT_EQ(r.status, 400) << b.body.dump();
    EXPECT_NE(r.js().value("detail", "").find(b.detail), std::string::npos) << r.body;
  }
  json t = ok("POST", "/api/minutes/templates", {{"name", "Decisions"}, {"template_type", "action_item"}});
  EXPECT_EQ(t["name"], "Decisions");
  EXPECT_EQ(ok("GET", "/api/minutes/templates"), json::array({t}));

  std::string id = seed_meeting();
  json answer = ok("POST", "/api/meetings/" + id + "/minutes/generate",
                   {{"template_id", t["id"]}, {"template_type", "summary"}, {"format", "txt"}});
  EXPECT_EQ(answer["filename"], "Séance du Conseil 3 2026-03-04 action items.txt");
}

TEST_F(MinutesHttp, RefusesUnknownChoicesAndNeverServesAFileOutsideTheMeetingsFolder) {
  std::string id = seed_meeting();
  std::string other = ok("POST", "/api/meetings", {{"title", "Other"}})["id"];
  struct Bad {
    json body;
    const char* detail;
  } bad[] = {
      {{{"template_type", "summary"}, {"format", "odt"}}, "Unknown format \"odt\""},
      {{{"template_type", "brief"}, {"format", "pdf"}}, "Unknown template_type \"brief\""},
      {{{"template_id", "999"}, {"template_type", "summary"}, {"format", "pdf"}}, "Unknown minutes template"},
      {{{"template_id", "abc"}, {"format", "pdf"}}, "Unknown minutes template"},
      {{{"format", 7}}, "format must be a text"},
  };
  for (const auto& b : bad) {
    auto r = call("POST", "/api/meetings/" + id + "/minutes/generate", b.body);
    EXPECT_EQ(r.status, 400) << b.body.dump();
    EXPECT_NE(r.js().value("detail", "").find(b.detail), std::string::npos) << r.body;
  }
  auto r = call("GET", "/api/meetings/" + id + "/minutes/preview?template_type=brief");
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.js().value("detail", "").find("verbatim, summary, action_item"), std::string::npos) << r.body;
  EXPECT_EQ(call("GET", "/api/meetings/999/minutes/preview").status, 404);
  EXPECT_EQ(call("POST", "/api/meetings/999/minutes/generate", {{"format", "pdf"}}).status, 404);

  std::string name = generate(id, "txt");
  std::string base = "/api/meetings/";
  for (const std::string& path :
       {base + other + "/minutes/download/" + escaped(name), base + id + "/minutes/download/..%2F..%2Fdb.sqlite3",
        base + id + "/minutes/download/..", base + id + "/minutes/download/%2Fetc%2Fpasswd",
        base + id + "/minutes/download/missing.pdf", base + "999/minutes/download/" + escaped(name)}) {
    auto d = call("GET", path);
    EXPECT_EQ(d.status, 404) << path << ": " << d.body;
    EXPECT_FALSE(d.has_header("content-disposition")) << path;
  }
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::exists(server_.data_dir() + "/minutes/" + id + "/" + name, ec));
}

}  // namespace
