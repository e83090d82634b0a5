/*
 * Holds two council meetings as fixed data and hands them out as shared, read-only scripts. Each
 * is filled in by its own builder on the first request and then kept for the rest of the run. The
 * pieces refer to each other by position and by name: lines and motions give a zero-based place in
 * the agenda, notes give a zero-based part and line, and speakers are found in the list of people
 * by their exact name through person(). Moving or inserting an agenda item or a line therefore
 * means renumbering what points at it.
 */
#include "app/demo/council.hh"

#include <stdexcept>

namespace qv::demo {
namespace {

// Voice name, speed and pitch, which the recording hands to espeak-ng as -v, -s and -p. Changing
// one changes how long the lines last, and with that the measured times of the later lines in the
// part.
const Voice kMayor{"en-us+f3", 158, 52};
const Voice kClerk{"en-gb-x-rp+f4", 168, 66};
const Voice kChen{"en-us+m3", 165, 42};
const Voice kOkafor{"en-gb+m7", 150, 30};

// The names serve as keys: person() compares them letter for letter, and the votes are stored
// under them. These strings and the voices are set up during static initialisation, so the scripts
// must not be asked for from another file's static initialiser, which may run earlier.
const std::string kAlvarez = "Maria Alvarez", kChenName = "David Chen", kOkaforName = "Samuel Okafor",
                  kBennett = "Laura Bennett", kNatarajan = "Priya Natarajan", kFischer = "Helen Fischer";

// Four parts with one quorum: three of five members attend, and the clerk says so at the end of
// the first part. What is said and what is recorded are written separately here, so a change to a
// spoken vote, mover or attendance has to be made in the motions or people as well.
Script make_regular() {
  Script s;
  s.title = "City Council Regular Meeting";
  s.type = "regular";
  s.body = "City Council";
  s.location = "Council Chambers, City Hall";
  s.caption = "Regular Meeting";
  s.folder = "Council Regular Meeting";
  // The two members who are not there have no voice. Giving either of them a line would make the
  // recording stop with a logic_error, since a speaker must have one.
  s.people = {
      {kAlvarez, "Mayor", "chair", "present", kMayor},
      {kChenName, "Council Member", "vice_chair", "present", kChen},
      {kNatarajan, "Council Member", "member", "excused", std::nullopt},
      {kOkaforName, "Council Member", "member", "present", kOkafor},
      {kFischer, "Council Member", "member", "absent", std::nullopt},
      {kBennett, "City Clerk", "clerk", "present", kClerk},
  };
  // The printed number is one more than the position used elsewhere: the library budget is number
  // "5" here and item 4 in the lines and motions. The adjournment leaves out its description,
  // which then stays empty.
  s.agenda = {
      {"1", "Call to Order", "call_to_order", "The mayor opens the meeting at 7:00 p.m."},
      {"2", "Roll Call", "roll_call", "The clerk calls the roll and confirms a quorum."},
      {"3", "Approval of the Minutes", "approval", "Minutes of the last regular meeting, as circulated."},
      {"4", "Public Comment", "public_comment", "Written comments received by the clerk before the meeting."},
      {"5", "Library Budget for Next Year", "action",
       "$2.4 million, including Sunday opening hours at the main library. Staff recommend adoption."},
      {"6", "Bookmobile Lease", "action", "Three-year lease of a bookmobile from Okafor Motors."},
      {"7", "Adjournment", "adjournment"},
  };
  // Each inner list becomes one recording, and a line reads as item, speaker, text and an optional
  // mark. Neighbouring lines with the same item share one caption, so lines on one item belong
  // together. An item may run over into the next part, as item 4 does from the third part to the
  // fourth.
  s.parts = {
      {
          {0, kAlvarez,
           "Good evening, everyone. The time is seven o'clock, and I call this regular meeting of the city council "
           "to order."},
          {1, kAlvarez, "Madam Clerk, please call the roll."},
          {1, kBennett, "Mayor Alvarez."},
          {1, kAlvarez, "Here."},
          {1, kBennett, "Council Member Chen."},
          {1, kChenName, "Present."},
          {1, kBennett, "Council Member Natarajan is excused this evening. Council Member Fischer is absent."},
          {1, kBennett, "Council Member Okafor."},
          {1, kOkaforName, "Here."},
          {1, kBennett, "Madam Mayor, three members of the council are present. We have a quorum.",
           Mark{"topic", "Quorum: three members present"}},
      },
      {
          {2, kAlvarez,
           "Thank you. The next item is the approval of the minutes of our last regular meeting. Are there any "
           "corrections?"},
          {2, kChenName, "I move that we approve the minutes as written.",
           Mark{"motion", "Motion to approve the minutes"}},
          {2, kOkaforName, "Second."},
          {2, kAlvarez, "It has been moved and seconded. All in favor, say aye."},
          {2, kChenName, "Aye."},
          {2, kOkaforName, "Aye."},
          {2, kAlvarez, "Aye. The minutes are approved."},
          {3, kAlvarez, "We now come to public comment. Madam Clerk, have we received any comments?"},
          {3, kBennett,
           "Yes, Madam Mayor. We received one written comment, from Walter Hughes of Elm Street. He writes: I ask "
           "the council to keep the main library open on Sundays. Many families can only visit at the weekend.",
           Mark{"speaker", "Written comment of Walter Hughes"}},
          {3, kAlvarez, "Thank you. The comment is entered into the record."},
      },
      {
          {4, kAlvarez,
           "Item five is the library budget for next year. The budget is two point four million dollars, and it "
           "opens the main library on Sundays."},
          {4, kOkaforName, "Madam Mayor, I move that we adopt the library budget as presented.",
           Mark{"motion", "Motion to adopt the library budget"}},
          {4, kChenName, "I will second the motion, for discussion."},
          {4, kAlvarez, "It has been moved and seconded. Is there any discussion?"},
          {4, kChenName,
           "I support the library, but Sunday hours would cost one hundred and ten thousand dollars a year. I would "
           "rather spend that money on repairs to the branch on Oak Street.",
           Mark{"topic", "Cost of the Sunday opening hours"}},
          {4, kOkaforName,
           "The branch repairs are already in the capital plan. Sunday is the only day many working families can "
           "come, and the comment we heard tonight says the same."},
          {4, kChenName,
           "Then I would ask staff to report back in six months on how many people use the Sunday hours."},
          {4, kAlvarez,
           "That seems reasonable. Staff will report back in six months. Is there any further discussion? Seeing "
           "none, Madam Clerk, please call the roll."},
      },
      {
          {4, kBennett, "On the motion to adopt the library budget. Council Member Chen."},
          {4, kChenName, "No."},
          {4, kBennett, "Council Member Okafor."},
          {4, kOkaforName, "Yes."},
          {4, kBennett, "Mayor Alvarez."},
          {4, kAlvarez, "Yes."},
          {4, kBennett, "The motion passes, two to one.", Mark{"vote", "Library budget adopted, two to one"}},
          {5, kAlvarez, "Item six is the lease of a bookmobile from Okafor Motors."},
          {5, kOkaforName, "Madam Mayor, the dealer is my brother's firm. I recuse myself from this item.",
           Mark{"custom", "Council Member Okafor recuses himself"}},
          {5, kAlvarez, "So noted. Is there a motion?"},
          {5, kChenName, "I move that we approve the bookmobile lease."},
          {5, kAlvarez, "I will second it. All in favor?"},
          {5, kChenName, "Aye."},
          {5, kAlvarez, "Aye. The lease is approved, with Council Member Okafor recused.",
           Mark{"vote", "Bookmobile lease approved"}},
          {6, kAlvarez, "That concludes our agenda. Is there a motion to adjourn?"},
          {6, kChenName, "So moved."},
          {6, kOkaforName, "Second."},
          {6, kAlvarez, "All in favor?"},
          {6, kChenName, "Aye."},
          {6, kOkaforName, "Aye."},
          {6, kAlvarez, "The meeting is adjourned. Thank you, and good night.", Mark{"agenda", "Adjournment"}},
      },
  };
  // Shared by the two motions passed by a plain "aye" from the three members present. The excused
  // and the absent member have no entry in it.
  const std::map<std::string, std::string> all_yea = {{kAlvarez, "yea"}, {kChenName, "yea"}, {kOkaforName, "yea"}};
  // The votes repeat what the parts say. For the library budget Chen answers "No" and Okafor and
  // Alvarez "Yes", so one nay and two yeas match the clerk's "two to one". On the lease Okafor is
  // recused, which is why the mayor seconds it and only two yeas are stored.
  s.motions = {
      {2, "Approve the minutes of the last regular meeting as written", kChenName, kOkaforName, all_yea},
      {4,
       "Adopt the library budget for next year as presented",
       kOkaforName,
       kChenName,
       {{kChenName, "nay"}, {kOkaforName, "yea"}, {kAlvarez, "yea"}, {kNatarajan, "absent"}, {kFischer, "absent"}}},
      {5,
       "Approve the lease of a bookmobile from Okafor Motors",
       kChenName,
       kAlvarez,
       {{kAlvarez, "yea"}, {kChenName, "yea"}, {kOkaforName, "recused"}}},
      {6, "Adjourn the meeting", kChenName, kOkaforName, all_yea},
  };
  // The first two numbers are part and line, both from zero: {3, 8} is the ninth line of the
  // fourth part, where Okafor recuses himself. A line put in before it would move the note to a
  // different sentence.
  s.notes = {
      {0, 6, "question", "Did Council Member Fischer send word? Recorded as absent", true},
      {1, 8, "note", "Written comment read into the record in full", true},
      {2, 4, "flag", "Confirm the Sunday cost with the library's budget office", false},
      {3, 8, "bookmark", "Recusal", true},
  };
  return s;
}

// A meeting caught midway, in four short parts of one, one, two and three lines. Its motion is
// moved and seconded, but no vote is taken in the recording.
Script make_workshop() {
  Script s;
  s.title = "Budget Workshop";
  s.type = "workshop";
  s.body = "City Council";
  s.location = "Room 201, City Hall";
  s.caption = "Budget Workshop";
  s.folder = "Council Budget Workshop";
  // Fischer attends without a voice, which is allowed because she has no line. Tom Reyes is
  // excused, so the clerk reads his memo in her own voice.
  s.people = {
      {kAlvarez, "Mayor", "chair", "present", kMayor},
      {kChenName, "Council Member", "vice_chair", "present", kChen},
      {kNatarajan, "Council Member", "member", "absent", std::nullopt},
      {kOkaforName, "Council Member", "member", "present", kOkafor},
      {kFischer, "Council Member", "member", "present", std::nullopt},
      {kBennett, "City Clerk", "clerk", "present", kClerk},
      {"Tom Reyes", "Parks Director", "presenter", "excused", std::nullopt},
  };
  // No line refers to the adjournment at position 2, so it is on the agenda but never appears as a
  // caption in the picture.
  s.agenda = {
      {"1", "Call to Order", "call_to_order"},
      {"2", "Parks Department Budget", "report",
       "The parks director presents next year's requests: a playground at Riverside Park and seasonal staff."},
      {"3", "Adjournment", "adjournment"},
  };
  // Only the first part deals with item 0; the other three stay on item 1, so each of those shows
  // a single item caption from beginning to end.
  s.parts = {
      {{0, kAlvarez,
        "Good evening. This budget workshop of the city council is now in session. Tonight we look at the budget "
        "of the parks department."}},
      {{1, kBennett,
        "Tom Reyes of the parks department could not be here tonight, so I will read his memo. The department asks "
        "for four hundred thousand dollars for a new playground at Riverside Park, and for two more seasonal staff "
        "for the summer.",
        Mark{"agenda", "Parks Department Budget"}}},
      {{1, kChenName, "Riverside Park is full every weekend. I would like the playground to open before June."},
       {1, kOkaforName, "I agree. But we should ask for a second bid on the equipment before we decide."}},
      {{1, kOkaforName, "I move that we ask staff for a parks budget with a three percent increase.",
        Mark{"motion", "Motion: parks budget with a three percent increase"}},
       {1, kChenName, "Second."},
       {1, kAlvarez, "Thank you. We will take the vote at the end of the workshop."}},
  };
  // The votes are left empty because the mayor puts the vote off to the end of the workshop, which
  // the parts do not reach.
  s.motions = {{1, "Ask staff for a parks budget with a 3% increase", kOkaforName, kChenName, {}}};
  // These point at the memo with the playground figure, at Okafor's wish for a second bid, and at
  // the motion whose vote is still to come.
  s.notes = {
      {1, 0, "flag", "Check the playground figure with the parks department", false},
      {2, 1, "question", "Who asked for the second bid first?", false},
      {3, 0, "note", "Vote expected at the end of the workshop", true},
  };
  return s;
}

}  // namespace

// Built on the first call, and only once even if several threads make that call together. The
// object keeps its address until the program ends, which matters because recorded lines point into
// the script instead of copying it.
const Script& regular_meeting() {
  static const Script s = make_regular();
  return s;
}

// Kept in the same way as the regular meeting, and built independently of it.
const Script& budget_workshop() {
  static const Script s = make_workshop();
  return s;
}

// Searches from the front, so the first of two people with the same name would be found. The
// result refers into the script and is valid only as long as that is. An unknown name is a mistake
// in the script itself, hence a logic_error.
const Person& person(const Script& s, const std::string& name) {
  for (const auto& p : s.people)
    if (p.name == name) return p;
  throw std::logic_error("demo script: no one named " + name);
}

}  // namespace qv::demo
