/*
 * Gives other domains typed, read-only access to meetings and wires the meetings service to the
 * router and to editorial. Calls turn the id text from a path into a row id, then read through the
 * service's repository.
 */
#include "meetings/meetings.hh"

#include "core/api_error.hh"
#include "editorial/editorial.hh"
#include "meetings/meetings_service.hh"

namespace qv {

// The check for a document keeps a reference to editorial, so editorial must outlive this object.
MeetingsDomain::MeetingsDomain(Router& router, Database& db, EditorialDomain& editorial)
    : service_(std::make_unique<meetings::MeetingsService>(
          db, [&editorial](const std::string& id) { return editorial.document(id).has_value(); })) {
  register_routes(router);
}

// Defined here because unique_ptr needs the complete MeetingsService to delete it.
MeetingsDomain::~MeetingsDomain() = default;

std::vector<meetings::Meeting> MeetingsDomain::list(const meetings::MeetingFilter& filter) {
  return service_->repo().list(filter);
}

std::optional<meetings::Meeting> MeetingsDomain::find(const std::string& id) {
  auto key = meetings::parse_id(id);
  return key ? service_->repo().get(*key) : std::nullopt;
}

std::vector<meetings::Attendee> MeetingsDomain::attendees(const std::string& meeting_id) {
  return service_->repo().attendees(service_->meeting(meeting_id).id);
}

std::vector<meetings::AgendaItem> MeetingsDomain::agenda(const std::string& meeting_id) {
  return service_->repo().agenda(service_->meeting(meeting_id).id);
}

meetings::Snapshot MeetingsDomain::snapshot(const std::string& meeting_id) {
  auto& repo = service_->repo();
  int64_t id = service_->meeting(meeting_id).id;
  meetings::Snapshot r;
  // One consistent reading of the meeting and everything under it.
  auto moment = repo.db().snapshot();
  // Read again inside the snapshot: the meeting may have been deleted since its id was looked up
  // above.
  auto meeting = repo.get(id);
  if (!meeting) throw ApiError(404, "Meeting not found");
  r.meeting = *meeting;
  r.attendees = repo.attendees(id);
  r.agenda = repo.agenda(id);
  for (auto& m : repo.motions(id)) {
    auto votes = repo.votes(m.id);
    r.motions.emplace_back(std::move(m), std::move(votes));
  }
  return r;
}

}  // namespace qv
