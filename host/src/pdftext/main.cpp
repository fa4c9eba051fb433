// quorin-pdf-text: prints the text runs of a PDF file, for the reader's page to
// rebuild into lines. It runs as a helper process of its own, so that a parser
// fault in a hostile file never reaches the host; the host bounds its time, memory
// and output. The text comes from poppler (through its GLib interface, which
// measured twice as fast here as its C++ one for the same runs).
//
// Usage: quorin-pdf-text FILE
//
// Output, one line each, UTF-8:
//   {"pages":N}                       first, once the document is open
//   [[text,x,y,width,size,eol],...]   then one line per page, in page order
// A run is a stretch of a poppler text line on one baseline without a gap that
// poppler did not fill with a space. x and width are its horizontal extent, y the
// bottom of its box growing upwards, size its font size, all in points; eol is 1
// where the line ends and the next run starts back to its left on about the same
// baseline (another column), which the page could not tell by position.
//
// Failures: exit status 2 with one of the words "empty", "invalid", "password"
// on standard output, for an empty file, a file without a usable PDF structure
// and a document that needs a user password.
#include <poppler.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gobject_ptr.h"

namespace {

using quorin::gtk::GCharPtr;
using quorin::gtk::GObjectPtr;

constexpr int kFailed = 2;
// Characters whose boxes' bottoms differ by more than this are on other baselines.
constexpr double kSameBaseline = 0.5;
// A gap of this fraction of the font size between two characters, with no space
// character in it, ends a run (the page then decides on the space by the same rule).
constexpr double kGapFraction = 0.1;
// Baselines this close count as one line for the page (its own line rule).
constexpr double kPageLineGap = 2;
// Long documents are read by up to this many threads, each given at least this
// many pages on average.
constexpr int kMaxReaders = 4;
constexpr int kPagesPerReader = 16;

struct Run {
  std::string text;
  double x = 0, end = 0, bottom = 0, size = 0;
  bool lineEnd = false;  // the poppler line ends after this run
  bool eol = false;
};

// A \uXXXX escape for one UTF-16 code unit.
void appendEscape(std::string& out, unsigned unit) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  out += buf;
}

// A JSON string in plain ASCII: characters beyond it are written as \u escapes
// (pairs for those beyond U+FFFF), so that the text stays one byte a character on
// its way to the page and the page's strings stay compact. Invalid UTF-8 becomes
// U+FFFD.
void appendJsonString(std::string& out, const std::string& s) {
  out += '"';
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        appendEscape(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++p;
      continue;
    }
    const gunichar u = g_utf8_get_char_validated(p, end - p);
    if (u == static_cast<gunichar>(-1) || u == static_cast<gunichar>(-2)) {
      appendEscape(out, 0xfffd);
      ++p;
      continue;
    }
    if (u > 0xffff) {
      appendEscape(out, 0xd800 + ((u - 0x10000) >> 10));
      appendEscape(out, 0xdc00 + ((u - 0x10000) & 0x3ff));
    } else {
      appendEscape(out, u);
    }
    p = g_utf8_next_char(p);
  }
  out += '"';
}

void appendNumber(std::string& out, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", std::isfinite(v) ? v : 0.0);
  std::string s = buf;
  s.erase(s.find_last_not_of('0') + 1);  // "12.00" -> "12.", "3.50" -> "3.5"
  if (s.back() == '.') s.pop_back();
  out += s == "-0" ? "0" : s;
}

// The font size of every character of the page's text, from poppler's attribute ranges.
std::vector<double> charSizes(PopplerPage* page, size_t count) {
  std::vector<double> sizes(count, 0);
  GList* attrs = poppler_page_get_text_attributes(page);
  for (GList* l = attrs; l; l = l->next) {
    const auto* a = static_cast<const PopplerTextAttributes*>(l->data);
    for (int k = std::max(0, a->start_index); k <= a->end_index && k < static_cast<int>(count); ++k) {
      sizes[k] = a->font_size;
    }
  }
  poppler_page_free_text_attributes(attrs);
  return sizes;
}

std::vector<Run> pageRuns(PopplerPage* page) {
  std::vector<Run> runs;
  const GCharPtr text(poppler_page_get_text(page));
  if (!text) return runs;
  PopplerRectangle* rectsRaw = nullptr;
  guint count = 0;
  poppler_page_get_text_layout(page, &rectsRaw, &count);
  const GCharPtr rects(reinterpret_cast<char*>(rectsRaw));  // g_free'd with the page's runs
  const std::vector<double> sizes = charSizes(page, count);
  bool open = false;  // a run is being gathered
  const char* s = text.get();
  for (guint k = 0; k < count && *s; ++k) {
    const char* next = g_utf8_next_char(s);
    const PopplerRectangle& r = rectsRaw[k];
    const bool space = *s == ' ';
    if (*s == '\n') {
      if (open) runs.back().lineEnd = true;
      open = false;
    } else {
      if (open) {
        const Run& run = runs.back();
        const double size = run.size > 0 ? run.size : sizes[k];
        const bool leaves = std::fabs(r.y2 - run.bottom) > kSameBaseline || r.x1 < run.end - kSameBaseline * size ||
                            (!space && run.text.back() != ' ' && r.x1 - run.end >= kGapFraction * size);
        if (leaves) open = false;
      }
      if (!open && !space) {
        Run run;
        run.x = r.x1;
        run.bottom = r.y2;
        run.size = sizes[k];
        runs.push_back(std::move(run));
        open = true;
      }
      if (open) {
        runs.back().text.append(s, next);
        runs.back().end = r.x2;
      }
    }
    s = next;
  }
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    const Run &a = runs[i], &b = runs[i + 1];
    runs[i].eol = a.lineEnd && std::fabs(a.bottom - b.bottom) <= kPageLineGap && b.x < a.end;
  }
  return runs;
}

std::string pageLine(const std::vector<Run>& runs) {
  std::string out = "[";
  for (const Run& run : runs) {
    if (out.size() > 1) out += ',';
    out += '[';
    appendJsonString(out, run.text);
    for (const double v : {run.x, -run.bottom, run.end - run.x, run.size}) {
      out += ',';
      appendNumber(out, v);
    }
    out += run.eol ? ",1]" : ",0]";
  }
  out += "]\n";
  return out;
}

int fail(const char* why) {
  std::printf("%s\n", why);
  return kFailed;
}

// A document opened from the file, or null with `error` set.
PopplerDocument* openDocument(const char* uri, GError** error) {
  return poppler_document_new_from_file(uri, nullptr, error);
}

// Page lines as the readers finish them, handed out in page order.
class PageLines {
 public:
  explicit PageLines(int count) : lines_(static_cast<size_t>(count)), ready_(static_cast<size_t>(count), false) {}

  // The next page nobody has taken, or -1 when all are taken.
  int take() {
    const int k = next_.fetch_add(1);
    return k < static_cast<int>(lines_.size()) ? k : -1;
  }

  void put(int k, std::string line) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      lines_[static_cast<size_t>(k)] = std::move(line);
      ready_[static_cast<size_t>(k)] = true;
    }
    changed_.notify_one();
  }

  // Waits for page k's line and gives it (the stored copy is released).
  std::string await(int k) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ready_[static_cast<size_t>(k)]; });
    return std::move(lines_[static_cast<size_t>(k)]);
  }

 private:
  std::atomic<int> next_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<bool> ready_;
};

// Reads pages of `doc` until none is left.
void readPages(PopplerDocument* doc, PageLines& lines) {
  for (int k = lines.take(); k >= 0; k = lines.take()) {
    const GObjectPtr<PopplerPage> page(poppler_document_get_page(doc, k));
    lines.put(k, page ? pageLine(pageRuns(page.get())) : std::string("[]\n"));
  }
}

// Readers beside the first on long documents: each one opens the file again, since
// a poppler document serves one thread; pages go to whichever reader is free.
int extraReaders(int pages) {
  if (pages < kPagesPerReader * 2) return 0;
  const unsigned cores = std::thread::hardware_concurrency();
  return std::min(kMaxReaders, std::max(1, static_cast<int>(cores))) - 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quorin-pdf-text FILE\n", stderr);
    return 64;
  }
  struct stat st {};
  if (::stat(argv[1], &st) == 0 && st.st_size == 0) return fail("empty");
  const GCharPtr path(g_canonicalize_filename(argv[1], nullptr));  // a URI needs an absolute path
  const GCharPtr uri(g_filename_to_uri(path.get(), nullptr, nullptr));
  if (!uri) return fail("invalid");
  GError* error = nullptr;
  const GObjectPtr<PopplerDocument> doc(openDocument(uri.get(), &error));
  if (!doc) {
    const bool locked = error && g_error_matches(error, POPPLER_ERROR, POPPLER_ERROR_ENCRYPTED);
    g_clear_error(&error);
    return fail(locked ? "password" : "invalid");
  }
  const int n = poppler_document_get_n_pages(doc.get());
  std::printf("{\"pages\":%d}\n", n);
  std::fflush(stdout);
  PageLines lines(n);
  std::vector<std::thread> readers;
  for (int r = extraReaders(n); r > 0; --r) {
    readers.emplace_back([&uri, &lines] {
      const GObjectPtr<PopplerDocument> own(openDocument(uri.get(), nullptr));
      if (own) readPages(own.get(), lines);
    });
  }
  readers.emplace_back([&doc, &lines] { readPages(doc.get(), lines); });
  bool written = true;
  for (int k = 0; k < n; ++k) {
    const std::string line = lines.await(k);
    written = written && std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
  }
  for (auto& reader : readers) reader.join();
  return written ? 0 : 1;
}
