// The demo's council meetings as scripts: who sits, what the agenda holds, what each person says
// in which part of the recording, and what the clerk records of it (roll call, motions, votes).
// The recordings, transcripts and records are all made from these, so what is heard matches
// what is stored.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::demo {

struct Voice {
  std::string espeak;  // an espeak-ng voice and variant
  int speed = 160;     // words a minute
  int pitch = 50;      // 0 to 99
};

struct Person {
  std::string name, title, role;
  std::string attendance;  // as the roll call records it
  std::optional<Voice> voice = std::nullopt;
};

struct AgendaEntry {
  std::string number, title, type;
  std::string description = "";
};

// Something worth an index point, said with a line.
struct Mark {
  std::string category, label;
};

struct Line {
  size_t item;  // index into the agenda: what is being dealt with while it is said
  std::string who;
  std::string text;
  std::optional<Mark> mark = std::nullopt;
};

struct Motion {
  size_t item;
  std::string text, moved_by, seconded_by;
  std::map<std::string, std::string> votes;  // attendee name -> vote
};

// An editor's open or resolved mark on the recording, at the start of a line.
struct Note {
  size_t part, line;
  std::string type, label;
  bool resolved = false;
};

struct Script {
  std::string title, type, body, location;
  std::string caption;  // what the recording's picture calls the meeting, after the body
  std::string folder;   // the watch-folder sub-folder of its recording
  std::vector<Person> people;
  std::vector<AgendaEntry> agenda;
  std::vector<std::vector<Line>> parts;  // one recording per part
  std::vector<Motion> motions;
  std::vector<Note> notes;
};

// This month's regular meeting: held, its recording reviewed and merged, published.
const Script& regular_meeting();
// Today's budget workshop: its recording is being reviewed, one part in each state.
const Script& budget_workshop();

const Person& person(const Script& s, const std::string& name);

}  // namespace qv::demo
