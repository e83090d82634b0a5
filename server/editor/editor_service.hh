// The segment editor's server side: waveforms, hotkey settings, index points and annotations,
// with the checks of what a request may set. Refuses with ApiError (400 bad member, 404 unknown).
#pragma once

#include <optional>
#include <string>

#include "core/json.hh"
#include "editor/editor_repo.hh"
#include "editor/waveform_worker.hh"

namespace qv {

class EditorialDomain;
class MeetingsDomain;

class EditorService {
 public:
  // Work files of the waveforms go in tmp_dir.
  EditorService(EditorRepo& repo, EditorialDomain& editorial, MeetingsDomain& meetings, std::string tmp_dir);

  // {"segment_id", "peaks": [[min, max], …]} as stored (at ingest). A segment without peaks gets
  // them computed in the background and is refused meanwhile with 409 "Waveform is being
  // computed", or once with why the computation failed.
  json waveform(const std::string& segment_id);
  // Starts recomputing in the background: {"segment_id", "status": "computing"}. The stored
  // peaks are served until the new ones replace them.
  json regenerate_waveform(const std::string& segment_id);

  static json default_hotkeys();
  json hotkeys(const std::optional<std::string>& editor_name);
  json update_hotkeys(const std::optional<std::string>& editor_name, const json& body);

  json index_points(const std::optional<std::string>& document_id, const std::optional<std::string>& category);
  json create_index_point(const json& body);
  json update_index_point(const std::string& id, const json& body);
  void delete_index_point(const std::string& id);
  json bulk_index_points(const std::optional<std::string>& document_id, const std::optional<std::string>& meeting_id);

  json annotations(const std::optional<std::string>& document_id, const std::optional<std::string>& type,
                   const std::optional<std::string>& resolved);
  json create_annotation(const json& body);
  json resolve_annotation(const std::string& id);
  void delete_annotation(const std::string& id);

  EditorRepo& repo() { return repo_; }
  // Waits for the waveform under way.
  void stop();

 private:
  std::string document_or_404(const std::optional<std::string>& id);
  std::string document_of(const json& body);  // the body's document_id, checked
  double playback_time(const json& body, const std::string& document_id);
  std::string recording_of(const std::string& segment_id);
  void store_waveform(const std::string& segment_id);

  EditorRepo& repo_;
  EditorialDomain& editorial_;
  MeetingsDomain& meetings_;
  std::string tmp_dir_;
  editor::WaveformWorker waveforms_;
};

}  // namespace qv
