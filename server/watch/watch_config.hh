// The watch folder's configuration record: defaults, validation of a change, typed reading.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "watch/folder_rules.hh"
#include "watch/watch.hh"

namespace qv::watch {

using json = nlohmann::ordered_json;

// A refused change; what() names the member and says what is wrong with it.
struct InvalidConfig : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// What a change is checked against besides its own rules.
struct Limits {
  std::string data_dir;
  const FolderRules& folders;
  std::vector<std::string> models;  // the server's models by name
};

json default_config(const std::string& data_dir, const std::string& default_model);

// The stored record with the members of body put in their place (members body leaves out keep
// their value; members this server does not know are stored as sent). Throws InvalidConfig for a
// wrong type or value, a folder the rules refuse or that cannot be created, a model the server
// lacks, an output name template that would leave its folder, an unknown output format. Creates
// the folders it names.
json apply_update(const json& stored, const json& body, const Limits& limits);

// Why the stored record's folder member breaks the rules, or empty (a record of an older server,
// or of a start with another root).
std::string stored_folder_refusal(const json& config, const std::string& member, const Limits& limits);
extern const char* const kFolderMembers[3];

// A folder of the record as a path on this machine: relative ones are under the data directory.
std::string resolve_dir(const std::string& path, const std::string& data_dir);

// The record (as stored, so already valid) in typed form.
Settings read_settings(const json& config, const std::string& data_dir);

}  // namespace qv::watch
