// Sample jobs for a fresh data directory, made from real recordings.
#pragma once

namespace qv {
class Server;

// Makes the recordings and queues them on a background thread, so the server answers at once.
void seed_demo(Server& server);
}  // namespace qv
