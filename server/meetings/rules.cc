/*
 * Votes enter a Tally one by one as keyword strings, and the finished tally, read together with
 * the quorum, gives a motion's outcome.
 */
#include "meetings/rules.hh"

namespace qv::meetings {

bool counts_as_present(std::string_view attendance) {
  return attendance == "present" || attendance == "late" || attendance == "remote";
}

void Tally::add(std::string_view vote) {
  // A value outside these five is dropped, so it leaves held() unchanged.
  if (vote == "yea")
    ++yea;
  else if (vote == "nay")
    ++nay;
  else if (vote == "abstain")
    ++abstain;
  else if (vote == "recused")
    ++recused;
  else if (vote == "absent")
    ++absent;
}

std::string_view decide_outcome(const Quorum& quorum, const Tally& tally) {
  if (tally.held() == 0) return kMotionPending;
  if (!quorum.reached()) return kMotionNoQuorum;
  return tally.yea > tally.nay ? kMotionPassed : kMotionFailed;
}

}  // namespace qv::meetings
