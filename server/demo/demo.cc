#include "demo/demo.hh"

#include "http/server.hh"

namespace qv {
void seed_demo(Server&) {}
}  // namespace qv
