#include "platform/gtk/background.h"

#include <glib.h>

#include <system_error>
#include <thread>

namespace quorin::gtk {
namespace {

struct Delivery {
  std::function<void(const Answer&)> done;
  Answer answer;
};

gboolean deliver(gpointer data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  delivery->done(delivery->answer);
  return G_SOURCE_REMOVE;
}

struct Report {
  std::shared_ptr<std::function<void(const Json&)>> progress;
  Json detail;
};

gboolean deliverReport(gpointer data) {
  std::unique_ptr<Report> report(static_cast<Report*>(data));
  (*report->progress)(report->detail);
  return G_SOURCE_REMOVE;
}

}  // namespace

void BackgroundRunner::start(BackgroundRequest request, std::function<void(const Answer&)> done,
                             std::function<void(const Json&)> progress) {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->running;
  }
  auto onMainLoop = std::make_shared<std::function<void(const Json&)>>(std::move(progress));
  auto work = [shared = shared_, run = std::move(request.run), done, onMainLoop]() mutable {
    // Reports, like the answer, are handed to the main loop, in the order made.
    const Progress report = [onMainLoop](const Json& detail) {
      if (*onMainLoop) g_idle_add(&deliverReport, new Report{onMainLoop, detail});
    };
    Answer answer = run(shared->cancel, report);
    // Whatever the request held while it ran (such as its one-at-a-time token) is
    // released before the page hears the answer and may ask again.
    run = nullptr;
    // The reply's objects belong to the main thread: they are used and released there.
    // After the window has closed the main loop may not run again; the delivery is
    // then never made, which is what a closed window needs.
    g_idle_add(&deliver, new Delivery{std::move(done), std::move(answer)});
    std::lock_guard<std::mutex> lock(shared->mutex);
    --shared->running;
    shared->idle.notify_all();
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& e) {
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      --shared_->running;
    }
    done(Answer{false, std::string("no se pudo iniciar la tarea: ") + e.what()});
  }
}

void BackgroundRunner::stop() {
  shared_->cancel.cancel();
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->idle.wait(lock, [this] { return shared_->running == 0; });
}

BackgroundRunner::~BackgroundRunner() { stop(); }

}  // namespace quorin::gtk
