// The watch folder's configuration record: defaults, validation of a change, typed reading.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "watch/watch.hh"

namespace qv::watch {

using json = nlohmann::ordered_json;

// A refused change; what() names the member and says what is wrong with it.
struct InvalidConfig : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

json default_config(const std::string& data_dir);

// The stored record with the members of body put in their place (members body leaves out keep
// their value; members this server does not know are stored as sent). Throws InvalidConfig for a
// wrong type or value, a folder that cannot be created, an unknown output format. Creates the
// folders it names.
json apply_update(const json& stored, const json& body, const std::string& data_dir);

// A folder of the record as a path on this machine: relative ones are under the data directory.
std::string resolve_dir(const std::string& path, const std::string& data_dir);

// The record (as stored, so already valid) in typed form.
Settings read_settings(const json& config, const std::string& data_dir);

}  // namespace qv::watch
