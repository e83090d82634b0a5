/*
 * Keeps the display names as one JSON text in a single row, the one with id 1. set_labels checks
 * every entry before it writes, so a refused object leaves the stored one as it was, and labels
 * parses that text back.
 */
#include "speakers/speaker_config.hh"

#include "core/api_error.hh"
#include "core/fields.hh"
#include "db/query.hh"

namespace qv {
namespace {

constexpr TextKind kLabel{100};

}  // namespace

json SpeakerConfig::labels() {
  auto stored = first_row(db_, "SELECT labels FROM speaker_config WHERE id = 1", value<std::string>);
  return stored ? json::parse(*stored) : json::object();
}

json SpeakerConfig::set_labels(const json& labels) {
  if (!labels.is_object()) throw ApiError(400, "labels must be an object of speaker label to name");
  for (const auto& [label, name] : labels.items()) {
    if (label.empty()) throw ApiError(400, "labels: a speaker label must be 1 to 100 characters");
    checked_text(label, "labels: a speaker label", kLabel);
    // The label passed the check above, so it can be shown.
    const std::string what = "labels: the name of \"" + label + "\"";
    if (!name.is_string() || name.get<std::string>().empty())
      throw ApiError(400, what + " must be a text of 1 to 100 characters");
    checked_text(name.get<std::string>(), what, kLabel);
  }
  // The first call inserts the row, later ones overwrite it. The object is replaced, not merged: a
  // label left out of the new one loses its name.
  run(db_,
      "INSERT INTO speaker_config (id, labels) VALUES (1, ?) ON CONFLICT (id) DO UPDATE SET labels = excluded.labels",
      labels.dump());
  return labels;
}

}  // namespace qv
