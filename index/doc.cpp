// the drawing's file, written and read. the picture is drawn with the
// export's own geometry: a grid unit of s = 10 * pxx pixels, point (c, r) at
// (s (c + 1), s (r + 1)) plus half a pixel when the width is odd (where the
// line rasteriser puts a line's centre), and lines of width senpx * pxx with
// round ends (the rasteriser's capsules). one transform puts the grid's
// coordinates there, so that the path carries small grid numbers. the
// picture asks for hard edges, as the PNG has them.
// the state is a list of numbers, four an entry: the first point, then the
// second as a step from it (short strokes on a large grid take few digits;
// a removed entry's first point is (-1, -1), its step from there), in
// chunks that stay far below libxml2's bound on a text node (10 MB without
// XML_PARSE_HUGE, which is never asked for); the picture's paths are
// chunked alike for the attribute bound. reading streams through SAX: no
// tree is built, the numbers are taken as the parser hands their text over
#include "doc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/SAX2.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

namespace doc {

static const char SVGNS[] = "http://www.w3.org/2000/svg";
static const char NS[] = "https://mirutera.github.io/ns/drawing";
constexpr int FORMAT = 1;            // the state's layout; a newer one is refused by name
constexpr std::size_t CHUNK = 65536; // entries a chunk: at most some 2 MB of text
constexpr int MAXDEPTH = 32;         // elements deep; ours go 4

// --- writing ---

namespace {
struct out {
  std::string s;
  void num(long long v) {
    char b[24];
    const auto r = std::to_chars(b, b + sizeof b, v);
    s.append(b, r.ptr);
  }
  void pair(int x, int y) {
    num(x);
    s += ' ';
    num(y);
  }
  out& operator<<(const char* t) {
    s += t;
    return *this;
  }
  out& operator<<(long long v) {
    num(v);
    return *this;
  }
};
} // namespace

std::string write(const state& st) {
  out o;
  o.s.reserve(64 * st.list.size() + 4096);
  const long long u = 10LL * st.pxx, w = u * (st.editor_x + 1), h = u * (st.editor_y + 1);
  const bool odd = (st.senpx * st.pxx) & 1;
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<svg xmlns=\"" << SVGNS << "\" version=\"1.1\" width=\"" << w << "\" height=\"" << h << "\" viewBox=\"0 0 "
    << w << " " << h << "\">\n<metadata>\n<m:drawing xmlns:m=\"" << NS << "\" version=\"" << FORMAT << "\" grid=\"";
  o.pair(st.editor_x, st.editor_y);
  o << "\" cursor=\"";
  o.pair(st.pointer_x, st.pointer_y);
  o << "\" pending=\"";
  o.pair(st.temp_p.x, st.temp_p.y);
  o << "\" thickness=\"" << st.senpx << "\" multiplier=\"" << st.pxx << "\" segments=\""
    << (long long)st.list.size() << "\">\n";
  for (std::size_t i = 0; i < st.list.size(); i += CHUNK) {
    o << "<m:s>\n";
    for (std::size_t k = i, e = std::min(st.list.size(), i + CHUNK); k < e; k++) {
      const idx::seg& g = st.list[k];
      o.pair(g[0].x, g[0].y);
      o.s += ' ';
      o.pair(g[1].x - g[0].x, g[1].y - g[0].y);
      o.s += '\n';
    }
    o << "</m:s>\n";
  }
  // the stroke's width in grid units is senpx * pxx / s, senpx tenths
  o << "</m:drawing>\n</metadata>\n<rect width=\"" << w << "\" height=\"" << h << "\" fill=\"#0000ff\"/>\n"
    << "<g fill=\"none\" stroke=\"#ffffff\" stroke-width=\"0." << st.senpx
    << "\" stroke-linecap=\"round\" shape-rendering=\"crispEdges\" transform=\"matrix(" << u << " 0 0 " << u << " "
    << u << (odd ? ".5 " : " ") << u << (odd ? ".5" : "") << ")\">\n";
  // a segment is its own subpath: "M x y l dx dy" moves, then draws a line
  // (a minus sign parts two numbers as well as a space)
  std::size_t n = 0;
  for (const idx::seg& g : st.list) {
    if (g[0] == idx::NONE) continue;
    o << (n % CHUNK ? "M" : n ? "\"/>\n<path d=\"M" : "<path d=\"M");
    o.pair(g[0].x, g[0].y);
    o.s += 'l';
    const int dy = g[1].y - g[0].y;
    o.num(g[1].x - g[0].x);
    if (dy >= 0) o.s += ' ';
    o.num(dy);
    n++;
  }
  if (n) o << "\"/>\n";
  o << "</g>\n</svg>\n";
  return std::move(o.s);
}

// --- checking ---

static std::string xy(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

failure check(const state& s) {
  if (s.editor_x < 1 || s.editor_y < 1 || s.editor_x > MAXGRID || s.editor_y > MAXGRID)
    return "grid size " + std::to_string(s.editor_x) + " x " + std::to_string(s.editor_y) + " out of range (1 to " +
           std::to_string(MAXGRID) + " points a side)";
  const std::string grid = std::to_string(s.editor_x) + " x " + std::to_string(s.editor_y) + " grid";
  if (s.pointer_x < 0 || s.pointer_y < 0 || s.pointer_x > s.editor_x || s.pointer_y > s.editor_y)
    return "the cursor " + xy(s.pointer_x, s.pointer_y) + " lies outside the " + grid;
  auto in = [&](const idx::pt& p) { return p.x >= 0 && p.y >= 0 && p.x < s.editor_x && p.y < s.editor_y; };
  if (s.temp_p != idx::NONE && !in(s.temp_p))
    return "the pending point " + xy(s.temp_p.x, s.temp_p.y) + " lies outside the " + grid;
  if (s.senpx < 1 || s.senpx > 9) return "thickness " + std::to_string(s.senpx) + " out of range (1 to 9)";
  if (s.pxx < 1 || s.pxx > 16) return "multiplier " + std::to_string(s.pxx) + " out of range (1 to 16)";
  if (s.list.size() > MAXSEGS)
    return "too many segments: " + std::to_string(s.list.size()) + " (at most " + std::to_string(MAXSEGS) + ")";
  for (std::size_t i = 0; i < s.list.size(); i++) {
    const idx::seg& g = s.list[i];
    for (int e = 0; e < 2; e++)
      if (!in(g[e]) && !(e == 0 && g[0] == idx::NONE))
        return "segment " + std::to_string(i + 1) + ": point " + xy(g[e].x, g[e].y) + " lies outside the " + grid;
  }
  return std::nullopt;
}

// --- reading ---

namespace {

struct rd {
  xmlParserCtxtPtr ctxt = nullptr;
  std::string why; // the first refusal
  int depth = 0;   // elements open
  int meta = 0;    // depth of the root's <metadata>, 0 outside it
  int at = 0;      // 1 inside our drawing, 2 inside one of its chunks
  bool seen = false; // our drawing state met
  long long declared = 0;
  std::size_t n = 0; // the input's bytes
  state st;
  int q[4], qn = 0; // the entry being read
  char tok[24];
  int tn = 0;

  void refuse(const std::string& w) {
    if (why.empty()) why = w;
    xmlStopParser(ctxt);
  }
  std::string line() const { return "line " + std::to_string(xmlSAX2GetLineNumber(ctxt)) + ": "; }
};

bool space(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// one integer, all of [a, b): an optional minus and up to 9 digits
bool integer(const char* a, const char* b, long long& v) {
  bool neg = a < b && *a == '-';
  if (neg) a++;
  if (a == b || b - a > 9) return false;
  v = 0;
  for (; a < b; a++) {
    if (*a < '0' || *a > '9') return false;
    v = v * 10 + (*a - '0');
  }
  if (neg) v = -v;
  return true;
}

std::string shown(const char* a, const char* b) {
  std::string t(a, std::size_t(std::min<std::ptrdiff_t>(b - a, 20)));
  for (char& c : t)
    if ((unsigned char)c < 32) c = ' ';
  return "\"" + t + (b - a > 20 ? "...\"" : "\"");
}

// exactly k integers in [a, b), spaced; false with the reason said
bool ints(rd& r, const char* name, const char* a, const char* b, long long* v, int k) {
  int n = 0;
  while (a < b) {
    if (space((unsigned char)*a)) {
      a++;
      continue;
    }
    const char* e = a;
    while (e < b && !space((unsigned char)*e)) e++;
    if (n == k || !integer(a, e, v[n])) break;
    n++, a = e;
  }
  if (a == b && n == k) return true;
  r.refuse(r.line() + "the drawing's " + name + " is not " + (k == 1 ? "an integer" : std::to_string(k) + " integers") +
           " in range");
  return false;
}

void token(rd& r) {
  long long v;
  if (!integer(r.tok, r.tok + r.tn, v)) return r.refuse(r.line() + "not an integer in range: " + shown(r.tok, r.tok + r.tn));
  r.tn = 0;
  r.q[r.qn++] = int(v);
  if (r.qn < 4) return;
  r.qn = 0;
  if ((long long)r.st.list.size() >= r.declared)
    return r.refuse(r.line() + "more segments than the drawing declares (" + std::to_string(r.declared) + ")");
  // the second point as it stands from the first; within int for any
  // two numbers of 9 digits, and checked against the grid at the end
  r.st.list.push_back(idx::seg{idx::pt{r.q[0], r.q[1]}, idx::pt{r.q[0] + r.q[2], r.q[1] + r.q[3]}});
}

void text(void* ctx, const xmlChar* ch, int len) {
  rd& r = *static_cast<rd*>(ctx);
  if (!r.why.empty()) return;
  const char* p = reinterpret_cast<const char*>(ch);
  if (r.at == 1) {
    for (int i = 0; i < len; i++)
      if (!space((unsigned char)p[i])) return r.refuse(r.line() + "text in the drawing state outside its lists");
    return;
  }
  if (r.at != 2) return;
  for (int i = 0; i < len && r.why.empty(); i++) {
    const char c = p[i];
    if (space((unsigned char)c)) {
      if (r.tn) token(r);
    } else if (r.tn == int(sizeof r.tok)) {
      return r.refuse(r.line() + "not an integer in range: " + shown(r.tok, r.tok + r.tn));
    } else {
      r.tok[r.tn++] = c;
    }
  }
}

bool is(const xmlChar* a, const char* b) { return a && std::strcmp(reinterpret_cast<const char*>(a), b) == 0; }

void drawing(rd& r, int na, const xmlChar** at) {
  const char* names[] = {"version", "grid", "cursor", "pending", "thickness", "multiplier", "segments"};
  const int ks[] = {1, 2, 2, 2, 1, 1, 1};
  long long v[7][2];
  bool got[7] = {};
  for (int i = 0; i < na; i++, at += 5) {
    if (at[2]) continue; // an attribute of some namespace: not ours to read
    for (int k = 0; k < 7; k++)
      if (is(at[0], names[k])) {
        const char *a = reinterpret_cast<const char*>(at[3]), *b = reinterpret_cast<const char*>(at[4]);
        if (!ints(r, names[k], a, b, v[k], ks[k])) return;
        got[k] = true;
      }
  }
  for (int k = 0; k < 7; k++)
    if (!got[k]) return r.refuse(r.line() + "the drawing state lacks its " + names[k]);
  if (v[0][0] != FORMAT)
    return r.refuse(v[0][0] > FORMAT ? "made by a newer version of the program (drawing format " +
                                           std::to_string(v[0][0]) + ")"
                                     : "unknown drawing format " + std::to_string(v[0][0]));
  if (v[6][0] < 0) return r.refuse(r.line() + "a negative count of segments");
  if (v[6][0] > (long long)MAXSEGS)
    return r.refuse("too many segments: " + std::to_string(v[6][0]) + " (at most " + std::to_string(MAXSEGS) + ")");
  state& s = r.st;
  s.editor_x = int(v[1][0]), s.editor_y = int(v[1][1]);
  s.pointer_x = int(v[2][0]), s.pointer_y = int(v[2][1]);
  s.temp_p = idx::pt{int(v[3][0]), int(v[3][1])};
  s.senpx = int(v[4][0]), s.pxx = int(v[5][0]);
  r.declared = v[6][0];
  // an entry takes at least 8 bytes: room for what the input can hold
  const long long room = (long long)(r.n / 8) + 1;
  s.list.reserve(std::size_t(std::min(r.declared, std::max(room, 1024LL))));
}

void start(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int na, int,
           const xmlChar** at) {
  rd& r = *static_cast<rd*>(ctx);
  if (!r.why.empty()) return;
  const int d = ++r.depth; // the root is 1
  if (d > MAXDEPTH) return r.refuse(r.line() + "elements nested deeper than " + std::to_string(MAXDEPTH));
  const bool ours = is(uri, NS), svg = is(uri, SVGNS);
  if (d == 1) {
    if (!svg || !is(name, "svg")) return r.refuse("not an SVG document");
    return;
  }
  if (d == 2 && svg && is(name, "metadata")) r.meta = d;
  if (!ours) {
    if (r.at) return r.refuse(r.line() + "an unknown element in the drawing state");
    return;
  }
  if (is(name, "drawing") && r.meta && d == r.meta + 1 && !r.at) {
    if (r.seen) return r.refuse(r.line() + "two drawing states in one file");
    r.seen = true, r.at = 1;
    return drawing(r, na, at);
  }
  if (is(name, "s") && r.at == 1) {
    r.at = 2;
    return;
  }
  r.refuse(r.line() + "a drawing element out of its place");
}

void end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  rd& r = *static_cast<rd*>(ctx);
  if (!r.why.empty()) return;
  if (r.at == 2) {
    if (r.tn) token(r);
    r.at = 1;
  } else if (r.at == 1 && r.depth == r.meta + 1) {
    r.at = 0;
  }
  if (r.depth == r.meta) r.meta = 0;
  r.depth--;
}

// a document type's start, before its own declarations (the parser stands
// on their "[", or on the closing ">" when there are none). declarations
// are refused before any is read: no entity is ever declared. a bare
// reference to a type, as SVG 1.1 files often carry, is left unloaded (no
// external subset handler is set, nor DTDLOAD)
void dtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  rd& r = *static_cast<rd*>(ctx);
  const xmlParserInputPtr in = r.ctxt->input;
  if (!in || !in->cur || *in->cur != '>')
    r.refuse(r.line() + "a document type with declarations of its own (entities), which a drawing never has");
}

void reference(void* ctx, const xmlChar* name) {
  rd& r = *static_cast<rd*>(ctx);
  r.refuse(r.line() + "an entity reference (&" + std::string(reinterpret_cast<const char*>(name)) + ";)");
}

void xmlerr(void* ctx, xmlErrorPtr e) {
  rd& r = *static_cast<rd*>(ctx);
  if (!e || e->level < XML_ERR_ERROR || !r.why.empty()) return;
  // the push parser's word for a document that stops with elements open
  if (e->code == XML_ERR_DOCUMENT_END && r.depth > 0) {
    r.why = "not well-formed XML: it ends before its elements close (a truncated file)";
    return;
  }
  std::string m = e->message ? e->message : "malformed XML";
  while (!m.empty() && space((unsigned char)m.back())) m.pop_back();
  for (char& c : m)
    if (c == '\n' || c == '\r') c = ' ';
  r.why = "not well-formed XML: " + (e->line > 0 ? "line " + std::to_string(e->line) + ": " : std::string()) + m;
}

void quiet(void*, const char*, ...) {}

// libxml2's errors from outside the parser's context (the encoders', its
// input's) go to handlers of the thread: here, for the while of one read,
// to the reading's own, never to stderr
struct hush {
  xmlStructuredErrorFunc s = xmlStructuredError;
  void* sc = xmlStructuredErrorContext;
  xmlGenericErrorFunc g = xmlGenericError;
  void* gc = xmlGenericErrorContext;
  explicit hush(rd* r) {
    xmlSetStructuredErrorFunc(r, xmlerr);
    xmlSetGenericErrorFunc(nullptr, quiet);
  }
  ~hush() {
    xmlSetStructuredErrorFunc(sc, s);
    xmlSetGenericErrorFunc(gc, g);
  }
};

struct ctxtfree {
  void operator()(xmlParserCtxtPtr c) const { xmlFreeParserCtxt(c); }
};

} // namespace

failure read(const char* data, std::size_t n, state& out) {
  if ((long long)n > MAXFILE)
    return "too large: " + std::to_string(n) + " bytes (a drawing is at most " + std::to_string(MAXFILE) + ")";
  if (n == 0) return "an empty file";
  // libxml2 readied once, whichever thread reads first (its own start is not
  // safe to race)
  static const bool ready = [] {
    LIBXML_TEST_VERSION
    return true;
  }();
  (void)ready;
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = start;
  sax.endElementNs = end;
  sax.characters = text;
  sax.cdataBlock = text;
  sax.internalSubset = dtd;
  sax.reference = reference;
  sax.serror = xmlerr;
  rd r;
  r.n = n;
  const hush h(&r);
  const int first = int(std::min<std::size_t>(n, 4));
  std::unique_ptr<xmlParserCtxt, ctxtfree> c(xmlCreatePushParserCtxt(&sax, &r, data, first, nullptr));
  if (!c) return "out of memory for the XML parser";
  r.ctxt = c.get();
  // no network, no entities substituted, no document type loaded: the
  // options left out are the ones that would
  xmlCtxtUseOptions(r.ctxt, XML_PARSE_NONET);
  std::size_t at = std::size_t(first);
  constexpr std::size_t PIECE = 1 << 22;
  do {
    const std::size_t k = std::min(PIECE, n - at);
    xmlParseChunk(r.ctxt, data + at, int(k), at + k == n);
    at += k;
  } while (at < n && r.why.empty() && r.ctxt->instate != XML_PARSER_EOF);
  if (!r.why.empty()) return r.why;
  if (!r.ctxt->wellFormed) return std::string("not well-formed XML");
  if (!r.seen) return std::string("not a drawing of this program: an SVG without its drawing state");
  if (r.qn) return std::string("an incomplete segment at the end of the drawing state");
  if ((long long)r.st.list.size() != r.declared)
    return "the drawing declares " + std::to_string(r.declared) + " segments but holds " +
           std::to_string(r.st.list.size());
  if (auto why = check(r.st)) return why;
  out = std::move(r.st);
  return std::nullopt;
}

failure load(const std::string& path, state& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string(std::strerror(errno));
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } cl{fd};
  struct stat sb;
  if (fstat(fd, &sb) != 0) return std::string(std::strerror(errno));
  if (!S_ISREG(sb.st_mode)) return std::string("not a regular file");
  if (sb.st_size > MAXFILE)
    return "too large: " + std::to_string((long long)sb.st_size) + " bytes (a drawing is at most " +
           std::to_string(MAXFILE) + ")";
  // the size as fstat saw it, and a byte more to see whether it grew since
  std::string buf(std::size_t(sb.st_size) + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == buf.size()) {
      if ((long long)buf.size() > MAXFILE) return "too large: it grows beyond " + std::to_string(MAXFILE) + " bytes";
      buf.resize(std::min<std::size_t>(buf.size() * 2, std::size_t(MAXFILE) + 1));
    }
    const ssize_t k = ::read(fd, &buf[have], buf.size() - have);
    if (k < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    if (k == 0) break;
    have += std::size_t(k);
  }
  return read(buf.data(), have, out);
}

} // namespace doc
