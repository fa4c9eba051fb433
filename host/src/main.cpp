// Start-up of the desktop host: reads its command line (an optional file to open,
// --help, --version), builds the compiled-in context (page services with their file
// scope, the command dispatcher, the asset table), starts loading the page, opens the
// window `main` that shows it and runs the event loop until it is closed. A failure
// to start is fatal.
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>

#include "app/bridge.h"
#include "app/formats.h"
#include "app/settings.h"
#include "app/web_sandbox.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/folders.h"

namespace {

// A render node that does not exist, named to WebKit so that it does not look for one.
constexpr const char* kNoRenderNode = "/nonexistent/render-node";

void warn(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

struct Host {
  quorin::PageServices services;
  quorin::ChosenFiles chosen;
  quorin::CommandDispatcher commands;
  quorin::LaunchFile launch;
  quorin::RecentFiles recent;
  quorin::RecentService recentService;
  quorin::KeptTexts keptTexts;
  quorin::KeptTextService keptTextService;
  quorin::Bridge bridge;
  quorin::gtk::WindowConfig config;
  std::unique_ptr<quorin::gtk::AppWindow> window;

  Host(std::string cacheDir, const std::string& tempDir, quorin::ConverterEnv env, quorin::LaunchFile file,
       const std::string& stateDir)
      : services(std::move(cacheDir), tempDir),
        commands(std::move(env), services.scope(), &chosen),
        launch(std::move(file)),
        recent(quorin::RecentFiles::load(stateDir + "/recent.json", warn)),
        recentService(recent, chosen, launch, quorin::gtk::addToDesktopRecent, warn),
        keptTexts(quorin::KeptTexts::open(stateDir + "/texts", warn)),
        keptTextService(keptTexts, services, launch),
        bridge(services, commands, &launch, &recentService, &keptTextService) {
    // A PDF named on the command line is then read where it lies, like a picked one.
    if (launch.path()) chosen.add(*launch.path());
  }
};

struct CommandLine {
  quorin::LaunchFile launch;
  bool standardInput = false;  // "-": the text comes on standard input
};

// The command line: [FILE] (or "-" for standard input), --help and --version. Prints and exits for --help and
// --version (status 0) and for an unknown option (the usage, status 2). GLib's option
// parser does the work; GApplication's own parsing would end with status 1.
CommandLine parseCommandLine(int argc, char** argv) {
  gboolean version = FALSE;
  gchar** files = nullptr;
  GOptionEntry entries[] = {{"version", 0, 0, G_OPTION_ARG_NONE, &version, "Muestra la versión y termina", nullptr},
                            {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &files, nullptr, "[ARCHIVO]"},
                            {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  // GLib prints in the locale's character set: a locale without UTF-8 would turn the
  // Spanish letters into question marks.
  std::setlocale(LC_ALL, "");
  if (!g_get_charset(nullptr)) std::setlocale(LC_CTYPE, "C.UTF-8");
  GOptionContext* context = g_option_context_new(nullptr);
  const std::string summary = "Lector rápido RSVP: muestra un documento palabra a palabra.\nAbre ARCHIVO (" +
                              quorin::formatNames("o") + ") si se indica.";
  g_option_context_set_summary(context, summary.c_str());
  g_option_context_add_main_entries(context, entries, nullptr);
  GError* error = nullptr;
  if (!g_option_context_parse(context, &argc, &argv, &error)) {
    gchar* help = g_option_context_get_help(context, TRUE, nullptr);
    std::fprintf(stderr, "quorin-reader: %s\n\n%s", error->message, help);
    std::exit(2);
  }
  g_option_context_free(context);
  if (version) {
    std::printf("%s %u.%u.%u\n", quorin::settings::kProductName, quorin::settings::kVersionMajor,
                quorin::settings::kVersionMinor, quorin::settings::kVersionMicro);
    std::exit(0);
  }
  CommandLine line;
  if (files && files[0]) {
    for (int i = 1; files[i]; ++i)
      std::fprintf(stderr, "quorin-reader: se ignora «%s»: solo se abre un archivo\n", files[i]);
    if (std::strcmp(files[0], "-") == 0) {
      line.standardInput = true;
    } else {
      gchar* path = g_canonicalize_filename(files[0], nullptr);
      gchar* token = g_uuid_string_random();
      line.launch = quorin::LaunchFile(path, token);
      g_free(token);
      g_free(path);
    }
  }
  g_strfreev(files);
  return line;
}

[[noreturn]] void fatal(const std::string& error) {
  std::fprintf(stderr, "Error fatal: no se pudo ejecutar la aplicación %s: %s\n", quorin::settings::kProductName,
               error.c_str());
  std::exit(1);
}

gboolean onEndRequest(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_CONTINUE;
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

int main(int argc, char** argv) {
  // Everything the host and its web view write (reading positions, caches, handed-over
  // files) is the user's alone.
  ::umask(077);
  CommandLine line = parseCommandLine(argc, argv);

  // The page is drawn in software (the web view never uses hardware acceleration), so
  // GTK's OpenGL set-up when the display opens is start-up time spent for nothing. A
  // value the user has set is kept.
  g_setenv("GDK_GL", "disable", FALSE);
  // For the same reason WebKit's DMA-BUF renderer is left off: probing for it sets up
  // EGL and the GL driver in this process while the web context is created, about a
  // tenth of a second before the web process can even start; the software-drawn page
  // is then handed over through shared memory instead. Likewise a value the user has
  // set is kept.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // With that renderer off, no GPU buffer is ever made, yet WebKit still opens an EGL
  // display in this process, and so loads the GL driver and its shader compiler, only
  // to find the render node it would name to the web process. Naming a node up front
  // (one that is never opened) keeps that driver out of this process: about 17 MB of
  // memory. The web process sets up its own display as before. A node the user has
  // named is kept, and with the renderer turned back on ("0") nothing is named.
  if (std::strcmp(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0") != 0)
    g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", kNoRenderNode, FALSE);
  if (!gtk_init_check(nullptr, nullptr)) fatal("no se pudo abrir la pantalla (¿falta DISPLAY?)");

  const std::string cacheDir = quorin::gtk::appCacheDir();
  if (g_mkdir_with_parents(cacheDir.c_str(), 0700) != 0)
    fatal("no se pudo crear " + cacheDir + ": " + std::strerror(errno));

  // Files the page handed to an earlier run that it could not remove (a crash, a kill).
  quorin::removeStaleHandOverFiles(cacheDir, std::chrono::hours(24));

  const char* automationSwitch = std::getenv(quorin::settings::kAutomationVariable);
  const bool automation = automationSwitch && std::strcmp(automationSwitch, "1") == 0;
  // The sandbox check runs bubblewrap once and waits for it: it runs beside the rest
  // of the start-up, and its answer is taken when the web context is made, before the
  // web process starts.
  quorin::SandboxTools tools;
  if (const char* check = automation ? std::getenv(quorin::settings::kSandboxCheckVariable) : nullptr) {
    tools.bubblewrap = check;
  }
  auto sandboxCheck = std::async(std::launch::async, [tools] { return quorin::sandboxUnavailable(tools); });
  auto tempDir = quorin::gtk::PrivateTempDir::create();
  if (!tempDir) fatal("no se pudo crear la carpeta temporal: " + tempDir.error());
  // Piped text is kept in the private temporary folder and offered like a named file.
  if (line.standardInput) {
    const std::string kept = tempDir->path() + "/entrada-estandar.txt";
    if (auto copied = quorin::keepStandardInput(STDIN_FILENO, kept, quorin::kMaxPipedBytes); !copied)
      fatal("no se pudo leer la entrada estándar: " + copied.error());
    gchar* token = g_uuid_string_random();
    line.launch = quorin::LaunchFile::standardInput(kept, token);
    g_free(token);
  }
  const std::string stateDir = quorin::gtk::appStateDir();
  if (g_mkdir_with_parents(stateDir.c_str(), 0700) != 0)
    warn("quorin-reader: no se pudo crear " + stateDir + ": " + std::strerror(errno) + "\n");
  Host host(cacheDir, tempDir->path(), converterEnv(cacheDir, automation), std::move(line.launch), stateDir);
  host.config.dataDir = quorin::gtk::appDataDir();
  host.config.webCacheDir = cacheDir + "/webkit";
  host.config.automation = automation;
  host.config.sandbox = [&sandboxCheck] {
    const auto unsandboxed = sandboxCheck.get();
    if (unsandboxed) std::fputs(quorin::unsandboxedNotice(*unsandboxed).c_str(), stderr);
    return !unsandboxed;
  };
  host.config.launch = &host.launch;
  host.config.chosen = &host.chosen;

  g_set_prgname("quorin-reader");
  g_set_application_name(quorin::settings::kProductName);
  // The page starts loading now; the window that shows it is made on activation.
  auto created = quorin::gtk::AppWindow::create(host.config, quorin::embeddedAssets(), host.bridge, host.services);
  if (!created) fatal(created.error());
  host.window = std::move(created.value());
  GtkApplication* app = gtk_application_new(quorin::settings::kIdentifier, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), &host);
  // A request to end (a session logging out, a test driver, Ctrl+C) ends the main loop
  // instead of the process, so the clean-up below still runs: a conversion under way is
  // cancelled and its files removed, and the private temporary folder goes.
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, &onEndRequest, app);
  const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  host.window.reset();
  g_object_unref(app);
  return status;
}
