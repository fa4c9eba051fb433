// Benchmark tool: starts a program and tells how long after its start the screen
// first shows a painted page, judged by the screen alone so that any program can
// be timed the same way: the first moment the root window holds at least
// kPaintedColours distinct colours (text and widgets; an empty screen or a window
// filled with its background colour holds one or two).
// Usage: paint-watch TIMEOUT_MS PROGRAM [ARGS...]
// Prints "painted MS PID" once painted (or "timeout"), then keeps the program
// running until its own standard input ends, and ends the program's process group.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_set>

namespace {

constexpr std::size_t kPaintedColours = 24;
constexpr int kStep = 3;  // every third pixel of every third row

std::size_t coloursOnScreen(Display* display, Window root, int width, int height) {
  XImage* image = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return 0;
  std::unordered_set<unsigned long> seen;
  for (int y = 0; y < height && seen.size() < kPaintedColours; y += kStep)
    for (int x = 0; x < width && seen.size() < kPaintedColours; x += kStep) seen.insert(XGetPixel(image, x, y));
  XDestroyImage(image);
  return seen.size();
}

void endGroup(pid_t pid) {
  kill(-pid, SIGTERM);
  for (int k = 0; k < 100; ++k) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: paint-watch TIMEOUT_MS PROGRAM [ARGS...]\n");
    return 2;
  }
  const auto timeout = std::chrono::milliseconds(std::atoi(argv[1]));
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "paint-watch: cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execvp(argv[2], argv + 2);
    std::perror("paint-watch: exec");
    _exit(127);
  }
  setpgid(pid, pid);
  bool painted = false;
  while (!painted && std::chrono::steady_clock::now() - start < timeout) {
    if (coloursOnScreen(display, root, attributes.width, attributes.height) >= kPaintedColours) {
      const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::printf("painted %.0f %d\n", ms, static_cast<int>(pid));
      painted = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!painted) std::printf("timeout\n");
  std::fflush(stdout);
  XCloseDisplay(display);
  // The caller measures what it needs while the program runs.
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  endGroup(pid);
  return painted ? 0 : 1;
}
