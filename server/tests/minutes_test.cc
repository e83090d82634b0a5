// Minutes over HTTP: the approval, the preview and the generated files of a meeting as a clerk
// keeps it, each file opened with a reader of its own (LibreOffice, pdftotext, python-docx).
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "editorial/editorial_repo.hh"
#include "pipeline/process.hh"
#include "support.hh"

namespace {

using qv::json;

// Opened in binary mode, so the bytes are compared as the server sent them. A file that cannot be
// opened gives an empty string, which shows up in the caller as missing text, not as an error
// here.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// EXPECT, not ASSERT: a failing tool marks the test as failed, yet whatever it wrote to standard
// output is still returned and the test goes on. argv must hold at least the program's name.
std::string tool_output(const std::vector<std::string>& argv) {
  auto r = qv::pipeline::run_process(argv);
  EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err_tail;
  return r.out;
}

// With no extra characters allowed and FALSE for UTF-8, GLib escapes all but the unreserved
// characters: a space becomes %20, "é" becomes %C3%A9 and "/" becomes %2F. A file name therefore
// stays a single path segment. GLib allocates the result, so it is copied before g_free.
std::string escaped(const std::string& s) {
  char* e = g_uri_escape_string(s.c_str(), nullptr, FALSE);
  std::string out = e;
  g_free(e);
  return out;
}

// Line breaks and runs of spaces as single spaces, so a phrase wrapped by a reader still matches.
std::string flat(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The form feed is what pdftotext writes between pages, so a phrase that runs over a page
    // break matches too.
    if (c == '\n' || c == '\r' || c == '\t' || c == '\f') c = ' ';
    // Only the last character written is looked at, which is enough to shrink a run of any length:
    // "Yea:\n  Maria" becomes "Yea: Maria".
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

int pdf_pages(const std::string& pdf) {
  std::istringstream lines(tool_output({"pdfinfo", pdf}));
  // The prefix test skips a "Pages:" elsewhere in a line, such as in a title. For "Pages:   3",
  // substr(6) leaves "   3" and stoi skips the spaces.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
  // Without a page count the result is 0, which the callers' "Page 1 of 0" or minimum page check
  // then turns into a failure.
  return 0;
}

// The core properties as python-docx reads them (Debian's python3-docx, so Debian's python).
json docx_properties(const std::string& docx) {
  return json::parse(tool_output(
      {"/usr/bin/python3", "-c",
       "import docx, json, sys\n"
       "p = docx.Document(sys.argv[1]).core_properties\n"
       "print(json.dumps({'title': p.title, 'subject': p.subject, 'status': p.content_status,\n"
       "                  'keywords': p.keywords, 'created': p.created.isoformat() if p.created else None}))",
       docx}));
}

// GoogleTest builds a new fixture object for each test, so the server, the attendee ids and the
// download counter start fresh, and no test sees the meetings of another.
class MinutesHttp : public ::testing::Test {
 protected:
  // Returns the whole response, for tests that expect a refusal or look at headers; ok() is for
  // requests whose JSON answer is all that matters.
  qvt::Response call(const std::string& method, const std::string& path, const json& body = nullptr) {
    return qvt::json_request(server_.port(), method, path, body);
  }
  json ok(const std::string& method, const std::string& path, const json& body = nullptr) {
    return qvt::json_ok(server_.port(), method, path, body);
  }

  // A council meeting as a clerk keeps it: times and officers, a roll call with someone left
  // unmarked, agenda items added in the app (no numbers of their own), a motion passed with a
  // recusal and one failed, each vote by name, and a merged recording of what was said.
  std::string seed_meeting() {
    // The recording is put straight into the server's repository, not sent over HTTP, and must
    // exist first because the meeting is created with its id.
    auto& docs = server_.app().editorial().repo();
    auto doc = docs.insert_document("Séance recording", "seance");
    // The start times decide where each line is expected in the minutes: 2.0 falls after Call to
    // Order at 0, and 31.0 after Road Repairs at 30 but before Adjournment at 60.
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
    // 18:32 differs from the scheduled 18:30 on purpose of the checks: finding "18:32" in the
    // minutes proves that the recorded time was printed, not the planned one.
    ok("PUT", "/api/meetings/" + id,
       {{"called_to_order_at", "2026-03-04T18:32"}, {"adjourned_at", "2026-03-04T21:05"}});
    const char* people[][2] = {{"Maria Alvarez", "chair"}, {"Jonas Berg", "member"}, {"Chloé Dubois", "member"},
                               {"Wei Zhang", "member"},    {"Sam Patel", "clerk"},   {"Lena Fischer", "member"}};
    // Matched to people by index, so both arrays must keep the same length and order. Four present
    // and one remote make the "5 of 6 present" of the quorum line; the unknown mark counts only in
    // the six.
    const char* marks[] = {"present", "present", "remote", "present", "present", "unknown"};
    json roll = json::array();
    for (size_t i = 0; i < std::size(people); ++i) {
      // The ids are kept in the order of people, since vote() picks voters by position. Seeding
      // twice in one test would leave the first meeting's ids at the front, and the second
      // meeting's votes would go to them.
      p_.push_back(
          ok("POST", "/api/meetings/" + id + "/attendees", {{"name", people[i][0]}, {"role", people[i][1]}})["id"]);
      roll.push_back({{"attendee_id", p_.back()}, {"attendance", marks[i]}});
    }
    ok("POST", "/api/meetings/" + id + "/roll-call", {{"attendees", roll}});
    // As imported with its number, then three added in the app as the Agenda tab adds them.
    ok("POST", "/api/meetings/" + id + "/agenda",
       {{"title", "Call to Order"}, {"item_number", "1"}, {"item_type", "call_to_order"}, {"video_timestamp", 0}});
    std::vector<std::string> items;
    const char* added[] = {"Road Repairs", "Library Hours", "Adjournment"};
    // sort_order runs from 1 to 3 and no item_number is sent, so the numbers 2, 3 and 4 that the
    // tests expect have to be worked out by the server after the imported "1".
    for (int i = 0; i < 3; ++i)
      items.push_back(ok("POST", "/api/meetings/" + id + "/agenda",
                         {{"title", added[i]}, {"item_type", "discussion"}, {"sort_order", i + 1}})["id"]);
    // Library Hours, items[1], is left without a timestamp, so the stretch of the recording from
    // 30 to 60 belongs to Road Repairs.
    ok("PUT", "/api/meetings/" + id + "/agenda/" + items[0],
       {{"video_timestamp", 30}, {"description", "Spring repair programme."}});
    ok("PUT", "/api/meetings/" + id + "/agenda/" + items[2], {{"video_timestamp", 60}});
    // Two yea against one nay passes, with the recusal counted on its own. The next motion has one
    // yea, two nay and one abstention, and fails. Sam Patel and Lena Fischer cast no vote in
    // either.
    vote(id, items[0], "Fund the road repairs", {"yea", "yea", "nay", "recused"});
    vote(id, items[1], "Open the main library on Sundays", {"nay", "yea", "nay", "abstain"});
    return id;
  }

  // Votes of the first attendees, in order.
  void vote(const std::string& id, const std::string& item, const std::string& text, std::vector<const char*> votes) {
    // The motion has to exist before its votes, because its id is part of the bulk request's path.
    std::string motion = ok("POST", "/api/meetings/" + id + "/motions",
                            {{"motion_text", text},
                             {"agenda_item_id", item},
                             {"moved_by", "Jonas Berg"},
                             {"seconded_by", "Chloé Dubois"}})["id"];
    json cast = json::array();
    // The vote at index i goes to p_[i], unchecked, so there must be no more votes than seeded
    // attendees.
    for (size_t i = 0; i < votes.size(); ++i) cast.push_back({{"attendee_id", p_[i]}, {"vote", votes[i]}});
    ok("POST", "/api/meetings/" + id + "/motions/" + motion + "/votes/bulk", cast);
  }

  // Returns the name the server chose, which download() needs to fetch the file. An answer without
  // a filename gives "", so a comparison with the expected name fails.
  std::string generate(const std::string& id, const std::string& format, const std::string& type = "summary") {
    json answer =
        ok("POST", "/api/meetings/" + id + "/minutes/generate", {{"template_type", type}, {"format", format}});
    return answer.value("filename", "");
  }

  // Downloads the file as a client would, into the test's folder; the path of the copy.
  std::string download(const std::string& id, const std::string& name, const std::string& as = "") {
    auto r = call("GET", "/api/meetings/" + id + "/minutes/download/" + escaped(name));
    EXPECT_EQ(r.status, 200) << name << ": " << r.body;
    // The header carries the name twice: a plain ASCII form for simple clients and the
    // percent-encoded UTF-8 form, which uses the same escaping as the path.
    EXPECT_EQ(r.header("content-disposition"),
              "attachment; filename=\"" + ascii_fallback(name) + "\"; filename*=UTF-8''" + escaped(name));
    // Copies are numbered 1, 2, 3 and so on unless a name is given. A given name matters for Word
    // files, as LibreOffice names its output after the input: "summary.docx" becomes
    // "summary.pdf".
    std::string path = dir_ + "/" + (as.empty() ? std::to_string(++downloads_) : as) +
                       std::filesystem::path(name).extension().string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any reader opens the copy.
    std::ofstream(path, std::ios::binary) << r.body;
    return path;
  }

  // Works on bytes, not characters: "é" is two bytes in UTF-8, so "Séance" becomes "S__ance".
  static std::string ascii_fallback(const std::string& name) {
    std::string out;
    for (unsigned char c : name) out.push_back(c >= 0x20 && c < 0x7f ? char(c) : '_');
    return out;
  }

  // LibreOffice's reading of Word documents: converted in one run to filter ("pdf", "txt:Text").
  void soffice(const std::vector<std::string>& docs, const std::string& filter, const std::string& out) {
    // A profile inside the test's folder keeps the run apart from a LibreOffice already open under
    // the user's own profile. The documents need different base names, or one result would
    // overwrite another in the output folder.
    std::vector<std::string> argv = {
        "soffice",  "--headless", "-env:UserInstallation=file://" + dir_ + "/profile", "--convert-to", filter,
        "--outdir", out};
    argv.insert(argv.end(), docs.begin(), docs.end());
    tool_output(argv);
  }

  // What a reader of the minutes must find, whatever the format: each name beside its vote, the
  // recusal, every attendee, the agenda's numbers, the times, both officers and the state.
  static void expect_record(const std::string& raw, const std::string& type, const std::string& what) {
    // The search runs on the flattened text, while a failure prints the raw text, so the reader's
    // own line breaks can be seen.
    std::string text = flat(raw);
    std::vector<std::string> needles = {"Séance du Conseil #3",
                                        "City Council — Regular meeting",
                                        "DRAFT — not yet approved",
                                        "Council Chambers",
                                        "Wednesday, 4 March 2026",
                                        "18:32",
                                        "21:05",
                                        "Maria Alvarez (Chair)",
                                        "Sam Patel (Clerk)",
                                        "Present: Maria Alvarez (Chair), Jonas Berg, Wei Zhang, Sam Patel (Clerk)",
                                        "Remote: Chloé Dubois",
                                        "Not recorded: Lena Fischer",
                                        "Quorum: Yes (5 of 6 present)",
                                        "2. Road Repairs",
                                        "3. Library Hours",
                                        "Fund the road repairs",
                                        "Moved by: Jonas Berg | Seconded by: Chloé Dubois",
                                        "Passed",
                                        "Yea: Maria Alvarez, Jonas Berg",
                                        "Nay: Chloé Dubois",
                                        "Recused: Wei Zhang",
                                        "Absent: Lena Fischer",
                                        "Open the main library on Sundays",
                                        "Failed",
                                        "Nay: Maria Alvarez, Chloé Dubois",
                                        "Abstain: Wei Zhang",
                                        "Respectfully submitted,",
                                        "Sam Patel, Secretary",
                                        "Maria Alvarez, Presiding officer"};
    // The action items leave out agenda items without motions, so Call to Order and Adjournment
    // cannot be asked of them; nor are the description and the spoken lines. For that type their
    // absence is not checked here.
    if (type != "action_item")
      for (const char* more : {"1. Call to Order", "4. Adjournment", "Spring repair programme.",
                               "The roads need repair.", "Bienvenue à tous."})
        needles.push_back(more);
    for (const auto& needle : needles)
      EXPECT_NE(text.find(needle), std::string::npos) << what << " lacks \"" << needle << "\":\n" << raw;
    // The search is case-sensitive: "Passed" is the label a reader should see, while these
    // spellings would mean a raw status word had reached the page.
    for (const char* never : {"PASSED", "NO_QUORUM", "No_quorum"})
      EXPECT_EQ(text.find(never), std::string::npos) << what << " has \"" << never << "\"";
  }

  void SetUp() override { dir_ = qvt::make_temp_dir(); }
  // The copies are gone after the test, which is why the failure messages carry the text itself.
  void TearDown() override { qvt::remove_dir(dir_); }

  qvt::InProcessServer server_;
  // Holds the downloads, LibreOffice's profile and its converted files.
  std::string dir_;
  std::vector<std::string> p_;  // the attendees' ids, in the order listed
  int downloads_ = 0;
};

TEST_F(MinutesHttp, PreviewComposesTheRecordTheVotesByNameAndTheAttestation) {
  std::string id = seed_meeting();
  json p = ok("GET", "/api/meetings/" + id + "/minutes/preview?template_type=verbatim");
  EXPECT_EQ(p["title"], "Séance du Conseil #3");
  EXPECT_EQ(p["heading"], "City Council — Regular meeting");
  EXPECT_EQ(p["approval"], json::parse(R"J({"state":"draft","approved_on":null,"label":"DRAFT — not yet approved"})J"));
  EXPECT_EQ(p["presiding_officer"], "Maria Alvarez");
  EXPECT_EQ(p["secretary"], "Sam Patel");
  EXPECT_EQ(p["record"][2], json::parse(R"J({"label":"Called to order","value":"18:32"})J"));
  EXPECT_EQ(p["record"][3], json::parse(R"J({"label":"Adjourned","value":"21:05"})J"));
  // Roll call, four agenda items and the attestation make six. ASSERT stops the test here, since
  // the checks below index into the sections.
  ASSERT_EQ(p["sections"].size(), 6u);
  const json& rc = p["sections"][0];
  EXPECT_EQ(rc["type"], "roll_call");
  EXPECT_EQ(rc["groups"], json::parse(R"J([
      {"attendance":"present","label":"Present","names":["Maria Alvarez (Chair)","Jonas Berg","Wei Zhang","Sam Patel (Clerk)"]},
      {"attendance":"remote","label":"Remote","names":["Chloé Dubois"]},
      {"attendance":"unknown","label":"Not recorded","names":["Lena Fischer"]}])J"));
  EXPECT_EQ(rc["quorum"], true);
  EXPECT_EQ(rc["quorum_line"], "Yes (5 of 6 present)");
  std::vector<json> numbers;
  for (size_t i = 1; i <= 4; ++i) numbers.push_back(p["sections"][i]["item_number"]);
  // The imported number stays the string "1", while the worked-out ones are JSON numbers. The
  // comparison tells the two apart, so "2" in place of 2 would fail.
  EXPECT_EQ(numbers, (std::vector<json>{"1", 2, 3, 4}));
  const json& roads = p["sections"][2];
  EXPECT_EQ(roads["description"], "Spring repair programme.");
  // Lena Fischer, unmarked at roll call and without a vote, is listed as absent; the clerk,
  // present but without a vote, appears in no group. The groups must come in this order, as JSON
  // arrays compare by position.
  EXPECT_EQ(roads["motions"][0], json::parse(R"J({"text":"Fund the road repairs","moved_by":"Jonas Berg",
      "seconded_by":"Chloé Dubois","status":"passed","voted":true,"yea":2,"nay":1,"abstain":0,"recused":1,"absent":1,
      "votes":[{"vote":"yea","label":"Yea","names":["Maria Alvarez","Jonas Berg"]},
               {"vote":"nay","label":"Nay","names":["Chloé Dubois"]},
               {"vote":"recused","label":"Recused","names":["Wei Zhang"]},
               {"vote":"absent","label":"Absent","names":["Lena Fischer"]}]})J"));
  EXPECT_EQ(roads["discussion"], json::parse(R"J([{"speaker":"Jonas Berg","text":"The roads need repair."}])J"));
  EXPECT_EQ(p["sections"][3]["motions"][0]["status"], "failed");
  EXPECT_EQ(p["sections"][5], json::parse(R"J({"type":"attestation","approval":"DRAFT — not yet approved","signatures":[
      {"intro":"Respectfully submitted,","name":"Sam Patel","office":"Secretary"},
      {"intro":"Attest:","name":"Maria Alvarez","office":"Presiding officer"}]})J"));

  // No type: the summary. Action items leave out the items without motions.
  EXPECT_EQ(ok("GET", "/api/meetings/" + id + "/minutes/preview")["template_type"], "summary");
  json actions = ok("GET", "/api/meetings/" + id + "/minutes/preview?template_type=action_item");
  // Roll call, the two items with motions, and the attestation.
  ASSERT_EQ(actions["sections"].size(), 4u);
  EXPECT_EQ(actions["sections"][1]["title"], "Road Repairs");
  // Still 2, although it is now the first item shown: the numbers follow the full agenda, not the
  // filtered list.
  EXPECT_EQ(actions["sections"][1]["item_number"], 2);
}

TEST_F(MinutesHttp, EveryTemplateInEveryFormatReadsAsTheRecordToItsOwnReader) {
  std::string id = seed_meeting();
  std::vector<std::string> docx;
  for (const std::string type : {"verbatim", "summary", "action_item"}) {
    std::string kind = type == "action_item" ? "action items" : type + " minutes";
    // The "#" of the title is dropped from the file name, and the state is part of it. The
    // trailing dot lets each format add only its extension.
    std::string base = "Séance du Conseil 3 2026-03-04 " + kind + " (draft).";
    EXPECT_EQ(generate(id, "txt", type), base + "txt");
    expect_record(read_all(download(id, base + "txt")), type, type + " text");

    EXPECT_EQ(generate(id, "pdf", type), base + "pdf");
    std::string pdf = download(id, base + "pdf");
    std::string text = tool_output({"pdftotext", pdf, "-"});
    expect_record(text, type, type + " PDF (pdftotext)");
    EXPECT_NE(text.find("Page 1 of " + std::to_string(pdf_pages(pdf))), std::string::npos) << text;

    EXPECT_EQ(generate(id, "docx", type), base + "docx");
    // Saved under the type's name, so that the converted files can be found again below as
    // "verbatim.txt", "summary.pdf" and so on.
    docx.push_back(download(id, base + "docx", type));
    json props = docx_properties(docx.back());
    EXPECT_EQ(props["title"], "Séance du Conseil #3");
    // The nested choice yields a plain C string, so the right-hand side has to be a std::string
    // for the + to join them.
    EXPECT_EQ(props["subject"], (type == "verbatim"  ? "Verbatim minutes"
                                 : type == "summary" ? "Summary minutes"
                                                     : "Minutes: action items") +
                                    std::string(" — City Council — Regular meeting, Wednesday, 4 March 2026"));
    EXPECT_EQ(props["status"], "Draft");
    EXPECT_EQ(props["keywords"], "minutes, draft");
    EXPECT_FALSE(props["created"].is_null());
  }
  // Runs after the loop so that one start of LibreOffice per filter converts all three documents.
  soffice(docx, "txt:Text", dir_ + "/txt");
  soffice(docx, "pdf", dir_ + "/pdf");
  for (const std::string type : {"verbatim", "summary", "action_item"}) {
    expect_record(read_all(dir_ + "/txt/" + type + ".txt"), type, type + " DOCX (LibreOffice text)");
    std::string pdf = dir_ + "/pdf/" + type + ".pdf";
    std::string text = tool_output({"pdftotext", pdf, "-"});
    expect_record(text, type, type + " DOCX (LibreOffice PDF)");
    // The footer's fields as LibreOffice fills them in, and the title it read from the properties.
    EXPECT_NE(text.find("Page 1 of " + std::to_string(pdf_pages(pdf))), std::string::npos) << text;
    EXPECT_NE(tool_output({"pdfinfo", pdf}).find("Séance du Conseil #3"), std::string::npos);
  }
}

TEST_F(MinutesHttp, ApprovalIsAStateOfTheRecordPrintedAndNamedInEveryFile) {
  std::string id = seed_meeting();
  std::string base = "/api/meetings/" + id + "/minutes";
  EXPECT_EQ(ok("GET", base)["state"], "draft");
  struct Bad {
    json body;
    const char* detail;
  } bad[] = {
      {{{"approved_on", "2026-03-03"}}, "before the meeting"},
      {{{"approved_on", "2026-04-01T19:00"}}, "must be a date"},
      {{{"approved_on", "1 April"}}, "approved_on must be"},
      {{{"approved_on", 20260401}}, "approved_on must be"},
  };
  // The meeting was on 2026-03-04, so approval on the 3rd is refused as one day early. A date with
  // a time, free text and a bare number are refused as well, each with a message that names the
  // reason.
  for (const auto& b : bad) {
    auto r = call("POST", base + "/approve", b.body);
    EXPECT_EQ(r.status, 400) << b.body.dump();
    EXPECT_NE(r.js().value("detail", "").find(b.detail), std::string::npos) << r.body;
  }
  EXPECT_EQ(call("POST", "/api/meetings/999/minutes/approve", json::object()).status, 404);
  EXPECT_EQ(call("GET", "/api/meetings/999/minutes").status, 404);
  // The refused requests must have left the record as it was.
  EXPECT_EQ(ok("GET", base)["state"], "draft");

  json approved = ok("POST", base + "/approve", {{"approved_on", "2026-04-01"}});
  EXPECT_EQ(approved["state"], "approved");
  EXPECT_EQ(approved["approved_on"], "2026-04-01");
  EXPECT_EQ(ok("GET", base), approved);
  EXPECT_EQ(ok("GET", base + "/preview")["approval"]["label"], "Approved on 1 April 2026");

  std::string name = generate(id, "pdf");
  EXPECT_EQ(name, "Séance du Conseil 3 2026-03-04 summary minutes (approved 2026-04-01).pdf");
  std::string text = flat(tool_output({"pdftotext", download(id, name), "-"}));
  EXPECT_NE(text.find("Approved on 1 April 2026"), std::string::npos) << text;
  EXPECT_NE(text.find("Approved · Page 1 of"), std::string::npos) << text;
  EXPECT_EQ(text.find("DRAFT"), std::string::npos) << text;
  std::string docx = download(id, generate(id, "docx"));
  EXPECT_EQ(docx_properties(docx)["status"], "Approved");
  // This searches the raw XML, so it holds only while the whole phrase sits in one text run, with
  // no markup inside it.
  EXPECT_NE(tool_output({"unzip", "-p", docx, "word/document.xml"}).find("Approved on 1 April 2026"),
            std::string::npos);

  // Sent back for correction: a draft again, and so named; the approved file stays as it was.
  EXPECT_EQ(ok("POST", base + "/unapprove")["state"], "draft");
  EXPECT_EQ(generate(id, "pdf"), "Séance du Conseil 3 2026-03-04 summary minutes (draft).pdf");
  // The approval is part of the file name, so the new draft was written beside the approved file
  // and not over it.
  EXPECT_EQ(call("GET", base + "/download/" + escaped(name)).status, 200);
  // Today, when no date is given.
  EXPECT_EQ(ok("POST", base + "/approve", json::object())["approved_on"].get<std::string>().size(), 10u);
}

TEST_F(MinutesHttp, TheClerkRecordsWhenTheMeetingWasCalledToOrderAndAdjourned) {
  std::string id = ok("POST", "/api/meetings", {{"title", "Works Committee"}})["id"];
  json m = ok("GET", "/api/meetings/" + id);
  // Null, not an empty string, stands for a time that was not recorded.
  EXPECT_TRUE(m["called_to_order_at"].is_null());
  EXPECT_TRUE(m["adjourned_at"].is_null());
  struct Bad {
    json body;
    const char* detail;
  } bad[] = {
      {{{"called_to_order_at", "2026-03-04"}}, "needs a time of day"},
      {{{"adjourned_at", "half past nine"}}, "adjourned_at must be an ISO 8601"},
      {{{"called_to_order_at", "2026-03-04T18:30"}, {"adjourned_at", "2026-03-04T18:00"}}, "adjourned_at is before"},
  };
  // In the last case each time is valid alone; the request is refused because 18:00 comes before
  // 18:30.
  for (const auto& b : bad) {
    auto r = call("PUT", "/api/meetings/" + id, b.body);
    EXPECT_EQ(r.status, 400) << b.body.dump();
    EXPECT_NE(r.js().value("detail", "").find(b.detail), std::string::npos) << r.body;
  }
  m = ok("PUT", "/api/meetings/" + id,
         {{"called_to_order_at", "2026-03-04T18:30"}, {"adjourned_at", "2026-03-05T00:10"}});
  // Adjourning after midnight is accepted, since full dates are compared: 00:10 on the 5th is
  // later than 18:30 on the 4th.
  EXPECT_EQ(m["adjourned_at"], "2026-03-05T00:10");
  EXPECT_EQ(ok("GET", "/api/meetings/" + id)["called_to_order_at"], "2026-03-04T18:30");
  json p = ok("GET", "/api/meetings/" + id + "/minutes/preview");
  // The date is added because the meeting ended on another day than it began; the seeded meeting,
  // adjourned the same day, shows just "21:05".
  EXPECT_EQ(p["record"][3]["value"], "00:10 on Thursday, 5 March 2026");
  // Cleared again, the record says so.
  ok("PUT", "/api/meetings/" + id, {{"called_to_order_at", nullptr}, {"adjourned_at", ""}});
  // One time was cleared with null and the other with an empty string; both requests are accepted.
  p = ok("GET", "/api/meetings/" + id + "/minutes/preview");
  EXPECT_EQ(p["record"][2]["value"], "Not recorded");
  EXPECT_EQ(p["record"][0]["value"], "Not recorded");
}

TEST_F(MinutesHttp, LongMinutesNumberEveryPageOfTheTotalInPdfAndDocx) {
  std::string id = seed_meeting();
  // Forty items with a description each push the minutes over several pages; the test depends on
  // that length.
  for (int i = 0; i < 40; ++i)
    ok("POST", "/api/meetings/" + id + "/agenda",
       {{"title", "Report " + std::to_string(i)},
        {"description", "Report " + std::to_string(i) +
                            " of the standing committee, read and received. End of report " + std::to_string(i) +
                            "."}});
  std::string pdf = download(id, generate(id, "pdf"));
  std::string docx = download(id, generate(id, "docx"), "long");
  soffice({docx}, "pdf", dir_ + "/pdf");
  for (const std::string& file : {pdf, dir_ + "/pdf/long.pdf"}) {
    int pages = pdf_pages(file);
    // With fewer than three pages the loop below would prove little about page numbering, so the
    // test stops.
    ASSERT_GE(pages, 3) << file;
    std::string all = flat(tool_output({"pdftotext", file, "-"}));
    for (int p = 1; p <= pages; ++p)
      EXPECT_NE(all.find("Page " + std::to_string(p) + " of " + std::to_string(pages)), std::string::npos)
          << file << " page " << p;
    // No line is lost at a page break; the numbers go on from the agenda's.
    for (int i = 0; i < 40; ++i) {
      // The closing dot keeps report 3 from being found in "End of report 30.".
      EXPECT_NE(all.find("End of report " + std::to_string(i) + "."), std::string::npos) << file << " " << i;
      // The seeded agenda takes numbers 1 to 4, so report 0 is item 5 and report 39 is item 44.
      EXPECT_NE(all.find(std::to_string(i + 5) + ". Report " + std::to_string(i)), std::string::npos)
          << file << " " << i;
    }
  }
  // Searched as a part of the listing, because an embedded subset font carries a prefix before its
  // name.
  std::string fonts = tool_output({"pdffonts", pdf});
  EXPECT_NE(fonts.find("DejaVuSerif"), std::string::npos) << fonts;
}

TEST_F(MinutesHttp, AMeetingWithoutRollCallOrAgendaStillGivesMinutesInEveryFormat) {
  std::string id = ok("POST", "/api/meetings", {{"title", "Quiet Session"}})["id"];
  json p = ok("GET", "/api/meetings/" + id + "/minutes/preview");
  EXPECT_EQ(p["title"], "Quiet Session");
  // With no attendees and no agenda there is neither a roll call nor an item section, just the
  // attestation.
  ASSERT_EQ(p["sections"].size(), 1u);
  EXPECT_EQ(p["sections"][0]["type"], "attestation");
  // The signature line stays, with its office but a blank name, since nobody was entered as clerk.
  EXPECT_EQ(p["sections"][0]["signatures"][0]["name"], "");
  // The Word file is read as raw XML here, which is enough to find two short phrases.
  for (const std::string& text :
       {read_all(download(id, generate(id, "txt"))), tool_output({"pdftotext", download(id, generate(id, "pdf")), "-"}),
        tool_output({"unzip", "-p", download(id, generate(id, "docx")), "word/document.xml"})}) {
    EXPECT_NE(text.find("Quiet Session"), std::string::npos) << text;
    EXPECT_NE(text.find("Presiding officer"), std::string::npos) << text;
  }
}

TEST_F(MinutesHttp, TemplatesAreValidatedAndAChosenTemplateDecidesTheType) {
  // A new server answers with an empty array, not null.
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
  // A name of spaces counts as missing, and a template_type of the wrong JSON type is refused like
  // an unknown one. The fragments name just the field at fault, so the wording of the messages can
  // change.
  for (const auto& b : bad) {
    auto r = call("POST", "/api/minutes/templates", b.body);
    EXPECT_EQ(r.status, 400) << b.body.dump();
    EXPECT_NE(r.js().value("detail", "").find(b.detail), std::string::npos) << r.body;
  }
  json t = ok("POST", "/api/minutes/templates", {{"name", "Decisions"}, {"template_type", "action_item"}});
  EXPECT_EQ(t["name"], "Decisions");
  // Exactly one entry: none of the refused requests above left a template behind.
  EXPECT_EQ(ok("GET", "/api/minutes/templates"), json::array({t}));

  std::string id = seed_meeting();
  // The two choices disagree on purpose of the check: the action items in the file name show that
  // the template's type wins over the template_type sent along.
  json answer = ok("POST", "/api/meetings/" + id + "/minutes/generate",
                   {{"template_id", t["id"]}, {"template_type", "summary"}, {"format", "txt"}});
  EXPECT_EQ(answer["filename"], "Séance du Conseil 3 2026-03-04 action items (draft).txt");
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
  // An id that is well formed but unknown and one that is not a number get the same answer.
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
  // The first path asks for a real file through another meeting, the next two use %2F so that the
  // slashes reach the server inside the name, and the last two name a missing file and a missing
  // meeting.
  for (const std::string& path :
       {base + other + "/minutes/download/" + escaped(name), base + id + "/minutes/download/..%2F..%2Fdb.sqlite3",
        base + id + "/minutes/download/%2Fetc%2Fpasswd", base + id + "/minutes/download/missing.pdf",
        base + "999/minutes/download/" + escaped(name)}) {
    auto d = call("GET", path);
    EXPECT_EQ(d.status, 404) << path << ": " << d.body;
    // The header is what marks a file download, so its absence shows that a refusal carries no
    // attachment.
    EXPECT_FALSE(d.has_header("content-disposition")) << path;
  }
  // ".." is taken out of the path before routing: the minutes' state, not a file.
  EXPECT_FALSE(call("GET", base + id + "/minutes/download/..").has_header("content-disposition"));
  std::error_code ec;
  // Confirms that the file was on disk throughout, so the 404 through the other meeting was not
  // due to a missing file. With the error code, exists() returns false on a failure and does not
  // throw.
  EXPECT_TRUE(std::filesystem::exists(server_.data_dir() + "/minutes/" + id + "/" + name, ec));
}

}  // namespace
