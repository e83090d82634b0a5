/*
 * Takes an upload in two stages that share one Upload object. begin_upload judges the request by
 * its headers and the free disk space, then installs the Upload as the body's sink. Each chunk
 * passes through write into the multipart parser, which calls back into the same object to collect
 * fields in memory and write the file part to disk. The first failure is remembered and
 * finish_upload throws it once the body is in. Otherwise finish_upload checks the fields and hands
 * the temporary file to JobsService::create.
 */
#include "jobs/upload.hh"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/api_error.hh"
#include "core/fields.hh"
#include "core/files.hh"
#include "core/ids.hh"
#include "http/multipart.hh"
#include "jobs/jobs_service.hh"

namespace qv {
namespace {

// Applies to each text field, since those are held in memory; the file part is bounded only by the
// upload limit.
constexpr size_t kMaxFieldBytes = 64 * 1024;
// The default list and the error text in finish_upload repeat these names, so a new format has to
// be added in all three places.
const std::vector<std::string> kFormats = {"json", "txt", "srt", "docx"};

// Direction controls in a name make "evil\u202egnp.wav" read as "evilvaw.png" wherever it is shown
// or saved; the file and output names built from it are kept free of them.
std::string strip_bidi_controls(const std::string& utf8) {
  std::string out;
  // Stepping by character needs valid UTF-8, so callers pass text through g_utf8_make_valid first.
  for (const char* p = utf8.c_str(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    bool control =
        c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (!control) out.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
  }
  return out;
}

std::string too_large(uint64_t limit) { return "Upload too large: the limit is " + std::to_string(limit) + " bytes"; }

// One upload in flight: the multipart body is parsed as it arrives and the file part goes
// straight to a file under the data directory's tmp folder.
struct Upload : MultipartSink, BodySink {
  std::string tmp_dir;
  IncomingBody request;
  // Counts the whole body, with part headers and text fields, not just the file.
  uint64_t limit;
  uint64_t received = 0;
  std::unique_ptr<MultipartParser> parser;
  int status = 0;  // first failure, answered once the body is in
  std::string error;

  // Empty until a file part begins; the destructor takes that to mean there is nothing to delete.
  std::string tmp_path;
  int fd = -1;
  bool have_file = false;
  int64_t file_size = 0;
  std::string filename;
  bool in_file = false;
  std::string cur_name;
  std::string cur_value;
  // The first value of a repeated field is kept.
  std::map<std::string, std::string> fields;
  // Set once the job exists and the file has moved to its folder.
  bool committed = false;

  Upload(std::string dir, IncomingBody req, uint64_t lim) : tmp_dir(std::move(dir)), request(req), limit(lim) {}
  // Covers every way an upload can end early: the descriptor is closed and the partial file
  // deleted unless a job has taken it over.
  ~Upload() override {
    if (fd >= 0) close(fd);
    if (!committed && !tmp_path.empty()) unlink(tmp_path.c_str());
  }

  void write(std::string_view bytes) override {
    if (status) return;  // already failed: the rest of the body is read and dropped
    received += bytes.size();
    // Checked before the chunk is parsed, so no byte of the chunk that crosses the limit is
    // stored. With a limit of 100, chunks of 60 and 40 pass and one more byte fails.
    if (received > limit) {
      set_error(413, too_large(limit));
      // Answered now rather than after the rest of the body.
      request.refuse_now(413, too_large(limit));
      return;
    }
    // A callback that refused its part has already set a status with the real reason; only a
    // failure without one is blamed on the syntax.
    if (!parser->feed(bytes.data(), bytes.size()) && !status)
      set_error(400, "Malformed multipart body: " + parser->error());
  }

  void store_failed(int err) {
    // A full disk and an exhausted quota are the client's to know as 507; other errors are a plain
    // 500.
    if (err == ENOSPC || err == EDQUOT)
      set_error(507, kNoSpace);
    else
      set_error(500, std::string("Cannot store the upload: ") + std::strerror(err));
  }

  void set_error(int st, std::string why) {
    // The first failure is the cause, and later ones tend to follow from it, so they must not
    // replace it.
    if (status) return;
    status = st;
    error = std::move(why);
  }

  bool on_part_begin(const PartHeaders& h) override {
    // A part named file but sent without a filename is treated as an ordinary text field, so the
    // upload then counts as having no file.
    in_file = h.name == "file" && h.filename.has_value();
    cur_name = h.name;
    cur_value.clear();
    if (!in_file) return true;
    if (have_file) {
      set_error(400, "Only one file part is allowed");
      return false;
    }
    have_file = true;
    // Some browsers send the whole client-side path; only its last element is the name.
    std::string name = *h.filename;
    size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    // A name that is empty or ends in a separator, such as "talks/", leaves nothing after the cut.
    filename = name.empty() ? "upload" : name;
    tmp_path = tmp_dir + "/" + new_id() + ".part";
    // The name comes from new_id, not from the client, and O_EXCL fails rather than write into a
    // file that already exists. Mode 0600 keeps other users out.
    fd = open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      store_failed(errno);
      return false;
    }
    return true;
  }

  bool on_part_data(const char* data, size_t len) override {
    if (!in_file) {
      // Tested before appending, so cur_value stays within 65536 bytes: 65000 held plus 536 fits,
      // plus 537 does not.
      if (cur_value.size() + len > kMaxFieldBytes) {
        set_error(400, "Form field '" + cur_name + "' is too long");
        return false;
      }
      cur_value.append(data, len);
      return true;
    }
    while (len > 0) {
      // The leading :: is needed because write alone would name the member above. The call may
      // take fewer bytes than asked, so the loop moves on by what was written.
      ssize_t n = ::write(fd, data, len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A return of 0 sets no errno, so EIO stands in for it.
        store_failed(n < 0 ? errno : EIO);
        return false;
      }
      data += n;
      len -= static_cast<size_t>(n);
      file_size += n;
    }
    return true;
  }

  bool on_part_end() override {
    if (in_file) {
      // On the disk before the job that holds it is acknowledged.
      int err = fdatasync(fd) != 0 ? errno : 0;
      if (close(fd) != 0 && !err) err = errno;
      // Cleared even when close failed, or the destructor would close the number again, which may
      // by then belong to another file.
      fd = -1;
      if (err) {
        store_failed(err);
        return false;
      }
    } else if (!fields.count(cur_name)) {
      fields[cur_name] = cur_value;
    }
    in_file = false;
    return true;
  }
};

}  // namespace

// Nothing is created until every check has passed. A throw leaves committed false, so the
// temporary file is deleted along with the Upload.
void finish_upload(JobsService& jobs, Request& req, Response& res) {
  auto* up = req.streamed<Upload>();
  if (!up) throw ApiError(400, "Expected a multipart/form-data body");
  if (up->status) throw ApiError(up->status, up->error);
  if (!up->parser->finish()) throw ApiError(400, "Malformed multipart body: " + up->parser->error());
  if (!up->have_file) throw ApiError(400, "Missing file part");
  auto& f = up->fields;
  // Stored texts are valid UTF-8 whatever the client sent.
  for (auto& [k, v] : f) {
    // Returns a newly allocated string, copied into v and then freed with g_free.
    char* valid = g_utf8_make_valid(v.c_str(), static_cast<gssize>(v.size()));
    v = valid;
    g_free(valid);
  }
  {
    char* valid = g_utf8_make_valid(up->filename.c_str(), static_cast<gssize>(up->filename.size()));
    up->filename = strip_bidi_controls(valid);
    g_free(valid);
  }
  // A field that is absent and one sent empty both count as not given, so the defaults below apply
  // to either.
  auto text = [&](const char* k, TextKind kind = kKeywordText) -> std::optional<std::string> {
    auto it = f.find(k);
    if (it == f.end() || it->second.empty()) return std::nullopt;
    return checked_text(it->second, k, kind);
  };

  std::string model = text("model", kNameText).value_or("");
  std::optional<std::string> language = text("language", TextKind{64});

  std::optional<int64_t> num_speakers;
  if (auto v = text("num_speakers")) {
    char* end = nullptr;
    // strtoll reports overflow only through errno, which it does not reset on success. The checks
    // after it refuse "" and "abc" (no digits read), "3x" (text left over) and 101 (out of range).
    errno = 0;
    long long n = std::strtoll(v->c_str(), &end, 10);
    if (errno || end == v->c_str() || *end || n < 0 || n > 100)
      throw ApiError(400, "num_speakers must be a whole number from 0 to 100");
    if (n > 0) num_speakers = n;  // 0: let the server estimate
  }

  bool diarize = true;
  if (auto v = text("diarize")) {
    if (*v == "true" || *v == "1")
      diarize = true;
    else if (*v == "false" || *v == "0")
      diarize = false;
    else
      throw ApiError(400, "diarize must be true or false");
  }

  std::vector<std::string> formats = {"json", "txt", "srt", "docx"};
  // Read without the text helper, so an empty value is not taken as absent: it fails to parse and
  // gives a 400.
  if (f.count("output_formats")) {
    json parsed;
    try {
      parsed = json::parse(f["output_formats"]);
    } catch (const std::exception&) {
      throw ApiError(400, "output_formats must be a JSON list of format names");
    }
    if (!parsed.is_array()) throw ApiError(400, "output_formats must be a JSON list of format names");
    formats.clear();
    for (const auto& v : parsed) {
      if (!v.is_string()) throw ApiError(400, "output_formats must be a JSON list of format names");
      std::string fmt = v.get<std::string>();
      if (std::find(kFormats.begin(), kFormats.end(), fmt) == kFormats.end())
        throw ApiError(400, "Unknown output format: " + fmt + " (known: json, txt, srt, docx)");
      // Repeats are dropped and the order kept: txt, srt, txt becomes txt, srt.
      if (std::find(formats.begin(), formats.end(), fmt) == formats.end()) formats.push_back(fmt);
    }
  }

  std::optional<std::string> name_template = text("output_name_template", TextKind{255});
  if (name_template) name_template = strip_bidi_controls(*name_template);

  // The final true makes create refuse a model or language the server lacks, instead of falling
  // back to another model.
  JobRow job = jobs.create(NewJob{up->tmp_path, up->filename, up->file_size, model, language, num_speakers, diarize,
                                  formats, name_template, true});
  // Only after create has returned: if it throws before moving the file, the destructor still has
  // to delete it.
  up->committed = true;
  res.send_json(job_to_json(job));
}

void begin_upload(const std::string& tmp_dir, uint64_t max_bytes, IncomingBody& body) {
  std::optional<std::string> boundary = body.content_type_param("multipart/form-data", "boundary");
  if (!boundary || boundary->empty() || boundary->size() > 200)
    return body.refuse(400, "Expected a multipart/form-data body with a boundary");
  uint64_t limit = max_bytes;
  std::optional<uint64_t> declared = body.declared_length();
  // The declared length is added so that the minimum stays free after the upload. A body of
  // undeclared length counts as 0 here and is held to the limit by write.
  if (free_bytes(tmp_dir) < kMinFreeBytes + declared.value_or(0)) return body.refuse(507, kNoSpace);
  // Declared larger than the limit: refused before gigabytes are read only to be dropped.
  if (declared && *declared > limit) return body.refuse_now(413, too_large(limit));
  // The parser keeps calling into this object, which stays at the same heap address when the
  // pointer is moved into the body below.
  auto up = std::make_unique<Upload>(tmp_dir, body, limit);
  up->parser = std::make_unique<MultipartParser>(*boundary, *up);
  body.stream_to(std::move(up));
}

}  // namespace qv
