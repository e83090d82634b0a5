#include "speakers/speaker_config.hh"

#include "core/api_error.hh"
#include "db/query.hh"

namespace qv {
namespace {

constexpr size_t kMaxText = 100;

size_t utf8_length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

json SpeakerConfig::labels() {
  auto stored = first_row(db_, "SELECT labels FROM speaker_config WHERE id = 1", value<std::string>);
  return stored ? json::parse(*stored) : json::object();
}

json SpeakerConfig::set_labels(const json& labels) {
  if (!labels.is_object()) throw ApiError(400, "labels must be an object of speaker label to name");
  for (const auto& [label, name] : labels.items()) {
    if (label.empty() || utf8_length(label) > kMaxText)
      throw ApiError(400, "labels: a speaker label must be 1 to 100 characters");
    if (!name.is_string() || name.get<std::string>().empty() || utf8_length(name.get<std::string>()) > kMaxText)
      throw ApiError(400, "labels: the name of \"" + label + "\" must be a text of 1 to 100 characters");
  }
  run(db_,
      "INSERT INTO speaker_config (id, labels) VALUES (1, ?) ON CONFLICT (id) DO UPDATE SET labels = excluded.labels",
      labels.dump());
  return labels;
}

}  // namespace qv
