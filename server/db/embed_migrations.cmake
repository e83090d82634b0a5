# Writes a C++ source holding every migration file as a string, in file-name order.
set(body "// Generated from server/db/migrations; do not edit.\n#include <string_view>\n#include <vector>\nnamespace qv {\nextern const std::vector<std::string_view> kMigrations = {\n")
foreach(f ${FILES})
  file(READ ${f} sql)
  string(APPEND body "R\"qvsql(${sql})qvsql\",\n")
endforeach()
string(APPEND body "};\n}  // namespace qv\n")
file(WRITE ${OUT} "${body}")
