// What the health endpoint says about this machine.
#pragma once

#include "core/json.hh"

namespace qv {

// gpu: {available, device_name, vram_total_gb}; system: platform and a few facts.
json server_info();

}  // namespace qv
