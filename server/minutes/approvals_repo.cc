/*
 * Stores a meeting's approval as a single row keyed by meeting_id; a missing row is what marks the
 * minutes as a draft.
 */
#include "minutes/approvals_repo.hh"

#include "db/query.hh"

namespace qv::minutes {
namespace {

const Columns<Approval> kApproval{{"approved_on", &Approval::approved_on}, {"approved_at", &Approval::approved_at}};

}  // namespace

std::optional<Approval> ApprovalsRepo::get(int64_t meeting_id) {
  return first_row(db_, kApproval.select("FROM minutes_approvals WHERE meeting_id = ?"), kApproval, meeting_id);
}

void ApprovalsRepo::put(int64_t meeting_id, const Approval& a) {
  // The upsert needs a unique constraint on meeting_id; approving again overwrites both columns.
  run(db_,
      "INSERT INTO minutes_approvals (meeting_id, approved_on, approved_at) VALUES (?, ?, ?) "
      "ON CONFLICT (meeting_id) DO UPDATE SET approved_on = excluded.approved_on, approved_at = excluded.approved_at",
      meeting_id, a.approved_on, a.approved_at);
}

void ApprovalsRepo::remove(int64_t meeting_id) {
  // Removing an approval that does not exist matches no row and succeeds.
  run(db_, "DELETE FROM minutes_approvals WHERE meeting_id = ?", meeting_id);
}

}  // namespace qv::minutes
