/*
 * Checks the quoted includes of a source tree against the server's layering. run() loads the tree
 * into a map from relative path to text, and the later steps work on that map alone. check()
 * resolves the includes, sorts both ends of each into a kind of place and judges them one at a
 * time. It also collects the edges between domains in a graph, because loops show only once all
 * the edges are known, and goes through the includes a second time to report those on a loop.
 * run() prints the sorted findings and turns them into an exit code.
 */
#include "tools/include_rules.hh"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

namespace qv::includes {
namespace {

namespace fs = std::filesystem;

enum class Kind { Free, Core, Lower, Pipeline, Domain, Composition };

struct Place {
  Kind kind;
  std::string folder;  // the top-level folder; empty for a file at the root
};

// Test folders are recognised before the layers, so "jobs/tests/x.cc" is Free although its top
// folder is jobs. A top folder that isn't listed counts as a domain, so a new domain needs no
// change here, while a new lower layer does.
Place place_of(const std::string& path) {
  size_t slash = path.find('/');
  if (slash == std::string::npos) return {Kind::Free, ""};
  std::string top = path.substr(0, slash);
  if (top == "tests" || top == "tools" || path.find("/tests/") != std::string::npos) return {Kind::Free, top};
  if (top == "app") return {Kind::Composition, top};
  if (top == "core") return {Kind::Core, top};
  if (top == "http" || top == "db" || top == "ws") return {Kind::Lower, top};
  if (top == "pipeline") return {Kind::Pipeline, top};
  return {Kind::Domain, top};
}

// Lower and Pipeline share rank 1, so comparing ranks can't keep them apart; refusal() has checks
// of its own for that. The default covers Composition, and Free too, which refusal() settles
// before it asks for a rank.
int rank(Kind k) {
  switch (k) {
    case Kind::Core:
      return 0;
    case Kind::Lower:
    case Kind::Pipeline:
      return 1;
    case Kind::Domain:
      return 2;
    default:
      return 3;
  }
}

std::string layer_name(const Place& p) {
  if (p.kind == Kind::Domain) return "the " + p.folder + " domain";
  if (p.kind == Kind::Composition) return "the composition (" + p.folder + "/)";
  return p.folder + "/";
}

std::string face_of(const std::string& domain) { return domain + "/" + domain + ".hh"; }

// Why from may not include to, or empty when it may. Cycles are found apart, over the whole tree.
std::string refusal(const Place& from, const Place& to, const std::string& target) {
  // The first rule that applies gives the message, so the order counts. A Free source is let
  // through before the target is looked at, which is what allows one test to include another.
  if (from.kind == Kind::Free) return "";
  if (to.kind == Kind::Free) return "includes a test, a tool or the entry point, which nothing may include";
  if (from.kind == Kind::Pipeline && to.kind != Kind::Pipeline)
    return "pipeline/ is a library of its own and includes nothing else of the server";
  // Needed beside the rank check: http/ and pipeline/ have equal ranks, so such an include would
  // not count as upwards.
  if (to.kind == Kind::Pipeline && from.kind != Kind::Pipeline && rank(from.kind) < rank(Kind::Domain))
    return "only the domains and the composition use pipeline/, a library of its own";
  // Strictly greater, so places of equal rank pass: http/ may include db/. An include from core/
  // into jobs/ goes from 0 to 2 and is refused.
  if (rank(to.kind) > rank(from.kind)) return "includes upwards, from " + layer_name(from) + " into " + layer_name(to);
  // From jobs/, "editorial/editorial.hh" passes and any other header of editorial/ is refused.
  // Within one domain all headers are open.
  if (from.kind == Kind::Domain && to.kind == Kind::Domain && from.folder != to.folder && target != face_of(to.folder))
    return "reaches inside the " + to.folder + " domain: another domain includes only its face " + face_of(to.folder);
  return "";
}

// Each domain → domain edge that lies on a loop, with the loop it closes ("a → b → a").
std::map<std::pair<std::string, std::string>, std::string> loops(
    const std::map<std::string, std::set<std::string>>& graph) {
  // Tarjan's components: an edge inside a component lies on a loop through both its ends.
  std::map<std::string, int> index, low, component;
  std::vector<std::string> stack;
  std::set<std::string> on_stack;
  int next = 0, components = 0;
  // A std::function, because the lambda has to call itself by name.
  std::function<void(const std::string&)> visit = [&](const std::string& v) {
    // index is the order of discovery; low is the smallest index known to be reachable through
    // nodes still on the stack.
    index[v] = low[v] = next++;
    stack.push_back(v);
    on_stack.insert(v);
    if (auto it = graph.find(v); it != graph.end())
      for (const auto& w : it->second) {
        if (!index.count(w)) {
          visit(w);
          low[v] = std::min(low[v], low[w]);
        } else if (on_stack.count(w)) {
          // Only nodes on the stack can share v's component; one already popped belongs to a
          // finished component and must not lower low[v].
          low[v] = std::min(low[v], index[w]);
        }
      }
    // Equality marks v as the first node found in its component, and what lies above it on the
    // stack is the rest. With jobs ↔ editorial the indexes are 0 and 1 and both lows end at 0, so
    // editorial returns here and jobs pops the two together.
    if (low[v] != index[v]) return;
    for (;;) {
      std::string w = stack.back();
      stack.pop_back();
      on_stack.erase(w);
      component[w] = components;
      if (w == v) break;
    }
    ++components;
  };
  for (const auto& [v, _] : graph)
    if (!index.count(v)) visit(v);

  // The shortest way back from b to a inside their component names the loop.
  auto way_back = [&](const std::string& from, const std::string& to) {
    // Serves as the visited set and as the trail back. The start has an empty predecessor, which
    // ends the walk that rebuilds the path.
    std::map<std::string, std::string> came_from{{from, ""}};
    std::deque<std::string> queue{from};
    while (!queue.empty() && !came_from.count(to)) {
      std::string v = queue.front();
      queue.pop_front();
      // at() throws for a node without an entry, so the graph must have a key for each target as
      // well; check() sees to that.
      for (const auto& w : graph.at(v))
        if (component[w] == component[from] && !came_from.count(w)) {
          came_from[w] = v;
          queue.push_back(w);
        }
    }
    std::vector<std::string> path;
    for (std::string v = to; !v.empty(); v = came_from[v]) path.push_back(v);
    std::reverse(path.begin(), path.end());
    return path;
  };

  std::map<std::pair<std::string, std::string>, std::string> out;
  for (const auto& [a, targets] : graph)
    for (const auto& b : targets) {
      // Ends in different components mean there is no way back from b to a. Inside one component
      // there is a way, so the search below finds it.
      if (!component.count(b) || component[a] != component[b]) continue;
      std::string loop = a;
      // For the edge jobs → editorial the way back is [editorial, jobs], which gives "jobs →
      // editorial → jobs".
      for (const auto& v : way_back(b, a)) loop += " → " + v;
      out[{a, b}] = loop;
    }
  return out;
}

}  // namespace

std::vector<Include> includes_of(const Sources& sources) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Include> out;
  for (const auto& [file, text] : sources) {
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, kInclude)) continue;
      std::string name = m[1];
      // Beside the file first, then each folder above it: the search of the compiler's -I list
      // (the server's root, and pipeline/ for its own sources).
      fs::path dir = fs::path(file).parent_path();
      // For "http/util.hh" in jobs/routes.cc this tries jobs/http/util.hh, then http/util.hh. The
      // empty folder stands for the root and is tried before the loop stops. Paths must be
      // relative, since the parent of "/" is "/" and would not become empty.
      for (;;) {
        // Normalising removes "../" parts, so that the result can equal a key of the map.
        std::string candidate = (dir / name).lexically_normal().generic_string();
        if (sources.count(candidate)) {
          out.push_back({file, n, name, candidate});
          break;
        }
        if (dir.empty()) break;
        dir = dir.parent_path();
      }
    }
  }
  return out;
}

std::vector<Violation> check(const Sources& sources) {
  std::vector<Violation> out;
  std::vector<Include> all = includes_of(sources);
  std::map<std::string, std::set<std::string>> graph;
  for (const auto& inc : all) {
    Place from = place_of(inc.file), to = place_of(inc.target);
    // A refused include still enters the graph below, so one line can be reported both for its
    // reach and for a loop.
    if (std::string why = refusal(from, to, inc.target); !why.empty()) out.push_back({inc, why});
    if (from.kind == Kind::Domain && to.kind == Kind::Domain && from.folder != to.folder) {
      graph[from.folder].insert(to.folder);
      // Creates an empty entry for the target if it has none, so that domains without outgoing
      // edges are nodes too.
      graph[to.folder];
    }
  }
  auto looped = loops(graph);
  for (const auto& inc : all) {
    Place from = place_of(inc.file), to = place_of(inc.target);
    if (from.kind != Kind::Domain || to.kind != Kind::Domain) continue;
    if (auto it = looped.find({from.folder, to.folder}); it != looped.end())
      out.push_back({inc, "domains include each other: " + it->second});
  }
  // Stable, so that for one line the refusal stays ahead of the loop message, as they were added.
  std::stable_sort(out.begin(), out.end(), [](const Violation& a, const Violation& b) {
    return std::tie(a.include.file, a.include.line) < std::tie(b.include.file, b.include.line);
  });
  return out;
}

Sources read_tree(const std::string& root) {
  static const std::set<std::string> kSources = {".cc", ".hh", ".h", ".inc"};
  Sources out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && name.front() == '.') {
      // Must be called before the iterator moves on, as it cancels the descent that the next step
      // would make.
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || !kSources.count(it->path().extension().string())) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Keys are relative to root and use forward slashes on any platform, which place_of() and the
    // include lookup depend on.
    out[fs::relative(it->path(), root).generic_string()] = text.str();
  }
  return out;
}

int run(const std::string& root, std::ostream& out) {
  Sources sources;
  try {
    sources = read_tree(root);
  } catch (const fs::filesystem_error& e) {
    out << "cannot read " << root << ": " << e.what() << "\n";
    return 2;
  }
  // An empty tree counts as an error, so a mistyped root can't pass as a tree without violations.
  if (sources.empty()) {
    out << "no sources under " << root << "\n";
    return 2;
  }
  auto found = check(sources);
  for (const auto& v : found)
    out << v.include.file << ":" << v.include.line << ": #include \"" << v.include.text << "\": " << v.rule << "\n";
  return found.empty() ? 0 : 1;
}

}  // namespace qv::includes
