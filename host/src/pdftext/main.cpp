// quorin-pdf-text: prints the text runs of a PDF file, for the reader's page to
// rebuild into lines. It runs as a helper process of its own, so that a parser
// fault in a hostile file never reaches the host; the host bounds its time, memory
// and output.
//
// Usage: quorin-pdf-text FILE
//
// Output, one line each, UTF-8:
//   {"pages":N}                       first, once the document is open
//   [[text,x,y,width,size,eol],...]   then one line per page, in page order
// A run is a stretch of words on one baseline in reading order, the words joined
// by a space where the PDF leaves a gap between them and directly where they
// touch. x and width are horizontal extents and y the bottom of the run's box,
// growing upwards, in points; size is the font size; eol is 1 where the next run
// starts back to the left on the same baseline (a new line of another column).
//
// Failures: exit status 2 with one of the words "empty", "invalid", "password"
// on standard output, for an empty file, a file without a usable PDF structure
// and a document that needs a user password.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kFailed = 2;

// Words of one run whose boxes' bottoms differ by at most this are on one baseline.
constexpr double kSameBaseline = 0.5;

void appendJsonString(std::string& out, const std::string& s) {
  out += '"';
  for (const unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void appendNumber(std::string& out, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", std::isfinite(v) ? v : 0.0);
  std::string s = buf;
  // Plain short numbers: "12.00" -> "12", "3.50" -> "3.5".
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  out += s;
}

struct Run {
  std::string text;
  double x = 0, end = 0, y = 0, size = 0;
  bool spaceAfter = false;  // the run's last word is followed by a gap
  bool eol = false;
};

std::string utf8(const poppler::ustring& u) {
  const poppler::byte_array bytes = u.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

// The page's words gathered into runs: a word joins the run before it when it
// lies on the same baseline and does not start back before the run's end.
std::vector<Run> pageRuns(const poppler::page& page) {
  std::vector<Run> runs;
  for (const poppler::text_box& box : page.text_list(poppler::page::text_list_include_font)) {
    const poppler::rectf r = box.bbox();
    const double y = -r.bottom();  // device y grows downwards
    const std::string word = utf8(box.text());
    if (!runs.empty()) {
      Run& last = runs.back();
      const bool sameBaseline = std::fabs(last.y - y) <= kSameBaseline;
      if (sameBaseline && r.left() >= last.end - kSameBaseline * last.size) {
        if (last.spaceAfter) last.text += ' ';
        last.text += word;
        last.end = r.right();
        last.spaceAfter = box.has_space_after();
        continue;
      }
      if (sameBaseline && r.left() < last.x) last.eol = true;
    }
    Run run;
    run.text = word;
    run.x = r.left();
    run.end = r.right();
    run.y = y;
    run.size = box.get_font_size();
    run.spaceAfter = box.has_space_after();
    runs.push_back(std::move(run));
  }
  return runs;
}

std::string pageLine(const std::vector<Run>& runs) {
  std::string out = "[";
  for (const Run& run : runs) {
    if (out.size() > 1) out += ',';
    out += '[';
    appendJsonString(out, run.text);
    for (const double v : {run.x, run.y, run.end - run.x, run.size}) {
      out += ',';
      appendNumber(out, v);
    }
    out += run.eol ? ",1]" : ",0]";
  }
  out += "]\n";
  return out;
}

int fail(const char* why) {
  std::fputs(why, stdout);
  std::fputc('\n', stdout);
  return kFailed;
}

void quiet(const std::string&, void*) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quorin-pdf-text FILE\n", stderr);
    return 64;
  }
  struct stat st {};
  if (::stat(argv[1], &st) == 0 && st.st_size == 0) return fail("empty");
  poppler::set_debug_error_function(quiet, nullptr);
  const std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(argv[1]));
  if (!doc) return fail("invalid");
  if (doc->is_locked()) return fail("password");
  const int n = doc->pages();
  std::printf("{\"pages\":%d}\n", n);
  std::fflush(stdout);
  for (int i = 0; i < n; ++i) {
    const std::unique_ptr<poppler::page> page(doc->create_page(i));
    const std::string line = page ? pageLine(pageRuns(*page)) : std::string("[]\n");
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  return std::ferror(stdout) ? 1 : 0;
}
