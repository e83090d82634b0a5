// Fills a data folder, through the server's own services, with one council meeting for
// bench/minutes-pdf.sh: nine attendees with a roll call, an agenda spread over the recording,
// voted motions, and a merged editorial document holding the given transcript rows (a JSON
// array of {start, end, speaker, text}). Prints the meeting's id.
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "db/database.hh"
#include "editorial/editorial_repo.hh"
#include "meetings/meetings_service.hh"

// The steps run in dependency order: the document's id goes into the meeting, the meeting's id
// into attendees, agenda items and motions, and the attendees' ids into the votes. Exit status is
// 2 for a wrong argument count, 1 when a std::exception is caught, and 0 once the id is printed.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DATA_DIR ROWS_JSON\n", argv[0]);
    return 2;
  }
  try {
    using qv::json;
    // A file that cannot be opened leaves the text empty; parsing empty text throws, so that case
    // ends in the catch block too.
    std::ifstream in(argv[2]);
    std::stringstream rows_text;
    rows_text << in.rdbuf();
    json rows = json::parse(rows_text.str());
    // The last row's end stands for the recording's length, so the rows must be in time order. An
    // empty array gives 0, which puts every agenda item at 0.
    double length = rows.empty() ? 0 : rows.back().value("end", 0.0);

    qv::Database db(std::string(argv[1]) + "/quorvane.db");
    qv::EditorialRepo docs(db);
    auto doc = docs.insert_document("Council recording", "council-recording");
    docs.complete_document(doc.id, "{}", rows.dump());

    qv::meetings::MeetingsService meetings(db);
    std::string id = meetings.create({{"title", "Regular Meeting of the City Council"},
                                      {"body_name", "City Council"},
                                      {"location", "Council Chambers, City Hall"},
                                      {"scheduled_start", "2026-03-04T18:30"},
                                      {"document_id", doc.id}})["id"];
    const char* people[][2] = {{"Maria Alvarez", "chair"}, {"Jonas Berg", "vice_chair"}, {"Chloé Dubois", "member"},
                               {"Wei Zhang", "member"},    {"Amara Okafor", "member"},   {"Tomás Ruiz", "member"},
                               {"Ingrid Holm", "member"},  {"Sam Patel", "clerk"},       {"Lena Fischer", "guest"}};
    // Matched to people by index, so both arrays must keep the same order and length: entry 5
    // makes Tomás Ruiz absent.
    const char* attendance[] = {"present", "present", "remote",  "present", "late",
                                "absent",  "present", "present", "excused"};
    json roll = json::array();
    // Holds the ids in the order of people, which lets voters below refer to attendees by index.
    std::vector<std::string> ids;
    for (size_t i = 0; i < std::size(people); ++i) {
      ids.push_back(meetings.add_attendee(id, {{"name", people[i][0]}, {"role", people[i][1]}})["id"]);
      roll.push_back({{"attendee_id", ids.back()}, {"attendance", attendance[i]}});
    }
    meetings.save_roll_call(id, {{"attendees", roll}});

    const char* items[] = {"Call to Order",       "Roll Call",     "Approval of Minutes", "Public Comment",
                           "Library Hours",       "Road Repairs",  "Parks Master Plan",   "Water Rates",
                           "Zoning Amendment 12", "Police Budget", "Council Reports",     "Adjournment"};
    // The members present vote, one of them recused on each motion.
    const char* votes[] = {"yea", "yea", "nay", "yea", "abstain", "recused"};
    // Indexes into ids; 5 (absent), 7 (the clerk) and 8 (the guest) are left out.
    const int voters[] = {0, 1, 2, 3, 4, 6};
    for (size_t i = 0; i < std::size(items); ++i) {
      // Twelve items start at equal steps from 0: with a length of 3600, item 3 starts at 900 and
      // the last at 3300.
      std::string item = meetings.create_agenda_item(
          id, {{"title", items[i]}, {"video_timestamp", length * double(i) / double(std::size(items))}})["id"];
      // Only items 4 to 9, Library Hours to Police Budget, get a motion.
      if (i < 4 || i > 9) continue;
      std::string motion = meetings.create_motion(id, {{"motion_text", std::string("Adopt the ") + items[i]},
                                                       {"agenda_item_id", item},
                                                       {"moved_by", "Jonas Berg"},
                                                       {"seconded_by", "Wei Zhang"}})["id"];
      json cast = json::array();
      // Shifting by i changes who casts which vote but not the tally, as there are six voters and
      // six votes. For i = 4, voter 0 abstains, voter 1 is recused, and the rest vote yea, yea,
      // nay, yea.
      for (size_t v = 0; v < std::size(voters); ++v)
        cast.push_back({{"attendee_id", ids[voters[v]]}, {"vote", votes[(v + i) % std::size(votes)]}});
      meetings.record_votes(id, motion, cast);
    }
    std::printf("%s\n", id.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
