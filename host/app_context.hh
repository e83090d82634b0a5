// Everything the window is made from, built before any window exists.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "asset_table.hh"

namespace quorvane {

inline constexpr const char* kProductName = "Quorvane";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kAppId = "app.quorvane.Desktop";
inline constexpr const char* kScheme = "quorvane";
inline constexpr const char* kStartUri = "quorvane://localhost/index.html";

struct Identity {
  std::string product_name;
  std::string version;
  std::string app_id;
  int icon_size = 0;               // the icon is square
  std::vector<std::uint8_t> icon;  // RGBA, row after row, icon_size * icon_size * 4 bytes
};

struct WindowSettings {
  std::string label;
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool resizable = true;
  bool decorated = true;
};

struct Storage {
  std::string data_dir;  // the web view's persistent storage
  std::string cache_dir;
};

struct AppContext {
  Identity identity;
  WindowSettings window;
  Storage storage;
  std::span<const Asset> assets;
  std::string start_uri;
};

// Builds the context from the compiled-in identity and table and the user's XDG folders.
// Throws when the table cannot serve the start page.
AppContext build_app_context(const std::string& user_data_dir, const std::string& user_cache_dir,
                             std::span<const Asset> assets);

inline constexpr std::size_t kContextThreadStack = 8u * 1024 * 1024;

enum class StartupStatus { ok, thread_not_created, work_failed };

struct StartupResult {
  StartupStatus status;
  std::string detail;  // errno text or the exception's message
};

// Runs `work` on a thread of its own with an 8 MiB stack and waits for it.
StartupResult run_on_large_stack(const std::function<void()>& work, std::size_t stack_size = kContextThreadStack);

}  // namespace quorvane
