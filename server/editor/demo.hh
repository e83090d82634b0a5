// Demo content of the segment editor: index points and annotations on the demo documents.
#pragma once

#include <string>
#include <vector>

namespace qv {

class EditorDomain;

// Adds them to the editorial demo's documents once those are made (on the caller's thread).
void seed_editor_demo(EditorDomain& editor, const std::vector<std::string>& document_ids);

}  // namespace qv
