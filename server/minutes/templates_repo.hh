// The minutes templates users keep, as rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hh"

namespace qv::minutes {

struct Template {
  int64_t id = 0;
  std::string name;
  std::string template_type;
  std::string created_at;
};

class TemplatesRepo {
 public:
  explicit TemplatesRepo(Database& db) : db_(db) {}

  std::vector<Template> list();  // in the order they were made
  std::optional<Template> get(int64_t id);
  void insert(Template& t);  // fills id

 private:
  Database& db_;
};

}  // namespace qv::minutes
