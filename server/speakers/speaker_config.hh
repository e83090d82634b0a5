// The speaker-label configuration: display names for speaker labels, kept on the server.
#pragma once

#include "core/json.hh"
#include "db/database.hh"

namespace qv {

class SpeakerConfig {
 public:
  explicit SpeakerConfig(Database& db) : db_(db) {}

  // An object of label → name; empty until something is stored.
  json labels();
  // Refuses (ApiError 400) anything but an object of texts, with non-empty labels and names of
  // at most 100 characters; stores and returns it.
  json set_labels(const json& labels);

 private:
  Database& db_;
};

}  // namespace qv
