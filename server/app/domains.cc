#include "app/domains.hh"

namespace qv {

// Each domain's routes.cc defines register_<domain>(Router&, Services&). Adding a domain is
// one line in this list.
#define QV_DOMAINS(X) \
  X(health)           \
  X(jobs)             \
  X(meetings)         \
  X(minutes)          \
  X(models)           \
  X(speakers)         \
  X(editorial)        \
  X(editor)           \
  X(search)           \
  X(watch)            \
  X(archive)

#define QV_DECLARE(name) void register_##name(Router&, Services&);
QV_DOMAINS(QV_DECLARE)

void register_domains(Router& router, Services& services) {
#define QV_REGISTER(name) register_##name(router, services);
  QV_DOMAINS(QV_REGISTER)
}

}  // namespace qv
