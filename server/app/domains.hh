// Wires every domain's routes (and hooks) into the server.
#pragma once

namespace qv {

class Router;
class Services;

void register_domains(Router& router, Services& services);

}  // namespace qv
