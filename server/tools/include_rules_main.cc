// qv-include-rules ROOT: checks the include rules of the server's sources under ROOT.
#include <iostream>

#include "tools/include_rules.hh"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qv-include-rules SERVER_SOURCE_DIR\n";
    return 2;
  }
  return qv::includes::run(argv[1], std::cout);
}
