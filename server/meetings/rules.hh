// The rules of a meeting that hold whatever the storage: the keyword values, who counts as
// present, quorum, and how a motion's outcome follows from its votes.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qv::meetings {

inline constexpr std::array<std::string_view, 5> kMeetingTypes = {"regular", "special", "committee", "hearing",
                                                                  "workshop"};
inline constexpr std::array<std::string_view, 5> kMeetingStatuses = {"draft", "live", "adjourned", "published",
                                                                     "archived"};
inline constexpr std::array<std::string_view, 6> kRoles = {"chair", "vice_chair", "member",
                                                           "clerk", "guest",      "presenter"};
// "unknown" stands for no recorded attendance; a roll call may save it.
inline constexpr std::array<std::string_view, 6> kAttendance = {"present", "absent", "excused",
                                                                "late",    "remote", "unknown"};
inline constexpr std::array<std::string_view, 8> kAgendaItemTypes = {
    "call_to_order", "roll_call", "approval", "discussion", "action", "report", "public_comment", "adjournment"};
inline constexpr std::array<std::string_view, 5> kVoteValues = {"yea", "nay", "abstain", "recused", "absent"};

// Motion statuses: the first four follow from the votes, the last two are set by hand.
inline constexpr std::string_view kMotionPending = "pending";
inline constexpr std::string_view kMotionPassed = "passed";
inline constexpr std::string_view kMotionFailed = "failed";
inline constexpr std::string_view kMotionNoQuorum = "no_quorum";
inline constexpr std::array<std::string_view, 2> kMotionProcedural = {"withdrawn", "tabled"};

template <size_t N>
bool is_one_of(const std::array<std::string_view, N>& set, std::string_view v) {
  for (auto s : set)
    if (s == v) return true;
  return false;
}

// Present, late and remote attend; every other value (and none) does not.
bool counts_as_present(std::string_view attendance);

struct Quorum {
  int present = 0;  // attendees saved as present, late or remote
  int total = 0;    // every listed attendee, whatever the role
  // More than half of the listed attendees are present; no attendees, no quorum.
  bool reached() const { return present * 2 > total; }
};

struct Tally {
  int yea = 0, nay = 0, abstain = 0, recused = 0, absent = 0;
  void add(std::string_view vote);
  int held() const { return yea + nay + abstain + recused + absent; }
};

// No votes held: pending. Without quorum: no_quorum. Otherwise passed when yea outnumber nay,
// else failed (a tie fails). Abstentions, recusals and absences decide nothing.
std::string_view decide_outcome(const Quorum& quorum, const Tally& tally);

}  // namespace qv::meetings
