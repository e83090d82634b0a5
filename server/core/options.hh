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
  std::vector<std::string> allow_origins;
  bool demo = false;
  uint64_t max_upload_bytes = 5ull << 30;
  int workers = 2;
};

}  // namespace qv
