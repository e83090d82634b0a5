// Restoring a backup into an empty data folder: every entry is checked against the checksum list
// as it is written, the database against SQLite's own check, and paths the database keeps under
// the folder the backup was taken from are moved to the new one.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "backup/archive.hh"
#include "backup/backup.hh"
#include "core/json.hh"
#include "pipeline/whole_file.hh"

namespace qv::backup {
namespace {

namespace fs = std::filesystem;

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;

// Sizes the buffer from the entry's recorded length and takes a short read as a failure. The entry
// is held in memory whole, so this serves the manifest and the checksum list, while extract()
// streams the files.
std::string read_entry(zip_t* za, const char* name) {
  zip_stat_t st;
  zip_file_t* f = zip_stat(za, name, 0, &st) == 0 ? zip_fopen(za, name, 0) : nullptr;
  if (!f) throw std::runtime_error(std::string("the backup has no ") + name + ": not a backup of this server");
  std::string text(st.size, '\0');
  zip_int64_t n = zip_fread(f, text.data(), st.size);
  zip_fclose(f);
  if (n != zip_int64_t(st.size)) throw std::runtime_error(std::string("cannot read ") + name + " in the backup");
  return text;
}

// Entry name → checksum.
std::map<std::string, std::string> parse_sums(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A line is 64 characters of checksum, two spaces and a name of at least one character, so 67
    // is the shortest. The length test comes first because compare() throws when 64 lies past the
    // end of the line.
    if (line.size() < 67 || line.compare(64, 2, "  ") != 0)
      throw std::runtime_error("the checksum list of the backup is damaged");
    out[line.substr(66)] = line.substr(0, 64);
  }
  return out;
}

// Relative, and every part of it a name (no "", "." or ".."): an entry cannot leave its folder.
bool is_safe_name(const std::string& name) {
  // Splits the name at slashes and tests each part: "a//b" fails on its empty part and "a/../b" on
  // "..".
  if (name.empty() || name.front() == '/') return false;
  std::istringstream in(name);
  std::string part;
  while (std::getline(in, part, '/'))
    if (part.empty() || part == "." || part == "..") return false;
  // getline gives no empty part after a final slash, so "a/b/" gets through the loop and is
  // refused here.
  return name.back() != '/';
}

// Writes entry i to out (whole or not at all), failing unless its bytes have the checksum.
void extract(zip_t* za, zip_uint64_t i, const std::string& name, const fs::path& out, const std::string& expected) {
  fs::create_directories(out.parent_path());
  // The callback fills the path it is handed, not out itself. It reports a bad entry by throwing,
  // so the checksum has to be compared inside it, before write_whole can take the file as
  // complete.
  pipeline::write_whole(out.string(), [&](const std::string& part) {
    zip_file_t* f = zip_fopen_index(za, i, 0);
    if (!f) throw std::runtime_error("cannot read " + name + " in the backup");
    // O_EXCL makes the open fail when something already has this name, so no existing file is
    // written into.
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      zip_fclose(f);
      throw std::system_error(errno, std::generic_category(), "Could not create " + out.string());
    }
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free);
    std::vector<char> buf(1 << 20);
    // Declared outside the loop because its last value is needed afterwards: 0 means the entry
    // ended, a negative number that reading failed.
    zip_int64_t n;
    try {
      while ((n = zip_fread(f, buf.data(), buf.size())) > 0) {
        // The checksum is taken from the same buffer that is written, so the entry is read only
        // once.
        g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(buf.data()), n);
        pipeline::write_all(fd, {buf.data(), size_t(n)}, out.string());
      }
    } catch (...) {
      ::close(fd);
      // Both handles are plain ones with no owner to release them, so this path and the normal one
      // each close them.
      zip_fclose(f);
      throw;
    }
    ::close(fd);
    zip_fclose(f);
    // Tested before the checksum, so that an entry which cannot be read is reported as damaged and
    // not as a mismatch.
    if (n < 0) throw std::runtime_error("cannot read " + name + " in the backup: it is damaged");
    // GLib gives the digest as lower-case hex and the comparison is exact, so the list has to hold
    // lower-case digits too.
    if (expected != g_checksum_get_string(sum.get()))
      throw std::runtime_error(name + " in the backup does not match its checksum");
  });
}

// Paths the database keeps under the folder the backup was taken from, moved under the new one.
void move_paths(const Connection& db, const std::string& from, const std::string& to) {
  if (from == to) return;
  // Compares a prefix with substr instead of LIKE, so "%" or "_" in a folder name has no special
  // meaning. The added slash keeps "/srv/data2/a" from matching "/srv/data". With from "/srv/data"
  // (9 characters) and to "/new", the first 10 characters of "/srv/data/a.mp4" match, and the text
  // from character 10 on, "/a.mp4", is put after "/new".
  const char* update =
      "UPDATE {t} SET {c} = ?2 || substr({c}, length(?1) + 1) WHERE substr({c}, 1, length(?1) + 1) = ?1 || '/'";
  const std::pair<const char*, const char*> columns[] = {{"editorial_segments", "source_path"},
                                                         {"editorial_segments", "video_path"},
                                                         {"editorial_documents", "folder"},
                                                         {"watch_files", "path"}};
  for (const auto& [table, column] : columns) {
    std::string sql = update;
    // SQL parameters can stand for values but not for table or column names, so these are put into
    // the text. They come from the fixed list above, and the loop ends because no replacement
    // contains its own placeholder.
    for (auto [key, value] : {std::pair<std::string, std::string>{"{t}", table}, {"{c}", column}})
      for (size_t at; (at = sql.find(key)) != std::string::npos;) sql.replace(at, key.size(), value);
    db.run(sql, {from, to}, table);
  }
  for (const auto& text : db.texts("SELECT config FROM watch_config WHERE id = 1", "watch_config")) {
    // With exceptions turned off, malformed text gives a discarded value, which is no object, so
    // that row is left as it is.
    json config = json::parse(text, nullptr, false);
    if (!config.is_object()) continue;
    for (const char* member : {"infolder", "outfolder", "video_dir"})
      if (auto it = config.find(member); it != config.end() && it->is_string()) {
        std::string p = it->get<std::string>();
        // What is left after cutting from keeps its leading slash, so to is put in front without
        // one.
        if (is_within(p, from)) *it = to + p.substr(from.size());
      }
    db.run("UPDATE watch_config SET config = ?1 WHERE id = 1", {config.dump()}, "watch_config");
  }
}

// Empties (or removes, when it made it) the data folder of a restore that failed.
struct Undo {
  fs::path dir;
  bool made;
  bool done = false;
  ~Undo() {
    if (done) return;
    // Removal errors are collected here and dropped, since the failure worth reporting is the one
    // that ended the restore.
    std::error_code ec;
    if (made) {
      fs::remove_all(dir, ec);
      return;
    }
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
  }
};

}  // namespace

// Works in stages, each relying on the one before: the manifest and checksum list are read before
// the target is touched, then the entries are unpacked, then the database is checked and its paths
// moved. Recordings outside the target come last, so a failure in an earlier stage leaves nothing
// written outside it.
Summary restore(const std::string& file, const std::string& data_dir) {
  std::error_code ec;
  // weakly_canonical also takes a path whose last parts do not exist yet. The result has to be
  // absolute because move_paths() stores it in the database.
  const fs::path target = fs::weakly_canonical(fs::absolute(data_dir));
  bool exists = fs::exists(target, ec);
  // Undo depends on this test: it deletes whatever the folder holds, which is right only if the
  // folder was empty at the start.
  if (exists && (!fs::is_directory(target, ec) || !fs::is_empty(target, ec)))
    throw std::runtime_error(target.string() + " is not empty: restore into an empty or new data folder");
  int err = 0;
  // The archive is only read, so it is released with zip_discard, which closes it without writing
  // changes.
  Archive za(zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err), zip_discard);
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    // Copied into a string because zip_error_fini releases the text it points to.
    std::string why = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw std::runtime_error("cannot open the backup " + file + ": " + why);
  }
  json manifest = json::parse(read_entry(za.get(), kManifest), nullptr, false);
  // The object test has to come first, as value() throws on other types. A missing data_dir is
  // inserted as null by operator[] and then refused by is_string().
  if (!manifest.is_object() || manifest.value("format", 0) != kFormat || !manifest["data_dir"].is_string())
    throw std::runtime_error("the backup's manifest is not one this server reads");
  const std::string from = manifest["data_dir"].get<std::string>();
  auto sums = parse_sums(read_entry(za.get(), kChecksums));

  fs::create_directories(target);
  // Set up before the first entry is written, so that any later throw clears the target. It uses
  // exists as it was before create_directories made the folder.
  Undo undo{target, !exists};
  Summary sum;
  std::set<std::string> seen;
  // Archive index and name of each entry that waits until the database can tell whether its place
  // is wanted.
  std::vector<std::pair<zip_uint64_t, std::string>> outside;
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(za.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    // An entry without a readable name becomes the empty name, which is_safe_name refuses.
    std::string name = raw ? raw : "";
    // Skipped before seen is filled, so a checksum list that names either of these two fails the
    // missing-entry test below.
    if (name == kChecksums || name == kManifest) continue;
    auto expected = sums.find(name);
    if (!is_safe_name(name) || expected == sums.end())
      throw std::runtime_error("the backup holds " + name + ", which its checksum list does not name");
    seen.insert(name);
    if (name.rfind(kOutsidePrefix, 0) == 0) {
      outside.emplace_back(zip_uint64_t(i), name);
      continue;
    }
    fs::path out;
    if (name == kDatabase)
      out = target / kDatabase;
    else if (name.rfind(kDataPrefix, 0) == 0)
      out = target / name.substr(std::string(kDataPrefix).size());
    else
      throw std::runtime_error("the backup holds " + name + ", which is neither the database nor a file of it");
    extract(za.get(), zip_uint64_t(i), name, out, expected->second);
    ++sum.files;
    sum.bytes += fs::file_size(out);
  }
  // The loop above refuses entries the list does not name; this refuses listed names that had no
  // entry, so the two sets have to be equal.
  for (const auto& [name, _] : sums)
    if (!seen.count(name)) throw std::runtime_error(name + " is missing from the backup");
  if (!seen.count(kDatabase)) throw std::runtime_error("the backup holds no database");

  std::set<std::string> named;
  {
    // The inner scope ends the connection before the outside recordings are placed and the folder
    // is synced.
    Connection db((target / kDatabase).string());
    auto check = db.texts("PRAGMA integrity_check", "");
    if (!db.has_table("jobs") && !db.has_table("meta"))
      throw std::runtime_error("the backup's database is not this server's");
    // SQLite answers a sound database with the single row "ok" and otherwise lists the problems,
    // the first of which is shown. The table test stands before it so that a foreign database gets
    // its own message.
    if (check.size() != 1 || check[0] != "ok")
      throw std::runtime_error("the backup's database fails SQLite's integrity check: " +
                               (check.empty() ? std::string("no answer") : check[0]));
    move_paths(db, from, target.string());
    // Read after move_paths(), so the names are the ones the restored server will use. They are
    // normalized because the lookup below compares plain text.
    for (auto& p : named_paths(db, target.string())) named.insert(fs::path(p).lexically_normal().string());
  }
  // Recordings outside the data folder: only where the database names them, and never over a file.
  for (const auto& [i, name] : outside) {
    // With the prefix cut off, "mnt/a.mp4" becomes "/mnt/a.mp4". is_safe_name has already ruled
    // out empty, "." and ".." parts, so this path is in normal form like those in named.
    fs::path place = "/" + name.substr(std::string(kOutsidePrefix).size());
    if (!named.count(place.string())) {
      std::fprintf(stderr, "quorvane-server: restore: %s is named by no record; left out\n", place.c_str());
      ++sum.skipped;
    } else if (fs::exists(place, ec)) {
      // A file that is there with the same contents is left alone and counted neither as restored
      // nor as skipped.
      if (sha256_of_file(place) != sums[name]) {
        std::fprintf(stderr, "quorvane-server: restore: %s is there with other contents; kept as it is\n",
                     place.c_str());
        ++sum.skipped;
      }
    } else {
      extract(za.get(), i, name, place, sums[name]);
      ++sum.files;
      sum.bytes += fs::file_size(place);
    }
  }
  pipeline::sync_path(target.string());
  // Set only once nothing that can throw is left, because from here on the target is kept.
  undo.done = true;
  return sum;
}

}  // namespace qv::backup
