// Sample meetings of a city council, dated around today so the archive's current month has one.
#pragma once

#include <optional>
#include <string>

namespace qv {
class Database;
class Services;

// Called by seed_demo after the editorial demo, whose document this month's meeting links to.
void seed_meetings_demo(Services& services);

// Fills an empty meetings store; the meeting of this month links to document_id when given.
// Returns false (and adds nothing) when meetings exist already.
bool seed_meetings(Database& db, const std::optional<std::string>& document_id);
}  // namespace qv
