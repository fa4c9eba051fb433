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

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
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

struct Run {
  std::string text;
  double x = 0, end = 0, bottom = 0, size = 0;
  bool lineEnd = false;  // the poppler line ends after this run
  bool eol = false;
};

void appendJsonString(std::string& out, const std::string& s) {
  out += '"';
  for (const unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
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
  const GObjectPtr<PopplerDocument> doc(poppler_document_new_from_file(uri.get(), nullptr, &error));
  if (!doc) {
    const bool locked = error && g_error_matches(error, POPPLER_ERROR, POPPLER_ERROR_ENCRYPTED);
    g_clear_error(&error);
    return fail(locked ? "password" : "invalid");
  }
  const int n = poppler_document_get_n_pages(doc.get());
  std::printf("{\"pages\":%d}\n", n);
  std::fflush(stdout);
  for (int i = 0; i < n; ++i) {
    const GObjectPtr<PopplerPage> page(poppler_document_get_page(doc.get(), i));
    const std::string line = page ? pageLine(pageRuns(page.get())) : std::string("[]\n");
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  return std::ferror(stdout) ? 1 : 0;
}
