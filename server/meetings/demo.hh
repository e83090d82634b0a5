// Sample meetings of a city council, dated around today so the archive's current month has one.
#pragma once

#include <optional>
#include <string>

namespace qv {
class Database;

// Fills an empty meetings store; the meeting of this month links to document_id when given.
// Returns false (and adds nothing) when meetings exist already.
bool seed_meetings_demo(Database& db, const std::optional<std::string>& document_id);
}  // namespace qv
