// Start-up of the desktop host: builds the compiled-in context (page services with
// their file scope, the command dispatcher, the asset table), starts loading the page,
// opens the window `main` that shows it and runs the event loop until it is closed. A
// failure to start is fatal.
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/bridge.h"
#include "app/settings.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/folders.h"

namespace {

struct Host {
  quorin::PageServices services;
  quorin::CommandDispatcher commands;
  quorin::Bridge bridge;
  quorin::gtk::WindowConfig config;
  std::unique_ptr<quorin::gtk::AppWindow> window;

  Host(std::string cacheDir, const std::string& tempDir, quorin::ConverterEnv env)
      : services(std::move(cacheDir), tempDir), commands(std::move(env)), bridge(services, commands) {}
};

[[noreturn]] void fatal(const std::string& error) {
  std::fprintf(stderr, "Error fatal: no se pudo ejecutar la aplicación %s: %s\n", quorin::settings::kProductName,
               error.c_str());
  std::exit(1);
}

void onActivate(GtkApplication* app, gpointer data) { static_cast<Host*>(data)->window->show(app); }

quorin::ConverterEnv converterEnv(const std::string& cacheDir, bool automation) {
  quorin::ConverterEnv env;
  env.cacheDir = cacheDir;
  // Tests shorten the converter's time limit; only under the automation switch.
  const char* limit = automation ? std::getenv(quorin::settings::kConversionLimitVariable) : nullptr;
  if (limit && std::atoi(limit) > 0) env.timeLimit = std::chrono::milliseconds(std::atoi(limit));
  env.resourceDir = quorin::gtk::executableDir();
  const char* path = std::getenv("PATH");
  env.searchPath = path ? path : "";
  env.diagnostic = [](const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  };
  return env;
}

}  // namespace

int main() {
  // The page is drawn in software (the web view never uses hardware acceleration), so
  // GTK's OpenGL set-up when the display opens is start-up time spent for nothing. A
  // value the user has set is kept.
  g_setenv("GDK_GL", "disable", FALSE);
  if (!gtk_init_check(nullptr, nullptr)) fatal("no se pudo abrir la pantalla (¿falta DISPLAY?)");

  const std::string cacheDir = quorin::gtk::appCacheDir();
  if (g_mkdir_with_parents(cacheDir.c_str(), 0700) != 0)
    fatal("no se pudo crear " + cacheDir + ": " + std::strerror(errno));

  // Files of conversions that an earlier run could not finish (a crash, a kill).
  quorin::removeStaleConversionFiles(cacheDir, std::chrono::hours(24));

  const char* automationSwitch = std::getenv(quorin::settings::kAutomationVariable);
  const bool automation = automationSwitch && std::strcmp(automationSwitch, "1") == 0;
  Host host(cacheDir, quorin::gtk::tempDir(), converterEnv(cacheDir, automation));
  host.config.dataDir = quorin::gtk::appDataDir();
  host.config.webCacheDir = cacheDir + "/webkit";
  host.config.automation = automation;

  g_set_prgname("quorin-reader");
  g_set_application_name(quorin::settings::kProductName);
  // The page starts loading now; the window that shows it is made on activation.
  auto created = quorin::gtk::AppWindow::create(host.config, quorin::embeddedAssets(), host.bridge);
  if (!created) fatal(created.error());
  host.window = std::move(created.value());
  GtkApplication* app = gtk_application_new(quorin::settings::kIdentifier, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), &host);
  const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  host.window.reset();
  g_object_unref(app);
  return status;
}
