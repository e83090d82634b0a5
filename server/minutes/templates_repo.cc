#include "minutes/templates_repo.hh"

namespace qv::minutes {
namespace {

Template read(Stmt& st) { return {st.integer(0), st.text(1), st.text(2), st.text(3)}; }

}  // namespace

std::vector<Template> TemplatesRepo::list() {
  auto l = db_.lock();
  Stmt st(db_.raw(), "SELECT id, name, template_type, created_at FROM minutes_templates ORDER BY id");
  std::vector<Template> out;
  while (st.step()) out.push_back(read(st));
  return out;
}

std::optional<Template> TemplatesRepo::get(int64_t id) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "SELECT id, name, template_type, created_at FROM minutes_templates WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return read(st);
}

void TemplatesRepo::insert(Template& t) {
  auto l = db_.lock();
  Stmt st(db_.raw(), "INSERT INTO minutes_templates (name, template_type, created_at) VALUES (?, ?, ?)");
  st.bind(1, t.name).bind(2, t.template_type).bind(3, t.created_at);
  st.run();
  t.id = sqlite3_last_insert_rowid(db_.raw());
}

}  // namespace qv::minutes
