#include "watch/watch_config.hh"

#include <cmath>
#include <filesystem>
#include <set>

#include "pipeline/outputs.hh"

namespace qv::watch {
namespace fs = std::filesystem;

json default_config(const std::string& data_dir) {
  return json{{"enabled", false},
              {"infolder", data_dir + "/watch/in"},
              {"outfolder", data_dir + "/watch/out"},
              {"poll_interval", 10},
              {"default_model", "base"},
              {"default_diarize", true},
              {"auto_delete_source", false},
              {"output_name_template", "{original}"},
              {"default_output_formats", {"json", "txt", "srt"}},
              {"editorial_mode", false},
              {"editorial_overlap_seconds", 2},
              {"video_dir", data_dir + "/videos"},
              {"preserve_video", true}};
}

std::string resolve_dir(const std::string& path, const std::string& data_dir) {
  fs::path p(path);
  return (p.is_absolute() ? p : fs::path(data_dir) / p).lexically_normal().string();
}

namespace {

const std::set<std::string> kBooleans = {"enabled", "default_diarize", "auto_delete_source", "editorial_mode",
                                         "preserve_video"};
const std::set<std::string> kTexts = {"default_model", "output_name_template"};
const std::set<std::string> kFolders = {"infolder", "outfolder", "video_dir"};

[[noreturn]] void refuse(const std::string& why) { throw InvalidConfig(why); }

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

json checked_member(const std::string& name, const json& v) {
  if (kBooleans.count(name)) {
    if (!v.is_boolean()) refuse(name + " must be true or false");
    return v;
  }
  if (kTexts.count(name) || kFolders.count(name)) {
    if (!v.is_string()) refuse(name + " must be a text");
    const auto& s = v.get_ref<const std::string&>();
    if (has_nul(s)) refuse(name + " must not contain a NUL character");
    if (kFolders.count(name) && s.empty()) refuse(name + " must name a folder");
    if (s.size() > 4096) refuse(name + " is too long");
    return v;
  }
  if (name == "poll_interval") {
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
      if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    }
    return out;
  }
  return v;  // a member of the client's own: kept as sent
}

void ensure_folder(const std::string& name, const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (!fs::is_directory(path))
    refuse(name + ": folder " + path + " does not exist and cannot be created" + (ec ? ": " + ec.message() : ""));
}

}  // namespace

json apply_update(const json& stored, const json& body, const std::string& data_dir) {
  if (!body.is_object()) refuse("The watch folder configuration must be a JSON object");
  json out = stored;
  for (const auto& [name, value] : body.items()) out[name] = checked_member(name, value);
  for (const auto& name : kFolders) ensure_folder(name, resolve_dir(out[name].get<std::string>(), data_dir));
  return out;
}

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
