// quorvane-server: options → app → main loop.
#include <gio/gio.h>
#include <glib-unix.h>
#include <glib.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/app.hh"
#include "app/demo/folder.hh"
#include "backup/backup.hh"
#include "core/files.hh"

namespace {

// The defaults quoted here are plain text and do not follow ServerOptions; change both together.
const char* kUsage =
    "Usage: quorvane-server [options]\n"
    "\n"
    "Reference transcription server: HTTP and WebSocket API under /api/.\n"
    "\n"
    "Options:\n"
    "  --listen HOST:PORT       address to listen on (default 127.0.0.1:8765; port 0 picks a free one)\n"
    "  --data DIR               data directory: database, uploads, outputs, models\n"
    "                           (default $XDG_DATA_HOME/quorvane-server)\n"
    "  --watch-root DIR         the watch folder and the folders it writes to must lie inside DIR\n"
    "                           (default: the home folder of the user the server runs as)\n"
    "  --allow-origin ORIGIN    also allow this browser origin (repeatable); the desktop client\n"
    "                           and loopback pages are always allowed\n"
    "  --allow-host NAME        also answer requests made to this host name (repeatable); IP\n"
    "                           addresses, localhost and the hosts of --allow-origin always are\n"
    "  --demo                   make a demo (a council's meetings, their recordings and\n"
    "                           transcripts, sample jobs) in an empty or new data directory,\n"
    "                           once; a demo cut off is made again at the next start\n"
    "  --max-upload-bytes N     largest accepted upload (default 5 GiB)\n"
    "  --workers N              jobs transcribed at the same time (default 4)\n"
    "  --backup FILE            write a backup of the data directory to FILE (a ZIP file with a\n"
    "                           checksum list) and exit; safe while the server runs\n"
    "  --restore FILE           restore the backup FILE into the data directory, which must be\n"
    "                           empty or new, and exit\n"
    "  --help                   show this text\n";

// Exit status 2 means a wrong command line, while 1 means a backup, a restore or the start-up
// failed. As it does not return, callers need no way out after it.
[[noreturn]] void usage_error(const std::string& why) {
  std::fprintf(stderr, "quorvane-server: %s\nTry 'quorvane-server --help'.\n", why.c_str());
  std::exit(2);
}

// Digits only, so signs and spaces are refused. At most 19 of them, because the largest such
// number, 19 nines, is below 2^64 and stoull cannot overflow. out is left as it was on failure.
bool parse_u64(const std::string& s, uint64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  out = std::stoull(s);
  return true;
}

void parse_listen(const std::string& v, qv::ServerOptions& o) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8080"
  // splits into "[::1]" and 8080.
  size_t colon = v.rfind(':');
  if (colon == std::string::npos || colon == 0) usage_error("--listen needs HOST:PORT, got '" + v + "'");
  std::string host = v.substr(0, colon);
  uint64_t port = 0;
  if (!parse_u64(v.substr(colon + 1), port) || port > 65535) usage_error("bad port in --listen '" + v + "'");
  if (host.front() == '[') {
    if (host.back() != ']') usage_error("bad host in --listen '" + v + "'");
    // The brackets belong to the HOST:PORT notation only; is_loopback_host parses the bare
    // address.
    host = host.substr(1, host.size() - 2);
  }
  o.host = host;
  o.port = static_cast<int>(port);
}

// Loopback only: 127.0.0.0/8, ::1 and localhost.
bool is_loopback_host(const std::string& host) {
  if (host == "localhost") return true;
  // Parses numeric addresses and gives null for a name, without any lookup. A host name other than
  // localhost therefore counts as not loopback and brings up the warning in main.
  GInetAddress* a = g_inet_address_new_from_string(host.c_str());
  bool loop = a && g_inet_address_get_is_loopback(a);
  if (a) g_object_unref(a);
  return loop;
}

// Every connection is a descriptor; the soft limit is often far below what the system allows.
void raise_descriptor_limit() {
  struct rlimit r {};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    // A process may raise its soft limit up to the hard one without privileges. If that fails, the
    // server simply runs with the limit it had.
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

// GLib takes XDG_DATA_HOME when it is set and otherwise the usual .local/share in the home folder.
std::string default_data_dir() { return std::string(g_get_user_data_dir()) + "/quorvane-server"; }

// The home folder the account database gives the user this runs as (a system service's user
// has its own, often under /var/lib); $HOME only where the account has none.
std::string home_of_user() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no size, and 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? size_t(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // getpwuid_r returns 0 for an unknown user as well and tells it by a null found, so both are
  // tested. pw_dir points into buf; returning it as a std::string copies it before buf is gone.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  const char* home = std::getenv("HOME");
  // A relative HOME is ignored like an unset one, and the result is then empty.
  return home && home[0] == '/' ? home : "";
}

// The return value becomes the exit status of the process, so exceptions end here, as a message on
// stderr.
int backup(const std::string& data_dir, const std::string& file) {
  try {
    auto s = qv::backup::make(data_dir, file);
    std::printf("Backed up %s to %s: %zu files, %llu bytes, with their SHA-256 in SHA256SUMS\n", data_dir.c_str(),
                file.c_str(), s.files, static_cast<unsigned long long>(s.bytes));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane-server: backup failed: %s\n", e.what());
    return 1;
  }
}

// The archive comes first and the directory second, the reverse of backup. Both are strings, so
// the compiler will not notice a swap.
int restore(const std::string& file, const std::string& data_dir) {
  try {
    auto s = qv::backup::restore(file, data_dir);
    std::printf("Restored %s into %s: %zu files, %llu bytes, every one matching its checksum\n", file.c_str(),
                data_dir.c_str(), s.files, static_cast<unsigned long long>(s.bytes));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane-server: restore failed: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  qv::ServerOptions opts;
  std::string archive;
  bool restoring = false;
  // Options are handled from left to right: a repeated --data or --workers replaces the earlier
  // value, while --allow-origin and --allow-host add to their lists.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    bool has_inline = false;
    // Split at the first equals sign, so the value may contain more: "--data=/srv/a=b" gives
    // --data and "/srv/a=b".
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      has_inline = true;
    }
    // Moves i past a value given as a separate argument, so a branch must call it exactly once.
    // The next argument is taken as it is, even when it begins with dashes.
    auto need = [&]() -> std::string {
      if (has_inline) return value;
      if (i + 1 >= argc) usage_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--listen") {
      parse_listen(need(), opts);
    } else if (a == "--data") {
      opts.data_dir = need();
      if (opts.data_dir.empty()) usage_error("--data needs a directory");
    } else if (a == "--watch-root") {
      opts.watch_root = need();
      if (opts.watch_root.empty() || opts.watch_root[0] != '/') usage_error("--watch-root needs an absolute folder");
    } else if (a == "--allow-origin") {
      std::string o = need();
      if (o.empty() || o.find("://") == std::string::npos)
        usage_error("--allow-origin needs an origin such as https://example.org");
      opts.allow_origins.push_back(o);
    } else if (a == "--allow-host") {
      std::string h = need();
      if (h.empty() || h.find_first_of("/ ") != std::string::npos)
        usage_error("--allow-host needs a host name such as transcripts.example.org");
      opts.allow_hosts.push_back(h);
    } else if (a == "--demo") {
      // need is not called for this option, so without the check "--demo=no" would switch the demo
      // on.
      if (has_inline) usage_error("--demo takes no value");
      opts.demo = true;
    } else if (a == "--max-upload-bytes") {
      uint64_t n = 0;
      if (!parse_u64(need(), n) || n == 0) usage_error("--max-upload-bytes needs a positive number");
      opts.max_upload_bytes = n;
    } else if (a == "--workers") {
      uint64_t n = 0;
      // The upper bound also makes the cast to int lossless.
      if (!parse_u64(need(), n) || n == 0 || n > 64) usage_error("--workers needs a number from 1 to 64");
      opts.workers = static_cast<int>(n);
    } else if (a == "--backup" || a == "--restore") {
      // A non-empty archive doubles as the mark that one of the two was chosen, which is why an
      // empty file name is refused below.
      if (!archive.empty()) usage_error("--backup and --restore take one file, once");
      archive = need();
      if (archive.empty()) usage_error(a + " needs a file");
      restoring = a == "--restore";
    } else {
      usage_error("unknown option '" + a + "'");
    }
  }
  // Filled in after the loop, so that the environment and the account are consulted only for what
  // the command line left open.
  if (opts.data_dir.empty()) opts.data_dir = default_data_dir();
  if (opts.watch_root.empty()) opts.watch_root = home_of_user();
  // Leaves before any App is made, so a backup or restore never opens a port.
  if (!archive.empty()) return restoring ? restore(archive, opts.data_dir) : backup(opts.data_dir, archive);

  raise_descriptor_limit();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // GLib calls this from the main loop and not inside the signal handler, so g_main_loop_quit may
  // be used. A signal that comes during start-up takes effect once the loop runs.
  auto quit = [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, quit, loop);
  g_unix_signal_add(SIGTERM, quit, loop);

  // Declared outside the try block because the App has to live until the loop has ended.
  std::unique_ptr<qv::App> app;
  bool make_demo = false;
  try {
    // Before the database is made: a folder the demo begins in is marked first.
    make_demo = opts.demo && qv::demo::prepare_folder(opts.data_dir);
    app = std::make_unique<qv::App>(opts, qv::make_default_pipeline(opts.data_dir + "/models"));
    app->start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane-server: %s\n", e.what());
    return 1;
  }
  // Only when prepare_folder agreed to a demo, and after start, since it works on the running app.
  if (make_demo) app->seed_demo();
  // Notices first: the last line of the start-up names the address.
  if (!is_loopback_host(opts.host))
    std::printf(
        "quorvane-server: WARNING: listening on %s, beyond this machine. The API has no login: anyone "
        "who can reach this address can list, read, download, upload and delete every job, transcript "
        "and speaker profile. Listen on 127.0.0.1 unless this network is trusted.\n",
        opts.host.c_str());
  // A warning and not an error: begin_upload refuses uploads by the same kMinFreeBytes, and the
  // server must stay up so that jobs can be deleted.
  if (uint64_t free = qv::free_bytes(opts.data_dir); free < qv::kMinFreeBytes)
    std::printf(
        "quorvane-server: the disk of %s is full (%llu bytes free): uploads are refused until space is "
        "freed; jobs can still be listed and deleted.\n",
        opts.data_dir.c_str(), static_cast<unsigned long long>(free));
  // Asked from the app after start because with port 0 the options do not hold the port that was
  // picked.
  std::printf("Listening on %s\n", app->url().c_str());
  std::printf("Data directory: %s\n", opts.data_dir.c_str());
  // Output to a pipe or file is buffered, and a program waiting there for the address would
  // otherwise see nothing while the loop runs.
  std::fflush(stdout);
  g_main_loop_run(loop);
  // The App goes before the main loop it was served by is released.
  app.reset();
  g_main_loop_unref(loop);
  return 0;
}
