/*
 * Checks changes to the watch folder's configuration and turns the JSON record into typed
 * settings. A change is built on a copy of the stored record: each member sent is checked by name,
 * then the folders are judged and created, and the finished copy is returned for the caller to
 * store. A refusal leaves as an InvalidConfig exception, so the caller's record stays as it was.
 * Judging, creating and reading a folder all go through resolve_dir and therefore mean the same
 * path.
 */
#include "watch/watch_config.hh"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "core/api_error.hh"
#include "core/fields.hh"
#include "pipeline/outputs.hh"

namespace qv::watch {
namespace fs = std::filesystem;

// The extern declaration in the header gives this array external linkage; a const at namespace
// scope would otherwise be local to this file. A name listed here must have a text value in the
// record, because apply_update reads it as a string.
const char* const kFolderMembers[3] = {"infolder", "outfolder", "video_dir"};

// WatchConfig also uses this record to fill in members a stored one lacks, so a member added here
// appears in older records too.
json default_config(const std::string& data_dir, const std::string& default_model) {
  return json{{"enabled", false},
              {"infolder", data_dir + "/watch/in"},
              {"outfolder", data_dir + "/watch/out"},
              {"poll_interval", 10},
              {"default_model", default_model},
              {"default_diarize", true},
              {"auto_delete_source", false},
              {"output_name_template", "{original}"},
              {"default_output_formats", {"json", "txt", "srt"}},
              {"editorial_mode", false},
              {"editorial_overlap_seconds", 2},
              {"video_dir", data_dir + "/videos"},
              {"preserve_video", true}};
}

// Works on the text alone and follows no links; FolderRules does that later. With data_dir
// /srv/qv, "watch/../in" gives /srv/qv/in, while an absolute path ignores data_dir.
std::string resolve_dir(const std::string& path, const std::string& data_dir) {
  fs::path p(path);
  return (p.is_absolute() ? p : fs::path(data_dir) / p).lexically_normal().string();
}

namespace {

const std::set<std::string> kBooleans = {"enabled", "default_diarize", "auto_delete_source", "editorial_mode",
                                         "preserve_video"};
bool is_folder(const std::string& name) {
  return std::find(std::begin(kFolderMembers), std::end(kFolderMembers), name) != std::end(kFolderMembers);
}

// Being noreturn, it lets checked end in a catch block without a return value.
[[noreturn]] void refuse(const std::string& why) { throw InvalidConfig(why); }

// The one text check of the server, as a refusal of this record.
std::string checked(const std::string& name, const json& v, TextKind kind) {
  // The type is tested first because get_ref throws the JSON library's own exception for a value
  // that is not a string.
  if (!v.is_string()) refuse(name + " must be a text");
  try {
    return checked_text(v.get_ref<const std::string&>(), name, kind);
  } catch (const ApiError& e) {
    refuse(e.what());
  }
}

// A template makes one file name in the output folder: nothing in it may climb out.
void check_template(const std::string& tmpl) {
  if (tmpl.find_first_of("/\\") != std::string::npos)
    refuse("output_name_template must not contain a path separator (it names a file in the output folder)");
  // Refused anywhere in the text, so "talk..final" is turned down as well.
  if (tmpl.find("..") != std::string::npos)
    refuse("output_name_template must not contain \"..\" (it names a file in the output folder)");
}

// An empty name passes, so a record may go without a default model.
void check_model(const std::string& model, const json& stored, const Limits& limits) {
  // The model kept as it was stays, should the server have lost it since.
  if (model.empty() || (stored.contains("default_model") && stored["default_model"] == model)) return;
  if (std::find(limits.models.begin(), limits.models.end(), model) != limits.models.end()) return;
  std::string names;
  for (const auto& m : limits.models) names += (names.empty() ? "" : ", ") + m;
  std::string shown = model.size() <= 60 ? " \"" + model + "\"" : "";
  refuse("default_model" + shown + " is not a model of this server (its models: " + (names.empty() ? "none" : names) +
         ")");
}

// Returns the value to store, which can differ from the one sent: a poll_interval of 10.0 becomes
// 10, and repeated output formats are dropped. stored is the record before the change.
json checked_member(const std::string& name, const json& v, const json& stored, const Limits& limits) {
  if (kBooleans.count(name)) {
    if (!v.is_boolean()) refuse(name + " must be true or false");
    return v;
  }
  if (is_folder(name)) {
    // An empty text would resolve to the data directory itself.
    if (checked(name, v, kPathText).empty()) refuse(name + " must name a folder");
    return v;
  }
  if (name == "default_model") {
    check_model(checked(name, v, kNameText), stored, limits);
    return v;
  }
  if (name == "output_name_template") {
    check_template(checked(name, v, TextKind{255}));
    return v;
  }
  if (name == "poll_interval") {
    // A value such as 10.0 counts as whole, 2.5 does not. The range is settled before the
    // conversion to int below, so that conversion cannot overflow.
    if (!v.is_number() || std::floor(v.get<double>()) != v.get<double>() || v.get<double>() < 1 ||
        v.get<double>() > 300)
      refuse("poll_interval must be a whole number of seconds from 1 to 300");
    return json(v.get<int>());
  }
  if (name == "editorial_overlap_seconds") {
    if (!v.is_number() || !(v.get<double>() >= 0 && v.get<double>() <= 30))
      refuse("editorial_overlap_seconds must be a number of seconds from 0 to 30");
    return v;
  }
  if (name == "default_output_formats") {
    if (!v.is_array() || v.empty()) refuse("default_output_formats must be a list of at least one format");
    json out = json::array();
    for (const auto& f : v) {
      if (!f.is_string()) refuse("default_output_formats must be a list of format names");
      const auto& s = f.get_ref<const std::string&>();
      if (!pipeline::is_known_format(s))
        refuse("default_output_formats: unknown output format '" + s + "' (known: json, txt, srt, docx)");
      // The first mention keeps its place: srt, json, srt is stored as srt, json.
      if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    }
    return out;
  }
  return v;  // a member of the client's own: kept as sent
}

void check_folder(const std::string& name, const std::string& path, const FolderRules& rules) {
  if (auto why = rules.refusal(name, path); !why.empty()) refuse(why);
}

void ensure_folder(const std::string& name, const std::string& path, const FolderRules& rules) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // A full disk is no mistake in the configuration, so it is thrown as a different type, which
  // WatchConfig::update does not turn into a 400 answer.
  if (ec == std::errc::no_space_on_device) throw std::filesystem::filesystem_error("cannot create " + path, ec);
  // create_directories reports no error for a folder that already exists, so this test, not its
  // return value, decides.
  if (!fs::is_directory(path))
    refuse(name + ": folder " + path + " does not exist and cannot be created" + (ec ? ": " + ec.message() : ""));
  // Judged again once it exists: a link put in its way meanwhile is seen now.
  check_folder(name, path, rules);
}

}  // namespace

json apply_update(const json& stored, const json& body, const Limits& limits) {
  if (!body.is_object()) refuse("The watch folder configuration must be a JSON object");
  json out = stored;
  // Members are checked against stored, not against the half-built copy, so their order in body
  // does not affect the checks.
  for (const auto& [name, value] : body.items()) out[name] = checked_member(name, value, stored, limits);
  // Every folder is judged before any is made.
  for (const char* name : kFolderMembers)
    check_folder(name, resolve_dir(out[name].get<std::string>(), limits.data_dir), limits.folders);
  for (const char* name : kFolderMembers)
    ensure_folder(name, resolve_dir(out[name].get<std::string>(), limits.data_dir), limits.folders);
  return out;
}

// A missing or non-text member gives a reason instead of an exception, which lets WatchConfig fall
// back to the default folder at start.
std::string stored_folder_refusal(const json& config, const std::string& member, const Limits& limits) {
  if (!config.contains(member) || !config[member].is_string()) return member + " is not a text";
  return limits.folders.refusal(member, resolve_dir(config[member].get<std::string>(), limits.data_dir));
}

// A fallback applies only when the member is absent; one of the wrong type makes value() throw.
// Some differ from default_config: without a stored list the formats are json alone, and the name
// template is empty.
Settings read_settings(const json& c, const std::string& data_dir) {
  Settings s;
  s.enabled = c.value("enabled", false);
  s.infolder = resolve_dir(c.value("infolder", "watch/in"), data_dir);
  s.outfolder = resolve_dir(c.value("outfolder", "watch/out"), data_dir);
  s.video_dir = resolve_dir(c.value("video_dir", "videos"), data_dir);
  s.poll_interval = c.value("poll_interval", 10);
  s.default_model = c.value("default_model", "");
  s.default_diarize = c.value("default_diarize", true);
  s.auto_delete_source = c.value("auto_delete_source", false);
  s.output_name_template = c.value("output_name_template", "");
  s.output_formats = c.value("default_output_formats", std::vector<std::string>{"json"});
  s.editorial_mode = c.value("editorial_mode", false);
  s.overlap_seconds = c.value("editorial_overlap_seconds", 2.0);
  s.preserve_video = c.value("preserve_video", true);
  return s;
}

}  // namespace qv::watch
