/*
 * Reads and stores templates as database rows. Both reads use one column map, which writes the
 * select list and also fills the struct, so the column order cannot differ between the two.
 */
#include "minutes/templates_repo.hh"

#include "db/query.hh"

namespace qv::minutes {
namespace {

const Columns<Template> kTemplate{
    {"id", &Template::id},
    {"name", &Template::name},
    {"template_type", &Template::template_type},
    {"created_at", &Template::created_at},
};

}  // namespace

std::vector<Template> TemplatesRepo::list() {
  return all_rows(db_, kTemplate.select("FROM minutes_templates ORDER BY id"), kTemplate);
}

std::optional<Template> TemplatesRepo::get(int64_t id) {
  return first_row(db_, kTemplate.select("FROM minutes_templates WHERE id = ?"), kTemplate, id);
}

// An id already in t is not sent; the new row's id replaces it.
void TemplatesRepo::insert(Template& t) {
  t.id = insert_row(db_, "INSERT INTO minutes_templates (name, template_type, created_at) VALUES (?, ?, ?)", t.name,
                    t.template_type, t.created_at);
}

}  // namespace qv::minutes
