// A decade of one city, made through the server's own repositories and services for the
// server-side benchmarks (bench/lib/decade.bash keeps the result): meetings of several bodies over
// ten years, each with attendees, a roll call, an agenda spread over its recording, voted motions
// and a merged editorial document of 2 to 4 hours of utterances (real recognised text mixed with
// dictionary words drawn by a Zipf law, as in a meeting's vocabulary), all published. With --bare
// the meetings have nothing hanging off them; --jobs adds finished transcription jobs; --editing
// adds two documents in review, of 2 and of 40 claimed segments, for the benchmark of a save.
// Prints what it made as JSON.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.hh"
#include "db/database.hh"
#include "editorial/editorial_repo.hh"
#include "editorial/merge.hh"
#include "jobs/jobs_repo.hh"
#include "lib/finished-jobs.hh"
#include "meetings/meetings_service.hh"
#include "watch/watch_config.hh"

namespace {

using qv::json;

// Draws its random choices from one generator passed by reference, so adding or reordering a draw
// changes the choices after it. For each meeting main picks a body and a date; unless --bare is
// given, half_hours cuts its length into recordings, make_document fills them with rows from
// utterances, and the meeting is created with that document's id. Attendees, roll call, agenda and
// votes follow, and publishing closes the meeting. The JSON is printed last, so a failure leaves
// standard output empty.
constexpr const char* kText = "/usr/share/pocketsphinx/test/data/librivox/test-lm.match";
constexpr const char* kDict = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";
constexpr double kSegmentSeconds = 1800;  // the recorder's files are half an hour long
constexpr int kYears = 10;
constexpr int kFirstYear = 2016;

struct Body {
  const char* name;
  const char* type;
  const char* location;
  // The values in kBodies add up to 100 and main makes one slot for each, so 24 means 24 of any
  // 100 meetings in a row.
  int per_hundred;  // of every hundred meetings
  double min_hours, max_hours;
};

const Body kBodies[] = {
    {"City Council", "regular", "Council Chambers, City Hall", 24, 3, 4},
    {"City Council", "special", "Council Chambers, City Hall", 4, 2, 3},
    {"Planning Commission", "regular", "Room 201, City Hall", 12, 2, 4},
    {"Zoning Board of Appeals", "hearing", "Room 201, City Hall", 12, 2, 3},
    {"Budget and Finance Committee", "committee", "Committee Room A", 12, 2, 3},
    {"Parks and Recreation Committee", "committee", "Community Centre", 12, 2, 3},
    {"Public Safety Committee", "committee", "Committee Room B", 12, 2, 3},
    {"Transportation Committee", "workshop", "Committee Room A", 12, 2, 3},
};

const char* kPeople[] = {"Maria Alvarez", "Jonas Berg",  "Chloé Dubois", "Wei Zhang",   "Amara Okafor",
                         "Tomás Ruiz",    "Ingrid Holm", "Lena Fischer", "Kofi Mensah", "Hana Sato",
                         "Oskar Nowak",   "Priya Nair",  "Émile Girard", "Zanele Dube", "Rafael Costa",
                         "Mei Lin",       "Aidan Byrne", "Sofia Rossi",  "Yusuf Demir", "Nora Lindqvist"};
const char* kClerks[] = {"Sam Patel", "Ruth Adeyemi", "Daniel Kim"};

const char* kItems[] = {"Call to Order",    "Roll Call",       "Approval of Minutes", "Public Comment",
                        "Library Hours",    "Road Repairs",    "Parks Master Plan",   "Water Rates",
                        "Zoning Amendment", "Police Budget",   "School Crossings",    "Bridge Inspection",
                        "Housing Strategy", "Traffic Calming", "Council Reports",     "Adjournment"};

// The words utterances are made of: the recognised text's words first, then topic words, then
// dictionary words, drawn with weights 1/rank.
class Words {
 public:
  // Throws if either file cannot be opened. Position in words_ is the rank and so sets the weight;
  // a word that occurs several times in the text holds several ranks, and their weights add up.
  explicit Words(std::mt19937_64& rng) {
    std::ifstream text(kText), dict(kDict);
    if (!text || !dict) throw std::runtime_error(std::string("needs ") + kText + " and " + kDict);
    std::string line;
    while (std::getline(text, line)) {
      auto paren = line.find('(');
      std::istringstream in(line.substr(0, paren));
      for (std::string w; in >> w;) words_.push_back(w);
    }
    // These also guarantee that words_ and cumulative_ are not empty, which sentence relies on.
    for (const char* w : {"budget", "library", "council", "motion", "zoning", "parks", "bridge", "water", "police",
                          "school", "traffic", "housing"})
      words_.push_back(w);
    std::vector<std::string> vocabulary;
    while (std::getline(dict, line)) {
      std::string w = line.substr(0, line.find(' '));
      // Drops entries with digits or punctuation, such as a second pronunciation written
      // "read(2)".
      if (!w.empty() && std::all_of(w.begin(), w.end(), [](unsigned char c) { return std::isalpha(c); }))
        vocabulary.push_back(w);
    }
    // Shuffled before the cut, so the 30000 kept are a random sample and not the first of the
    // file.
    std::shuffle(vocabulary.begin(), vocabulary.end(), rng);
    vocabulary.resize(std::min<size_t>(vocabulary.size(), 30000));
    words_.insert(words_.end(), vocabulary.begin(), vocabulary.end());
    double sum = 0;
    // Running sums of 1/rank: 1, 1.5, 1.833 and so on. Entry k is the upper end of word k's
    // interval.
    for (size_t rank = 0; rank < words_.size(); ++rank) cumulative_.push_back(sum += 1.0 / double(rank + 1));
  }

  // Draws n words by binary search in the running sums: a pick of 1.2 lies between 1 and 1.5, so
  // upper_bound lands on index 1, the second word. Expects n to be at least 1.
  std::string sentence(std::mt19937_64& rng, int n) const {
    std::uniform_real_distribution<double> pick(0, cumulative_.back());
    std::string out;
    for (int i = 0; i < n; ++i) {
      size_t k = std::upper_bound(cumulative_.begin(), cumulative_.end(), pick(rng)) - cumulative_.begin();
      if (i) out += ' ';
      // Rounding can make a pick equal to the last sum, where upper_bound returns the end; the min
      // keeps the index inside words_.
      out += words_[std::min(k, words_.size() - 1)];
    }
    out[0] = char(std::toupper((unsigned char)out[0]));
    return out + '.';
  }

 private:
  std::vector<std::string> words_;
  std::vector<double> cumulative_;
};

// The utterances of one recording of the given seconds, times local to it: speakers hold the
// floor for a few rows each.
json utterances(std::mt19937_64& rng, const Words& words, const std::vector<std::string>& speakers, double seconds) {
  json rows = json::array();
  std::uniform_real_distribution<double> unit(0, 1), gap(0.2, 1.2);
  std::uniform_int_distribution<int> length(6, 18);
  // size() - 1 would wrap round for an empty list, so at least one speaker is required.
  std::uniform_int_distribution<size_t> who(0, speakers.size() - 1);
  std::string speaker = speakers[who(rng)];
  double t = unit(rng) * 2;
  for (;;) {
    if (unit(rng) < 0.3) speaker = speakers[who(rng)];
    int n = length(rng);
    double end = t + n * 0.45;
    // At 0.45 s a word a row lasts 2.7 to 8.1 s. One that would reach the end is dropped, not cut,
    // so a recording shorter than 2.7 s gets an empty array.
    if (end >= seconds) break;
    rows.push_back(json{{"start", std::round(t * 100) / 100},
                        {"end", std::round(end * 100) / 100},
                        {"speaker", speaker},
                        {"text", words.sentence(rng, n)}});
    // The gap is at least 0.2 s, so rows do not overlap even after rounding to hundredths.
    t = end + gap(rng);
  }
  return rows;
}

struct Made {
  std::string document_id;
  std::vector<std::string> segment_ids;
  size_t utterances = 0;
};

// A document of the given segments, each reviewed (and, with complete, merged as the server
// merges), or each claimed by an editor of its own for editing.
Made make_document(qv::EditorialRepo& docs, qv::Database& db, std::mt19937_64& rng, const Words& words,
                   const std::string& name, const std::vector<double>& durations,
                   const std::vector<std::string>& speakers, bool complete) {
  Made made;
  auto doc = docs.insert_document(name, name);
  made.document_id = doc.id;
  std::vector<qv::editorial::SegmentTranscript> parts;
  db.transaction([&] {
    for (size_t k = 0; k < durations.size(); ++k) {
      char file[32];
      std::snprintf(file, sizeof file, "part-%03zu.wav", k + 1);
      auto seg = docs.insert_segment(doc.id, file, "/nonexistent/" + name + "/" + file, 1, 1);
      json rows = utterances(rng, words, speakers, durations[k]);
      made.utterances += rows.size();
      // Written out before rows is moved into parts below; the same text serves as the recognised
      // and the reviewed transcript.
      std::string text = rows.dump();
      docs.finish_ingest(seg.id, durations[k], text, false, std::nullopt);
      if (complete)
        docs.set_reviewed(seg.id, "Reviewer", text);
      else
        docs.set_claim(seg.id, "claimed", "Editor " + std::to_string(k + 1));
      made.segment_ids.push_back(seg.id);
      parts.push_back({durations[k], std::move(rows)});
    }
  });
  if (complete) {
    // The rows still carry times local to their recording, so each part brings its duration along.
    // The overlap is the default of the watch settings: changing that default changes the fixture
    // too.
    auto merged = qv::editorial::merge_segments(parts, qv::watch::Settings{}.overlap_seconds);
    json rows = json::array();
    for (const auto& s : merged.segments)
      rows.push_back(json{{"start", s.start}, {"end", s.end}, {"speaker", s.speaker}, {"text", s.text}});
    docs.complete_document(doc.id, "{}", rows.dump());
  } else {
    docs.refresh_document(doc.id);
  }
  return made;
}

// Cuts a length into full half hours and a remainder: 9300 s gives five parts of 1800 and one of
// 300. A remainder of 1 s or less is dropped.
std::vector<double> half_hours(double seconds) {
  std::vector<double> out;
  for (double left = seconds; left > 1; left -= kSegmentSeconds) out.push_back(std::min(left, kSegmentSeconds));
  return out;
}

int usage(const char* self) {
  std::fprintf(stderr, "usage: %s DATA_DIR [--meetings N] [--bare] [--jobs N] [--editing]\n", self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage(argv[0]);
  int meetings_wanted = 1000, jobs_wanted = 0;
  bool bare = false, editing = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // An option given last without its value matches no branch and ends in the usage message.
    if (a == "--meetings" && i + 1 < argc)
      meetings_wanted = std::stoi(argv[++i]);
    else if (a == "--jobs" && i + 1 < argc)
      jobs_wanted = std::stoi(argv[++i]);
    else if (a == "--bare")
      bare = true;
    else if (a == "--editing")
      editing = true;
    else
      return usage(argv[0]);
  }
  try {
    auto began = std::chrono::steady_clock::now();
    // The seed is fixed, so the same options repeat the same draws with the same standard library.
    std::mt19937_64 rng(7);
    qv::Database db(std::string(argv[1]) + "/quorvane.db");
    qv::EditorialRepo docs(db);
    qv::meetings::MeetingsService meetings(db);
    std::optional<Words> words;
    // A plain --bare run does without the pocketsphinx files. Building Words also draws from rng,
    // so such a run shuffles its slots differently from a full one.
    if (!bare || editing) words.emplace(rng);
    json out = {{"meetings", meetings_wanted}, {"utterances", 0}, {"hours", 0.0}};
    size_t utterances_made = 0;
    double hours = 0;

    // Which body meets in each of a hundred slots, so every stretch of the decade has them all.
    std::vector<const Body*> slots;
    for (const auto& b : kBodies)
      for (int k = 0; k < b.per_hundred; ++k) slots.push_back(&b);
    std::shuffle(slots.begin(), slots.end(), rng);
    std::uniform_real_distribution<double> unit(0, 1);

    for (int i = 0; i < meetings_wanted; ++i) {
      const Body& body = *slots[size_t(i) % slots.size()];
      // Spread evenly over the decade, in the evening.
      long day = long(double(i) * 365.25 * kYears / meetings_wanted);
      std::tm t{};
      t.tm_year = kFirstYear - 1900;
      // day counts from 0 and tm_mday from 1. With 1000 meetings the step is 3.6525 days: i = 1
      // gives day 3, so 4 here, and i = 999 gives 3649.
      t.tm_mday = 1 + int(day);
      t.tm_hour = 18;
      t.tm_min = 30;
      // Called for its side effect: it normalises the fields, turning day 32 of January into 1
      // February, and strftime then reads the result.
      timegm(&t);
      char date[32];
      std::strftime(date, sizeof date, "%Y-%m-%d", &t);
      std::string start = std::string(date) + "T18:30";
      std::string kind = body.type;
      kind[0] = char(std::toupper((unsigned char)kind[0]));
      json fields = {{"title", std::string(body.name) + " " + kind + " Meeting"},
                     {"meeting_type", body.type},
                     {"body_name", body.name},
                     {"location", body.location},
                     {"scheduled_start", start},
                     {"is_public", true}};
      if (bare) {
        meetings.publish(meetings.create(fields)["id"].get<std::string>());
        continue;
      }

      // Seven to nine members of the body (the first chairs, the second is vice chair) and the clerk.
      size_t members = 7 + size_t(unit(rng) * 3);
      // Depends on the body's name, so regular and special council meetings share a roster, and on
      // i / 200, which moves it along by one person every 200 meetings.
      size_t first = (std::hash<std::string>{}(body.name) + size_t(i / 200)) % std::size(kPeople);
      std::vector<std::string> names;
      // 3 and 20 have no common factor, so the up to nine names are distinct: from 18 the indices
      // run 18, 1, 4, 7 and on.
      for (size_t k = 0; k < members; ++k) names.push_back(kPeople[(first + k * 3) % std::size(kPeople)]);
      std::string clerk = kClerks[size_t(i) % std::size(kClerks)];

      double seconds = 3600 * (body.min_hours + unit(rng) * (body.max_hours - body.min_hours));
      std::vector<std::string> speakers = names;
      speakers.push_back(clerk);
      auto doc = make_document(docs, db, rng, *words, std::string(body.name) + " " + date, half_hours(seconds),
                               speakers, true);
      utterances_made += doc.utterances;
      hours += seconds / 3600;

      fields["document_id"] = doc.document_id;
      std::string id = meetings.create(fields)["id"];
      json roll = json::array();
      std::vector<std::string> attendees;
      // Runs one step past names: k == members is the clerk, who is therefore last in both
      // attendees and roll.
      for (size_t k = 0; k <= members; ++k) {
        const char* role = k == members ? "clerk" : k == 0 ? "chair" : k == 1 ? "vice_chair" : "member";
        attendees.push_back(
            meetings.add_attendee(id, {{"name", k == members ? clerk : names[k]}, {"role", role}})["id"]);
        double r = unit(rng);
        roll.push_back({{"attendee_id", attendees.back()},
                        {"attendance", r < 0.8    ? "present"
                                       : r < 0.87 ? "remote"
                                       : r < 0.93 ? "late"
                                                  : "absent"}});
      }
      meetings.save_roll_call(id, {{"attendees", roll}});

      // Gives 8 to 14 items, and below 2 to 6 motions wanted. The first three items and the last
      // carry none, so an agenda of eight has room for four at most.
      size_t items = 8 + size_t(unit(rng) * 7);
      size_t motions_made = 0, motions_wanted = 2 + size_t(unit(rng) * 5);
      for (size_t k = 0; k < items; ++k) {
        const char* title = k + 1 == items ? "Adjournment" : kItems[k % (std::size(kItems) - 1)];
        const char* type = k == 0           ? "call_to_order"
                           : k + 1 == items ? "adjournment"
                           : k == 2         ? "approval"
                                            : "discussion";
        // Items start at equal steps from 0: nine in 10800 s come every 1200 s, the last at 9600.
        std::string item = meetings.create_agenda_item(
            id,
            {{"title", title}, {"item_type", type}, {"video_timestamp", seconds * double(k) / double(items)}})["id"];
        if (k < 3 || k + 1 == items || motions_made == motions_wanted) continue;
        ++motions_made;
        std::string motion = meetings.create_motion(id, {{"motion_text", std::string("Adopt the ") + title},
                                                         {"agenda_item_id", item},
                                                         {"moved_by", names[1]},
                                                         {"seconded_by", names[2]}})["id"];
        json cast = json::array();
        // Stops before index members, so the clerk does not vote; v indexes roll and attendees
        // alike.
        for (size_t v = 0; v < members; ++v) {
          if (roll[v]["attendance"] == "absent") continue;
          double r = unit(rng);
          cast.push_back({{"attendee_id", attendees[v]}, {"vote", r < 0.7 ? "yea" : r < 0.9 ? "nay" : "abstain"}});
        }
        meetings.record_votes(id, motion, cast);
      }
      // Only whole hours count here: a length of 2.4 hours gives 20:45. No body meets for more
      // than four hours, so the date stays the same.
      meetings.update(id, {{"called_to_order_at", start},
                           {"adjourned_at", std::string(date) + "T" + std::to_string(18 + int(seconds / 3600)) + ":45"},
                           {"status", "adjourned"}});
      meetings.publish(id);
    }
    out["utterances"] = utterances_made;
    out["hours"] = std::round(hours);

    if (editing) {
      std::vector<std::string> speakers(std::begin(kPeople), std::begin(kPeople) + 6);
      for (int n : {2, 40}) {
        // Each segment is 600 s, so the two documents last 20 minutes and 6 hours 40 minutes. They
        // are left out of the hours and utterances stored above.
        auto doc = make_document(docs, db, rng, *words, "Editing " + std::to_string(n) + " segments",
                                 std::vector<double>(size_t(n), 600.0), speakers, false);
        // make_document claims the first segment for "Editor 1", so this editor and segment_ids[0]
        // belong together.
        out["editing"][std::to_string(n)] = {
            {"document_id", doc.document_id}, {"segment_id", doc.segment_ids[0]}, {"editor", "Editor 1"}};
      }
    }

    if (jobs_wanted > 0) {
      qvbench::add_finished_jobs(db, jobs_wanted, "decade-job-");
      out["jobs"] = jobs_wanted;
    }
    out["seconds"] =
        std::round(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() * 10) / 10;
    std::printf("%s\n", out.dump().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
