// Sample meetings of a city council, dated around today so the archive's current month has one.
#pragma once

#include <optional>
#include <string>

namespace qv {
class Database;
class MeetingsDomain;

// Called by seed_demo into a fresh data directory.
void seed_meetings_demo(Database& db);
// Links this month's published demo meeting to the editorial demo's document, once that exists.
void link_meetings_demo_document(MeetingsDomain& meetings, const std::string& document_id);

// Fills an empty meetings store; the meeting of this month links to document_id when given.
// Returns false (and adds nothing) when meetings exist already.
bool seed_meetings(Database& db, const std::optional<std::string>& document_id);
}  // namespace qv
