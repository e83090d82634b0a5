// Start-up sequence and exit statuses.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "app_context.hh"
#include "app_window.hh"

namespace {
constexpr int kStartupFailure = 101;
}

int main(int argc, char** argv) {
  quorvane::HostOptions options;
#ifdef QUORVANE_AUTOMATION
  // WebKitWebDriver starts the browser it drives with this argument.
  for (int i = 1; i < argc; ++i) options.automation |= std::strcmp(argv[i], "--automation") == 0;
#else
  // The shipped program reads no arguments.
  (void)argc;
  (void)argv;
#endif

  std::optional<quorvane::AppContext> ctx;
  const quorvane::StartupResult built = quorvane::run_on_large_stack([&ctx] {
    ctx = quorvane::build_app_context(g_get_user_data_dir(), g_get_user_cache_dir(), quorvane::asset_table());
  });
  switch (built.status) {
    case quorvane::StartupStatus::ok:
      break;
    case quorvane::StartupStatus::thread_not_created:
      std::fprintf(stderr, "Quorvane: cannot create the application context thread with an 8 MiB stack: %s\n",
                   built.detail.c_str());
      return kStartupFailure;
    case quorvane::StartupStatus::work_failed:
      std::fprintf(stderr, "Quorvane: the application context failed during creation: %s\n", built.detail.c_str());
      return kStartupFailure;
  }

  g_set_prgname(ctx->identity.app_id.c_str());
  g_set_application_name(ctx->identity.product_name.c_str());
  GError* error = nullptr;
  // No argument vector is passed on: GTK's own options are not read either.
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "Quorvane: error while running the application: %s\n",
                 error ? error->message : "the windowing system could not be initialised");
    if (error) g_error_free(error);
    return kStartupFailure;
  }

  // The page is dark: native controls drawn by GTK (lists, pickers, scroll bars) are dark too.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  // WM_CLASS: the identifier as instance, the product name as class.
  gdk_set_program_class(ctx->identity.product_name.c_str());
  quorvane::create_app_window(*ctx, options);
  gtk_main();
  return 0;
}
