// Demo content of the segment editor: waveforms of the demo segments, index points, annotations.
#pragma once

namespace qv {

class Services;

// Waits (on a background thread) for the editorial demo documents, then adds to them.
void seed_editor_demo(Services& s);

}  // namespace qv
