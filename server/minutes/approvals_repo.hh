// Which meetings' minutes the body has approved, and on what date, as rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.hh"

namespace qv::minutes {

struct Approval {
  std::string approved_on;  // YYYY-MM-DD, the date the body approved them
  std::string approved_at;  // when it was recorded here
};

class ApprovalsRepo {
 public:
  explicit ApprovalsRepo(Database& db) : db_(db) {}

  std::optional<Approval> get(int64_t meeting_id);  // none: a draft
  void put(int64_t meeting_id, const Approval& a);
  void remove(int64_t meeting_id);

 private:
  Database& db_;
};

}  // namespace qv::minutes
