#include "minutes/approvals_repo.hh"

namespace qv::minutes {

std::optional<Approval> ApprovalsRepo::get(int64_t meeting_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "SELECT approved_on, approved_at FROM minutes_approvals WHERE meeting_id = ?");
  st.bind(1, meeting_id);
  if (!st.step()) return std::nullopt;
  return Approval{st.text(0), st.text(1)};
}

void ApprovalsRepo::put(int64_t meeting_id, const Approval& a) {
  auto l = db_.lock();
  Stmt st(
      db_.raw(),
      "INSERT INTO minutes_approvals (meeting_id, approved_on, approved_at) VALUES (?, ?, ?) "
      "ON CONFLICT (meeting_id) DO UPDATE SET approved_on = excluded.approved_on, approved_at = excluded.approved_at");
  st.bind(1, meeting_id).bind(2, a.approved_on).bind(3, a.approved_at);
  st.run();
}

void ApprovalsRepo::remove(int64_t meeting_id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "DELETE FROM minutes_approvals WHERE meeting_id = ?");
  st.bind(1, meeting_id);
  st.run();
}

}  // namespace qv::minutes
