// quorin-pdf-text: prints the text runs of a PDF file, for the reader's page to
// rebuild into lines. It runs as a helper process of its own, so that a parser
// fault in a hostile file never reaches the host; the host bounds its time, memory
// and output. The text comes from poppler's core C++ interface (the one its own
// pdftotext uses): one TextPage per page, walked once in its reading order.
//
// Usage: quorin-pdf-text [--password-stdin] FILE
// With --password-stdin the document's password is read from standard input (all of
// it, up to 4 KiB, as given: no line end is stripped), never from the arguments or
// the environment, where other processes of the machine could read it. It is tried
// as the owner's and as the user's password.
//
// Output, one line each, UTF-8:
//   {"pages":N,"outline":[[title,page],...],"title":T}  first, once the document is open
//   {"height":H,"runs":[[text,x,y,width,size,eol],...]}  then one line per page, in order
// The outline lists its top-level entries that lead to a page of the document
// (pages counted from 0); T is the document information's Title, cleaned to be shown
// (see json_text.h), absent when it is empty. H is the page's height. A run is a stretch of a poppler
// text line on one baseline without a gap that poppler did not fill with a space.
// x and width are its horizontal extent, y the bottom of its box measured upwards
// from the page's bottom, size its font size, all in points; eol is 1
// where the line ends and the next run starts back to its left on about the same
// baseline (another column), which the page could not tell by position.
//
// Failures: exit status 2 with one of the words "empty", "invalid", "password"
// on standard output, for an empty file, a file without a usable PDF structure
// and a document that needs a user password (none given, or a wrong one).
#include <Error.h>
#include <ErrorCodes.h>
#include <Gfx.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <Link.h>
#include <Outline.h>
#include <PDFDoc.h>
#include <Page.h>
#include <TextOutputDev.h>
#include <UTF.h>
#include <goo/GooString.h>
#include <goo/gmem.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "contract.h"
#include "pdftext/json_text.h"

namespace {

using quorin::pdftext::appendJsonChar;

constexpr int kFailed = quorin::contract::kPdfRefusedStatus;
// Characters whose boxes' bottoms differ by more than this are on other baselines,
// or, for a character of the run's own size, by more than this fraction of it.
constexpr double kSameBaseline = 0.5;
constexpr double kShiftFraction = 0.3;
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
  std::string text;  // already escaped for a JSON string, without the quotes
  double x = 0, end = 0, bottom = 0, size = 0;
  bool endsInSpace = false;
  bool lineEnd = false;  // the poppler line ends after this run
  bool eol = false;
};

void appendNumber(std::string& out, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", std::isfinite(v) ? v : 0.0);
  std::string s = buf;
  s.erase(s.find_last_not_of('0') + 1);  // "12.00" -> "12.", "3.50" -> "3.5"
  if (s.back() == '.') s.pop_back();
  out += s == "-0" ? "0" : s;
}

// A box in the page's points, top-left origin (y grows downwards).
struct Box {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Gathers the runs of one page from its characters, in reading order.
class RunBuilder {
 public:
  // One character with its box; `size` is the font size of its word.
  void add(Unicode u, const Box& r, double size) {
    const bool space = u == ' ';
    if (open_) {
      const Run& run = runs_.back();
      const double runSize = run.size > 0 ? run.size : size;
      // A letter of the same size shifted a little off the baseline (the E of TeX's
      // logo) goes on with the run, as PDF.js keeps it in its item.
      const double shift = size == run.size ? kShiftFraction * runSize : kSameBaseline;
      const bool leaves = std::fabs(r.y2 - run.bottom) > shift || r.x1 < run.end - kSameBaseline * runSize ||
                          (!space && !run.endsInSpace && r.x1 - run.end >= kGapFraction * runSize);
      if (leaves) open_ = false;
    }
    if (!open_ && !space) {
      Run run;
      run.x = r.x1;
      run.bottom = r.y2;
      run.size = size;
      runs_.push_back(std::move(run));
      open_ = true;
    }
    if (open_) {
      Run& run = runs_.back();
      appendJsonChar(run.text, u);
      run.endsInSpace = space;
      run.end = r.x2;
    }
  }

  // The end of a poppler line.
  void endLine() {
    if (open_) runs_.back().lineEnd = true;
    open_ = false;
  }

  std::vector<Run> finish() {
    for (size_t i = 0; i + 1 < runs_.size(); ++i) {
      const Run &a = runs_[i], &b = runs_[i + 1];
      runs_[i].eol = a.lineEnd && std::fabs(a.bottom - b.bottom) <= kPageLineGap && b.x < a.end;
    }
    return std::move(runs_);
  }

 private:
  std::vector<Run> runs_;
  bool open_ = false;  // a run is being gathered
};

// The runs of a page's text, in the order the page's content draws it (as PDF.js
// reads it, so that both engines give the same lines). A word on another baseline
// than the one before it, or wholly to its left, ends a line; between two words of a line
// where poppler sees a space, a space character spans the gap at the height of the
// first word.
std::vector<Run> pageRuns(TextWordList& words) {
  RunBuilder runs;
  const int n = words.getLength();
  for (int w = 0; w < n; ++w) {
    const TextWord* word = words.get(w);
    const double size = word->getFontSize();
    Box r;
    for (int k = 0; k < word->getLength(); ++k) {
      word->getCharBBox(k, &r.x1, &r.y1, &r.x2, &r.y2);
      runs.add(*word->getChar(k), r, size);
    }
    const TextWord* next = w + 1 < n ? words.get(w + 1) : nullptr;
    if (!next) break;
    Box a, b;
    word->getBBox(&a.x1, &a.y1, &a.x2, &a.y2);
    next->getBBox(&b.x1, &b.y1, &b.x2, &b.y2);
    const double shift = next->getFontSize() == size ? kShiftFraction * size : kSameBaseline;
    if (std::fabs(b.y2 - a.y2) > shift || b.x2 <= a.x1) {
      runs.endLine();
    } else if (word->hasSpaceAfter()) {
      runs.add(' ', Box{a.x2, a.y1, b.x1, a.y2}, size);
    }
  }
  runs.endLine();
  return runs.finish();
}

// Glyphs that poppler's own table of glyph names does not know, and that TeX's
// symbol fonts draw without a Unicode map, with the values PDF.js's glyph list
// gives them.
struct GlyphName {
  const char* name;
  Unicode u;
};
constexpr GlyphName kExtraGlyphs[] = {
    {"circlecopyrt", 0x00a9}, {"angbracketleft", 0x3008}, {"angbracketright", 0x3009}};

// The text device, with the glyphs of kExtraGlyphs in fonts without a Unicode map
// of their own given their value, as PDF.js gives it (poppler gives them a control
// character, or nothing).
class PageTextDev : public TextOutputDev {
 public:
  PageTextDev() : TextOutputDev(nullptr, true, 0, true, false) {}

  void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY, CharCode c,
                int nBytes, const Unicode* u, int uLen) override {
    const Unicode named = glyphValue(state, c);
    if (named != 0) {
      TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, c, nBytes, &named, 1);
    } else {
      TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, c, nBytes, u, uLen);
    }
  }

 private:
  static Unicode glyphValue(GfxState* state, CharCode c) {
    const GfxFont* font = state->getFont().get();
    if (!font || font->isCIDFont() || font->hasToUnicodeCMap() || c > 255) return 0;
    const char* name = static_cast<const Gfx8BitFont*>(font)->getCharName(static_cast<int>(c));
    if (!name) return 0;
    for (const GlyphName& g : kExtraGlyphs) {
      if (std::strcmp(name, g.name) == 0) return g.u;
    }
    return 0;
  }
};

std::string pageLine(double height, const std::vector<Run>& runs) {
  std::string out = "{\"height\":";
  appendNumber(out, height);
  out += ",\"runs\":[";
  bool first = true;
  for (const Run& run : runs) {
    if (!first) out += ',';
    first = false;
    out += "[\"";
    out += run.text;
    out += '"';
    for (const double v : {run.x, height - run.bottom, run.end - run.x, run.size}) {
      out += ',';
      appendNumber(out, v);
    }
    out += run.eol ? ",1]" : ",0]";
  }
  out += "]}\n";
  return out;
}

// The text of page k (0-based) of `doc`, laid out by poppler at 72 dpi so that its
// units are points, with the page's rotation and crop box applied and the origin at
// the top left. Only the page's content is read, not its annotations.
std::string readPage(PDFDoc& doc, PageTextDev& dev, int k) {
  Page* page = doc.getPage(k + 1);
  if (!page) return "{\"height\":0,\"runs\":[]}\n";
  {
    const std::unique_ptr<Gfx> gfx(
        page->createGfx(&dev, 72, 72, 0, false, true, -1, -1, -1, -1, false, nullptr, nullptr));
    page->display(gfx.get());
  }  // ending the drawing ends the page, which lays out its text
  const bool turned = page->getRotate() % 180 != 0;
  const std::unique_ptr<TextWordList> words = dev.makeWordList();
  return pageLine(turned ? page->getCropWidth() : page->getCropHeight(), pageRuns(*words));
}

// The page (from 0) that an outline entry leads to, or -1.
int outlinePage(PDFDoc& doc, const OutlineItem& item) {
  const LinkAction* action = item.getAction();
  if (!action || action->getKind() != actionGoTo) return -1;
  const auto* go = static_cast<const LinkGoTo*>(action);
  std::unique_ptr<LinkDest> named;
  const LinkDest* dest = go->getDest();
  if (!dest && go->getNamedDest()) {
    named = doc.findDest(go->getNamedDest());
    dest = named.get();
  }
  if (!dest || !dest->isOk()) return -1;
  const int page = dest->isPageRef() ? doc.findPage(dest->getPageRef()) : dest->getPageNum();
  return page >= 1 && page <= doc.getNumPages() ? page - 1 : -1;
}

// The outline's top-level entries that lead to a page, as a JSON list of
// [title, page] pairs.
std::string outlineList(PDFDoc& doc) {
  std::string out = "[";
  const Outline* outline = doc.getOutline();
  const std::vector<OutlineItem*>* items = outline ? outline->getItems() : nullptr;
  for (const OutlineItem* item : items ? *items : std::vector<OutlineItem*>{}) {
    const int page = outlinePage(doc, *item);
    if (page < 0) continue;
    if (out.size() > 1) out += ',';
    out += "[\"";
    for (int k = 0; k < item->getTitleLength(); ++k) appendJsonChar(out, item->getTitle()[k]);
    out += "\",";
    out += std::to_string(page);
    out += ']';
  }
  out += ']';
  return out;
}

// The document information's Title, decoded (UTF-16 with its byte order mark, or
// PDFDocEncoding); only its first bytes are read, enough for the longest title the
// page is given.
std::u32string infoTitle(PDFDoc& doc) {
  const std::unique_ptr<GooString> raw = doc.getDocInfoTitle();
  if (!raw) return {};
  constexpr std::size_t kMaxBytes = 8 * quorin::pdftext::kMaxTitleChars;
  const std::string bytes = raw->toStr().substr(0, kMaxBytes);
  Unicode* decoded = nullptr;
  const int n = TextStringToUCS4(bytes, &decoded);
  const std::unique_ptr<Unicode, void (*)(void*)> owned(decoded, gfree);
  return n > 0 ? std::u32string(decoded, decoded + n) : std::u32string();
}

int fail(const char* why) {
  std::printf("%s\n", why);
  return kFailed;
}

std::unique_ptr<PDFDoc> openDocument(const char* path, const std::optional<std::string>& password) {
  std::optional<GooString> given;
  if (password) given.emplace(*password);
  return std::make_unique<PDFDoc>(std::make_unique<GooString>(path), given, given);
}

constexpr std::size_t kMaxPassword = 4096;

// Standard input to its end, or nullopt when it is longer than a password can be.
std::optional<std::string> readPassword() {
  std::string password;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
    password.append(buf, n);
    if (password.size() > kMaxPassword) return std::nullopt;
  }
  return password;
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

// Reads pages of `doc` until none is left, on one text device that holds the text
// of the page it last drew: physical layout, no fixed pitch, content stream order.
void readPages(PDFDoc& doc, PageLines& lines) {
  PageTextDev dev;
  for (int k = lines.take(); k >= 0; k = lines.take()) lines.put(k, readPage(doc, dev, k));
}

// Readers beside the first on long documents: each one opens the file again, since
// a poppler document serves one thread; pages go to whichever reader is free.
int extraReaders(int pages) {
  if (pages < kPagesPerReader * 2) return 0;
  const unsigned cores = std::thread::hardware_concurrency();
  return std::min(kMaxReaders, std::max(1, static_cast<int>(cores))) - 1;
}

// poppler reports a damaged file's syntax errors as it reads; the helper's answer
// is its output, so they are dropped.
void ignoreError(ErrorCategory /*category*/, Goffset /*pos*/, const char* /*msg*/) {}

}  // namespace

int main(int argc, char** argv) {
  const bool passwordOnStdin = argc == 3 && std::strcmp(argv[1], "--password-stdin") == 0;
  if (argc != 2 && !passwordOnStdin) {
    std::fputs("usage: quorin-pdf-text [--password-stdin] FILE\n", stderr);
    return 64;
  }
  const char* path = argv[argc - 1];
  std::optional<std::string> password;
  if (passwordOnStdin) {
    password = readPassword();
    if (!password) return fail("password");
  }
  struct stat st {};
  if (::stat(path, &st) == 0 && st.st_size == 0) return fail("empty");
  // poppler's settings are shared by every document and thread: made once, first.
  globalParams = std::make_unique<GlobalParams>();
  setErrorCallback(ignoreError);
  const std::unique_ptr<PDFDoc> doc = openDocument(path, password);
  if (!doc->isOk()) return fail(doc->getErrorCode() == errEncrypted ? "password" : "invalid");
  const int n = doc->getNumPages();
  // A document without a page (a broken page tree, a damaged cross-reference table
  // that lost it) is damaged, not empty: a scanned book still has its pages.
  if (n <= 0) return fail("invalid");
  const std::string head = quorin::pdftext::headLine(n, outlineList(*doc), infoTitle(*doc));
  std::fwrite(head.data(), 1, head.size(), stdout);
  std::fflush(stdout);
  PageLines lines(n);
  std::vector<std::thread> readers;
  for (int r = extraReaders(n); r > 0; --r) {
    readers.emplace_back([path, &password, &lines] {
      const std::unique_ptr<PDFDoc> own = openDocument(path, password);
      if (own->isOk()) readPages(*own, lines);
    });
  }
  readers.emplace_back([&doc, &lines] { readPages(*doc, lines); });
  bool written = true;
  for (int k = 0; k < n; ++k) {
    const std::string line = lines.await(k);
    written = written && std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
  }
  for (auto& reader : readers) reader.join();
  return written ? 0 : 1;
}
