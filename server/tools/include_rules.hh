// The server's include rules, checked over the `#include "…"` lines of its sources:
// - layers one way: app/ (the composition) → the domains → http/, db/, ws/ → core/; never
//   upwards, and core/ includes only itself;
// - pipeline/ is a library of its own: it includes nothing else of the server, and only the
//   domains and the composition include it;
// - a domain (any other top-level folder: jobs/, editorial/, meetings/, …) includes another
//   domain only through that domain's face, the header <domain>/<domain>.hh;
// - no two domains include each other, directly or round a longer loop;
// - main.cc, tests/ (at any depth) and tools/ may include anything, and nothing else includes them.
//
// `qv-include-rules server/` names each offending include as `file:line: #include "…": rule` and
// fails. CTest runs it over the server's own tree with one line in tools/CMakeLists.txt:
//   add_test(NAME server.includes COMMAND qv-include-rules ${PROJECT_SOURCE_DIR}/server)
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace qv::includes {

// Path under the server's root ("jobs/routes.cc") → source text.
using Sources = std::map<std::string, std::string>;

struct Include {
  std::string file;    // the including file
  int line = 0;        // 1-based
  std::string text;    // as written between the quotes
  std::string target;  // the file it names, resolved like the compiler's quoted search
};

struct Violation {
  Include include;
  std::string rule;
};

// Every quoted include of every file. An include is looked up beside its file, then in each
// folder above up to the root; one that names no file of the tree is left out (the compiler
// judges those).
std::vector<Include> includes_of(const Sources& sources);

// The includes that break a rule, in file and line order.
std::vector<Violation> check(const Sources& sources);

// The C and C++ sources under root (.cc, .hh, .h, .inc), hidden folders skipped.
Sources read_tree(const std::string& root);

// Checks the tree at root and writes one line per violation to out: 0 when the rules hold, 1
// when some include breaks one, 2 when the tree cannot be read.
int run(const std::string& root, std::ostream& out);

}  // namespace qv::includes
