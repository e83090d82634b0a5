// The server's settings, from the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8765;
  std::string data_dir;
  // The watch folders lie inside it (and in the data folder's watch/); empty: only there.
  std::string watch_root;
  std::vector<std::string> allow_origins;
  std::vector<std::string> allow_hosts;  // Host names accepted besides IP literals and localhost
  bool demo = false;
  uint64_t max_upload_bytes = 5ull << 30;
  int workers = 4;  // jobs share one recogniser budget, so more workers add no threads
  // Connection limits (see http/connections.hh).
  int header_timeout_ms = 10'000;
  int idle_timeout_ms = 30'000;
  int stall_timeout_ms = 60'000;
  int max_connections_per_client = 256;
  // Loops accepting and answering connections, each on a socket of its own bound to the same
  // port; 0: a quarter of the cores, from 1 to 4.
  int http_loops = 0;

  // Scratch space under the data directory, emptied at each start (half-received uploads).
  std::string tmp_dir() const { return data_dir + "/tmp"; }
};

}  // namespace qv
