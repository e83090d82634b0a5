// The demo (--demo): made on a thread of its own, so the server answers while it is made.
#include "app/app.hh"
#include "app/demo/build.hh"

namespace qv {

void App::seed_demo() {
  background_.run([this] {
    demo::build({opts_, db_, jobs_, speakers_, watch_, editorial_, meetings_, editor_, background_.stopping()});
  });
}

}  // namespace qv
