// the drawing's file: what is written reads back as the same state, a
// standard renderer shows the PNG export's picture, and hostile documents
// are refused with a reason while the state stays as it was
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <SDL_image.h>

#include "doc.h"
#include "util.h"

using namespace idx;

namespace {

// Each test that draws numbers sets this seed first, so its sequence does not depend on which
// tests ran before it.
unsigned rs = 1;
int rnd(int n) {
  // Unsigned overflow wraps by definition, so the step is the same on each run. The low eight bits
  // are dropped because they repeat after few steps. From rs = 7 the step gives 3429651764, the
  // shift 13397077, and rnd(10) returns 7. n must be above zero.
  rs = rs * 1103515245u + 12345u;
  return int((rs >> 8 & 0xffffffu) % unsigned(n));
}

// a state as the editor can have it: every point in the grid, some entries
// removed, maybe a pending point
doc::state random(int gx, int gy, int nseg) {
  // Needs gx and gy of at least 1. Coordinates run from 0 to gx - 1 and gy - 1, thickness from 1
  // to 9 and multiplier from 1 to 16, so what comes out is meant to pass the reader's checks.
  doc::state s;
  s.editor_x = gx, s.editor_y = gy;
  s.pointer_x = rnd(gx), s.pointer_y = rnd(gy);
  s.temp_p = rnd(2) ? pt{rnd(gx), rnd(gy)} : NONE;
  s.senpx = 1 + rnd(9), s.pxx = 1 + rnd(16);
  for (int i = 0; i < nseg; i++) {
    // Braces fix the order of the rnd calls from left to right, which plain function arguments
    // would not.
    seg g{pt{rnd(gx), rnd(gy)}, pt{rnd(gx), rnd(gy)}};
    // Removal overwrites the first point alone. The second keeps its old value, and the round trip
    // has to bring that leftover back too.
    if (rnd(5) == 0) g[0] = NONE;
    s.list.push_back(g);
  }
  return s;
}

bool same(const doc::state& a, const doc::state& b) {
  // Compared field by field, so a field added to doc::state has to be added here as well, or the
  // tests would not notice its loss. The lists must agree in order, removed entries included.
  return a.editor_x == b.editor_x && a.editor_y == b.editor_y && a.pointer_x == b.pointer_x &&
         a.pointer_y == b.pointer_y && a.temp_p == b.temp_p && a.senpx == b.senpx && a.pxx == b.pxx &&
         a.list == b.list;
}

} // namespace

TEST(Doc, RoundTrip) {
  rs = 7;
  for (int k = 0; k < 40; k++) {
    // The first 20 drawings have grids of 1 to 10 a side, where points often coincide or touch the
    // border; the rest go up to 3000. The last two, k = 38 and 39, have no segments at all.
    const doc::state s = random(1 + rnd(k < 20 ? 10 : 3000), 1 + rnd(k < 20 ? 10 : 3000), k < 38 ? rnd(200) : 0);
    const std::string f = doc::write(s);
    doc::state t;
    const failure why = doc::read(f.data(), f.size(), t);
    // A failure tests true when there is a reason. The text after << is evaluated when the
    // assertion fails, so *why is not reached on an empty one.
    ASSERT_FALSE(why) << *why << "\n" << f.substr(0, 2000);
    EXPECT_TRUE(same(s, t)) << f.substr(0, 2000);
  }
}

// more entries than one chunk holds, in order
TEST(Doc, RoundTripChunks) {
  rs = 11;
  // About one entry in five is a removed one, so both kinds fall on either side of the chunk
  // borders.
  const doc::state s = random(500, 400, 200000);
  const std::string f = doc::write(s);
  doc::state t;
  const failure why = doc::read(f.data(), f.size(), t);
  ASSERT_FALSE(why) << *why;
  EXPECT_TRUE(same(s, t));
}

// the start state, and one beside it as the editor leaves it between a move
// and the grid's growth
TEST(Doc, EdgeStates) {
  doc::state s;
  doc::state e = s;
  e.pointer_x = 4, e.pointer_y = 6;
  for (const doc::state& a : {s, e}) {
    const std::string f = doc::write(a);
    doc::state t;
    // The start state equals a fresh t, so a read that did nothing would pass the comparison. The
    // odd value makes it fail unless the reader really sets the field.
    t.editor_x = 99;
    const failure why = doc::read(f.data(), f.size(), t);
    ASSERT_FALSE(why) << *why;
    EXPECT_TRUE(same(a, t));
  }
}

TEST(Doc, Load) {
  rs = 3;
  const doc::state s = random(30, 20, 50);
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/mirutera-doc-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string p = std::string(dir) + "/a.svg";
  {
    // The inner block closes the stream, and so flushes it, before load opens the file.
    std::ofstream o(p, std::ios::binary);
    o << doc::write(s);
  }
  doc::state t;
  const failure why = doc::load(p, t);
  ASSERT_FALSE(why) << *why;
  EXPECT_TRUE(same(s, t));
  // a folder, a missing file
  doc::state u;
  // value_or turns an unexpected success into an empty string, which then shows up as a mismatch
  // with the expected reason.
  EXPECT_EQ(doc::load(dir, u).value_or(""), "not a regular file");
  EXPECT_EQ(doc::load(std::string(dir) + "/none.svg", u).value_or(""), "No such file or directory");
  // Both refusals must have left u at its defaults.
  EXPECT_TRUE(same(u, doc::state{}));
  std::remove(p.c_str());
  rmdir(dir);
}

// --- the picture ---

namespace {

// The sink given to writepng: ctx is the std::string that collects the bytes in the order they
// come.
bool tostr(void* ctx, const void* d, size_t n) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(d), n);
  return true;
}

// Makes a converted copy and leaves raw to its owner. Null goes in and comes out as null, so a
// failed load reaches the caller's assertion instead of the conversion. The 32-bit format is what
// at() relies on.
surf_ptr asrgba(SDL_Surface* raw) {
  return surf_ptr(raw ? SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0) : nullptr);
}

Uint32 at(const SDL_Surface* s, int x, int y) {
  // The pitch is in bytes and may include padding, hence the division by 4 and not the width: with
  // a pitch of 400, pixel (3, 2) is element 2 * 100 + 3 = 203. x and y are not checked here.
  return static_cast<const Uint32*>(s->pixels)[size_t(y) * size_t(s->pitch / 4) + size_t(x)];
}

// the PNG export of the state, decoded
surf_ptr exported(const doc::state& s) {
  // The picture is ten pixels per grid step times the multiplier, with one step more than the grid
  // size: a 5 x 7 grid at multiplier 2 gives 120 x 160. The 10LL makes the product a long long.
  snap sn{{}, s.senpx, s.pxx, s.editor_x, s.editor_y, 0, 10LL * s.pxx * (s.editor_x + 1),
          10LL * s.pxx * (s.editor_y + 1)};
  // Removed entries stay in the state's list but have no place in a picture, so they are left out
  // before the export.
  for (const seg& g : s.list)
    if (g[0] != NONE) sn.segs.push_back(g);
  std::string bytes;
  const failure why = writepng(sn, tostr, &bytes, nullptr);
  EXPECT_FALSE(why) << *why;
  // SDL reads straight from bytes without copying, so the string must outlive the decoding. The
  // final 1 lets the loader close the stream itself.
  surf_ptr raw(IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1));
  return asrgba(raw.get());
}

} // namespace

// rsvg-convert draws the file as the export does: a pixel may differ only
// where the export's own picture changes colour within a pixel of it (a
// line's edge, either side)
TEST(Doc, RendererAgrees) {
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) {
    // FAIL returns from the test, so with the variable set a missing tool counts as a failure and
    // the skip below is not reached.
    if (std::getenv("MIRUTERA_NO_SKIP")) FAIL() << "rsvg-convert is missing (MIRUTERA_NO_SKIP)";
    GTEST_SKIP() << "rsvg-convert is missing (librsvg2-bin)";
  }
  char dir[] = "/tmp/mirutera-rsvg-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string svg = std::string(dir) + "/d.svg", png = std::string(dir) + "/d.png";
  rs = 5;
  long long edge = 0, total = 0;
  for (int k = 0; k < 48; k++) {
    // Both sides are at least 2, which keeps the point (1, 1) of the dot added below inside the
    // grid.
    doc::state s = random(2 + rnd(7), 2 + rnd(7), 1 + rnd(12));
    // every thickness and every multiplier, in many pairs
    s.senpx = 1 + k % 9, s.pxx = 1 + (k * 7) % 16;
    if (k % 3 == 0) s.list.push_back(seg{pt{1, 1}, pt{1, 1}}); // a dot: Space twice on one point
    {
      std::ofstream o(svg, std::ios::binary);
      o << doc::write(s);
    }
    ASSERT_EQ(std::system(("rsvg-convert -o " + png + " " + svg).c_str()), 0);
    // The temporary surf_ptr lives until the end of the declaration, long enough for asrgba to
    // copy from it.
    surf_ptr a = exported(s), b = asrgba(surf_ptr(IMG_Load(png.c_str())).get());
    ASSERT_TRUE(a && b) << IMG_GetError();
    // The loops below index both pictures by a's width and height, so unequal sizes have to stop
    // the test here.
    ASSERT_EQ(a->w, b->w);
    ASSERT_EQ(a->h, b->h);
    int far = 0, fx = 0, fy = 0;
    for (int y = 0; y < a->h; y++)
      for (int x = 0; x < a->w; x++) {
        // On a little-endian machine the alpha is the top byte; setting it on both sides compares
        // the colours alone.
        if ((at(a.get(), x, y) | 0xff000000u) == (at(b.get(), x, y) | 0xff000000u)) continue;
        total++;
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; dy++)
          for (int dx = -1; dx <= 1 && !near; dx++) {
            const int u = x + dx, v = y + dy;
            // The bounds are tested before at() is called, since neighbours of a border pixel may
            // lie outside. The pixel itself is among the nine but equals itself, so it never
            // counts as an edge.
            near = u >= 0 && v >= 0 && u < a->w && v < a->h && at(a.get(), u, v) != at(a.get(), x, y);
          }
        if (near)
          edge++;
        else if (!far++)
          fx = x, fy = y;
      }
    EXPECT_EQ(far, 0) << "drawing " << k << " (thickness " << s.senpx << ", multiplier " << s.pxx << "): " << far
                      << " pixels differ away from a line's edge, the first at (" << fx << ", " << fy << ")";
  }
  std::printf("rsvg-convert beside the export: %lld pixels differ, all on a line's edge\n", total);
  std::remove(svg.c_str());
  std::remove(png.c_str());
  rmdir(dir);
}

// --- hostile documents ---

namespace {

// a small drawing's file, to be spoilt one way at a time
std::string good() {
  doc::state s;
  s.editor_x = 5, s.editor_y = 7, s.pointer_x = 2, s.pointer_y = 3;
  // The cases below search for the text this produces. An entry's second point is written as its
  // difference from the first: (0,0) to (3,5) gives "0 0 3 5", and the removed entry, whose first
  // point is (-1,-1), gives "-1 -1 2 2" for a second point of (1,1).
  s.list = {seg{pt{0, 0}, pt{3, 5}}, seg{NONE, pt{1, 1}}};
  return doc::write(s);
}

std::string sub(std::string s, const std::string& a, const std::string& b) {
  // Replaces the first occurrence and no other, so an opening and a closing tag need a call each.
  // Text that is not found fails the test; otherwise a change in the writer's spelling would leave
  // a case testing an unspoilt file.
  const size_t i = s.find(a);
  EXPECT_NE(i, std::string::npos) << a;
  if (i != std::string::npos) s.replace(i, a.size(), b);
  return s;
}

std::string rep(const std::string& t, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += t;
  return s;
}

// One case cuts this after 19 characters, just before "?>", to add an encoding. A change to the
// text has to keep that place in step.
const std::string HEAD = "<?xml version=\"1.0\"?>\n";
const std::string SVG = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">";

// Entity a is "lol", and each of b to j is ten references to the one before, so &j; would unfold
// to 10^9 copies, three billion characters, from a document of well under a kilobyte.
std::string laughs() {
  std::string d = HEAD + "<!DOCTYPE svg [\n<!ENTITY a \"lol\">\n";
  for (int i = 1; i < 10; i++) {
    d += "<!ENTITY " + std::string(1, char('a' + i)) + " \"";
    for (int k = 0; k < 10; k++) d += "&" + std::string(1, char('a' + i - 1)) + ";";
    d += "\">\n";
  }
  return d + "]>\n" + SVG + "<text>&j;</text></svg>";
}

} // namespace

// each refused with its reason on one line, the state as it was
TEST(Doc, Hostile) {
  const std::string g = good();
  // a document type that would declare an entity, were it ever loaded
  char dtddir[] = "/tmp/mirutera-dtd-XXXXXX";
  ASSERT_TRUE(mkdtemp(dtddir));
  const std::string dtdfile = std::string(dtddir) + "/t.dtd";
  // The temporary stream closes at the end of the statement, so the file is complete before any
  // case names it.
  std::ofstream(dtdfile) << "<!ENTITY two \"2\">\n";
  {
    doc::state t;
    // Were the unspoilt file refused, the cases made from it could be refused for the wrong
    // reason.
    ASSERT_FALSE(doc::read(g.data(), g.size(), t)) << "the base case itself must read";
  }
  struct {
    const char* name;
    std::string text;
    // A part of the expected reason, looked up with find. In the coordinate cases the numbers are
    // differences: "1 1 -2 -2" has its second point at (-1, -1). Entries are counted from 1 in the
    // messages.
    const char* why;
  } cases[] = {
      {"empty", "", "empty"},
      {"not XML", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "not well-formed"},
      {"other XML", HEAD + "<html><body/></html>", "not an SVG document"},
      {"SVG in no namespace", HEAD + "<svg><metadata/></svg>", "not an SVG document"},
      {"an SVG not ours", HEAD + SVG + "<metadata><x/></metadata><rect width=\"5\" height=\"5\"/></svg>",
       "not a drawing of this program"},
      {"ours outside metadata", sub(sub(g, "<metadata>", ""), "</metadata>", ""), "out of its place"},
      {"malformed", sub(g, "</metadata>", "</metadat>"), "not well-formed"},
      {"truncated in the numbers", g.substr(0, g.find("3 5") + 1), "a truncated file"},
      {"truncated in a tag", g.substr(0, g.find("<m:s>") + 3), "not well-formed"},
      {"truncated at the end", g.substr(0, g.size() - 3), "not well-formed"},
      {"truncated after the state", g.substr(0, g.find("<rect")), "a truncated file"},
      {"deeply nested", HEAD + SVG + rep("<g>", 100000) + rep("</g>", 100000) + "</svg>", "nested deeper"},
      {"billion laughs", laughs(), "a document type with declarations of its own"},
      {"external entity", HEAD + "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + SVG +
                              "<text>&x;</text></svg>",
       "a document type with declarations of its own"},
      {"empty declarations", sub(g, "<svg", "<!DOCTYPE svg [ ]>\n<svg"), "a document type with declarations"},
      {"entity of an unloaded type", sub(sub(g, "<svg", "<!DOCTYPE svg SYSTEM \"" + dtdfile + "\">\n<svg"),
                                         "-1 -1 2 2", "-1 -1 2 &two;"),
       "not well-formed XML: line 8: Entity 'two' not defined"},
      {"bytes not of their encoding", HEAD.substr(0, 19) + " encoding=\"SHIFT_JIS\"?>" + SVG + "\x81\xff\x80</svg>",
       "input conversion failed"},
      {"undeclared entity", sub(g, "-1 -1 2 2", "&x; -1 2 2"), "not well-formed"},
      {"coordinate beyond the grid", sub(g, "0 0 3 5", "0 0 5 5"), "segment 1: point (5, 5) lies outside"},
      {"coordinate far out", sub(g, "0 0 3 5", "0 0 3 999999999"), "lies outside"},
      {"negative coordinate", sub(g, "0 0 3 5", "0 -4 3 5"), "point (0, -4) lies outside"},
      {"half removed", sub(g, "-1 -1 2 2", "-1 0 2 2"), "segment 2: point (-1, 0)"},
      {"removed second point", sub(g, "-1 -1 2 2", "1 1 -2 -2"), "segment 2: point (-1, -1)"},
      {"NaN", sub(g, "0 0 3 5", "0 NaN 3 5"), "not an integer in range: \"NaN\""},
      {"non-integer", sub(g, "0 0 3 5", "0 0 3.0 5"), "not an integer in range: \"3.0\""},
      {"exponent", sub(g, "0 0 3 5", "0 0 3e0 5"), "not an integer"},
      {"plus sign", sub(g, "0 0 3 5", "0 0 +3 5"), "not an integer"},
      {"overlong number", sub(g, "0 0 3 5", "0 0 " + rep("9", 40) + " 5"), "not an integer"},
      {"incomplete entry", sub(g, "-1 -1 2 2", "-1 -1 2"), "incomplete segment"},
      {"more than declared", sub(g, "-1 -1 2 2", "-1 -1 2 2 2 2 0 0"), "more segments than the drawing declares"},
      {"fewer than declared", sub(g, "segments=\"2\"", "segments=\"3\""), "declares 3 segments but holds 2"},
      {"too many segments", sub(g, "segments=\"2\"", "segments=\"4194305\""), "too many segments: 4194305"},
      {"segment count negative", sub(g, "segments=\"2\"", "segments=\"-2\""), "a negative count of segments"},
      {"cursor beyond the grid", sub(g, "cursor=\"2 3\"", "cursor=\"9 3\""), "the cursor (9, 3) lies outside"},
      {"grid smaller than the cursor", sub(g, "grid=\"5 7\"", "grid=\"1 7\""), "the cursor (2, 3) lies outside"},
      {"grid of nothing", sub(g, "grid=\"5 7\"", "grid=\"0 7\""), "grid size 0 x 7 out of range"},
      {"grid too large", sub(g, "grid=\"5 7\"", "grid=\"5 1000001\""), "grid size 5 x 1000001 out of range"},
      {"grid one number", sub(g, "grid=\"5 7\"", "grid=\"5\""), "grid is not 2 integers"},
      {"thickness 0", sub(g, "thickness=\"1\"", "thickness=\"0\""), "thickness 0 out of range"},
      {"thickness 10", sub(g, "thickness=\"1\"", "thickness=\"10\""), "thickness 10 out of range"},
      {"multiplier 0", sub(g, "multiplier=\"1\"", "multiplier=\"0\""), "multiplier 0 out of range"},
      {"multiplier 17", sub(g, "multiplier=\"1\"", "multiplier=\"17\""), "multiplier 17 out of range"},
      {"multiplier NaN", sub(g, "multiplier=\"1\"", "multiplier=\"NaN\""), "multiplier is not an integer"},
      {"pending beyond the grid", sub(g, "pending=\"-1 -1\"", "pending=\"5 0\""), "pending point (5, 0) lies outside"},
      {"pending half none", sub(g, "pending=\"-1 -1\"", "pending=\"-1 3\""), "pending point (-1, 3)"},
      {"no thickness", sub(g, " thickness=\"1\"", ""), "lacks its thickness"},
      {"newer format", sub(g, "version=\"1\" grid", "version=\"2\" grid"), "newer version"},
      {"two states", sub(g, "</metadata>", "</metadata><metadata>" + g.substr(g.find("<m:drawing"), g.find("</metadata>") - g.find("<m:drawing")) + "</metadata>"),
       "two drawing states in one file"},
      {"unknown element in the state", sub(g, "<m:s>", "<m:s/><x/><m:s>"), "unknown element"},
      {"text in the state", sub(g, "<m:s>", "7<m:s>"), "text in the drawing state"},
  };
  // libxml2 says nothing of its own on stderr: the caller prints the one line
  std::fflush(stderr);
  FILE* err = std::tmpfile();
  ASSERT_TRUE(err);
  // Keeps the real stderr under another number while descriptor 2 points at the temporary file.
  // Working on the descriptor also catches output that bypasses this program's own streams.
  const int was2 = dup(2);
  dup2(fileno(err), 2);
  for (const auto& c : cases) {
    doc::state t;
    // Values unlike the defaults, so a reader that reset the state or filled it halfway before
    // refusing would be caught by the comparison with was.
    t.editor_x = 77, t.list = {seg{pt{1, 2}, pt{3, 4}}};
    const doc::state was = t;
    const failure why = doc::read(c.text.data(), c.text.size(), t);
    ASSERT_TRUE(why) << c.name << ": read";
    EXPECT_NE(why->find(c.why), std::string::npos) << c.name << ": " << *why;
    EXPECT_EQ(why->find('\n'), std::string::npos) << c.name << ": " << *why;
    EXPECT_TRUE(same(t, was)) << c.name;
    // With DOCSHOW set in the environment, the full reasons are listed for reading by eye.
    if (std::getenv("DOCSHOW")) std::printf("%-30s %s\n", c.name, why->c_str());
  }
  // Flushed before descriptor 2 is put back, so text still in the buffer lands in the temporary
  // file and is counted.
  std::fflush(stderr);
  dup2(was2, 2);
  close(was2);
  // Duplicated descriptors share one file position, so anything written through descriptor 2 would
  // have moved err away from 0.
  EXPECT_EQ(std::ftell(err), 0L) << "the reader wrote to stderr";
  std::fclose(err);
  std::remove(dtdfile.c_str());
  rmdir(dtddir);
}

// what load refuses before reading: a file too large for any drawing
// (sparse, 1 GB), and what is not a regular file
TEST(Doc, LoadRefuses) {
  char dir[] = "/tmp/mirutera-doc-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string big = std::string(dir) + "/big.svg", fifo = std::string(dir) + "/fifo.svg";
  const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Extends the empty file to 2^30 = 1073741824 bytes without writing data, the number the
  // expected reason quotes.
  ASSERT_EQ(ftruncate(fd, 1LL << 30), 0);
  close(fd);
  // Opening a FIFO for reading normally waits for a writer. None comes here, so a load that did so
  // would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct {
    std::string path, why;
  } cases[] = {{big, "too large: 1073741824 bytes"}, {fifo, "not a regular file"}, {"/dev/zero", "not a regular file"}};
  for (const auto& c : cases) {
    doc::state t;
    t.pxx = 5;
    const failure why = doc::load(c.path, t);
    ASSERT_TRUE(why) << c.path;
    EXPECT_NE(why->find(c.why), std::string::npos) << c.path << ": " << *why;
    EXPECT_EQ(t.pxx, 5);
  }
  // the same gigabyte in memory (mapped, never touched) is refused by its size too
  const int rfd = open(big.c_str(), O_RDONLY);
  ASSERT_GE(rfd, 0);
  void* m = mmap(nullptr, size_t(1) << 30, PROT_READ, MAP_PRIVATE, rfd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(rfd);
  ASSERT_NE(m, MAP_FAILED);
  doc::state t;
  const failure why = doc::read(static_cast<const char*>(m), size_t(1) << 30, t);
  // Unmapped before the assertions, which may return early; why does not need the mapping for its
  // text.
  munmap(m, size_t(1) << 30);
  ASSERT_TRUE(why);
  EXPECT_NE(why->find("too large: 1073741824 bytes"), std::string::npos) << *why;
  std::remove(big.c_str());
  std::remove(fifo.c_str());
  rmdir(dir);
}

// the same state in other spellings of the same XML: another prefix, the
// attributes in another order, comments, CDATA, character references, more
// text in one node than libxml2 builds a tree node of (nothing is built)
TEST(Doc, OtherSpellings) {
  const std::string g = good();
  doc::state want;
  ASSERT_FALSE(doc::read(g.data(), g.size(), want));
  // The whole start tag of the drawing state, from "<m:drawing" through its ">", so that its
  // attributes can be rearranged apart from the rest of the file.
  const std::string d = g.substr(g.find("<m:drawing"), g.find(">", g.find("<m:drawing")) + 1 - g.find("<m:drawing"));
  std::string moved = d;
  moved = sub(moved, " grid=\"5 7\"", "");
  // The old version attribute gives way to the grid, now with three spaces between its numbers,
  // and the next step puts a version at the front. In the other order this search would hit the
  // new version first.
  moved = sub(moved, " version=\"1\"", " grid=\"5   7\"");
  moved = sub(moved, "<m:drawing", "<m:drawing version=\"1\"");
  // Each must read as want. In the third, the comment vanishes, the CDATA adds " 2 " and &#50; is
  // the digit 2, so the numbers are again -1 -1 2 2. The 11000000 spaces exceed libxml2's usual
  // limit of ten million bytes for one text node.
  const std::string cases[] = {
      sub(sub(sub(sub(sub(g, "m:drawing", "q:drawing"), "xmlns:m", "xmlns:q"), "</m:drawing", "</q:drawing"), "m:s",
              "q:s"),
          "/m:s", "/q:s"),
      sub(g, d, moved),
      sub(g, "-1 -1 2 2", "<!-- removed -->-1 -1<![CDATA[ 2 ]]>&#50;"),
      sub(g, "-1 -1 2 2", "-1 -1 2 2" + rep(" ", 11000000)),
      sub(g, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", ""),
      // the type SVG 1.1 files name, never fetched (no network here either way)
      sub(g, "<svg", "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"\n  "
                     "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<svg"),
      sub(g, "<svg", "<!DOCTYPE svg SYSTEM \"file:///etc/passwd\">\n<svg"),
  };
  for (const std::string& c : cases) {
    doc::state t;
    const failure why = doc::read(c.data(), c.size(), t);
    ASSERT_FALSE(why) << *why << "\n" << c.substr(0, 600);
    EXPECT_TRUE(same(t, want)) << c.substr(0, 600);
  }
}

// --- the editor's own states ---

namespace {
// Copies the editor's globals, so a state taken before editor(false) is not changed by that call.
doc::state now() {
  doc::state s;
  s.editor_x = editor_x, s.editor_y = editor_y, s.pointer_x = pointer_x, s.pointer_y = pointer_y;
  s.temp_p = temp_p, s.senpx = senpx, s.pxx = pxx;
  s.list.assign(p_list.begin(), p_list.end());
  return s;
}
} // namespace

// every state the editor's keys lead to passes the checks and reopens as
// itself, taken after a frame's commands and between its move and the
// grid's growth alike
TEST(Doc, EditorStates) {
  ASSERT_EQ(started(), 0) << SDL_GetError();
  reset();
  rs = 9;
  testing::internal::CaptureStdout(); // the rows Shift+Space prints
  int checked = 0;
  size_t most = 0;
  for (int step = 0; step < 3000; step++) {
    // One draw of 0 to 99 picks the step's key: Space 45 times in 100, down and right 12 each, up
    // and left 8 each, W and S 7 each. Escape needs k = 99 and a further one in four, about once
    // in 400 steps, so that drawings have time to grow.
    const int k = rnd(100);
    keyu = k < 8, keyd = k >= 8 && k < 20, keyl = k >= 20 && k < 28, keyr = k >= 28 && k < 40;
    keysp = k >= 40 && k < 85, keysh = keysp && rnd(6) == 0, keyes = k == 99 && rnd(4) == 0;
    keyw = k >= 85 && k < 92, keys = k >= 92 && k < 99;
    atai();
    for (int half = 0; half < 2; half++) {
      if (half) editor(false);
      // Checks about one state in eight, as writing and reading each would be slow. editor(false)
      // has already run by then, so skipping a check does not change the editor's course.
      if (rnd(8)) continue;
      const doc::state s = now();
      ASSERT_FALSE(doc::check(s)) << *doc::check(s) << " at step " << step;
      const std::string f = doc::write(s);
      doc::state t;
      const failure why = doc::read(f.data(), f.size(), t);
      ASSERT_FALSE(why) << *why << " at step " << step;
      ASSERT_TRUE(same(s, t)) << "at step " << step;
      checked++;
      most = std::max(most, s.list.size());
    }
    keyu = keyd = keyl = keyr = keysp = keysh = keyes = keyw = keys = 0;
  }
  testing::internal::GetCapturedStdout();
  // The 6000 chances give about 750 checks. These two bounds make sure that the random keys really
  // led to many states and to drawings of some size.
  EXPECT_GT(checked, 500);
  EXPECT_GT(most, 50u);
  reset();
  p_list.clear();
  touched();
}

// readers on several threads at once, the first reads of the process among
// them, each with its own answer (libxml2's start and its error handlers
// are per process and per thread)
TEST(Doc, Threads) {
  // Differs from g in one closing tag, so the expected error is known exactly.
  const std::string g = good(), bad = sub(good(), "</metadata>", "</metadat>");
  std::vector<std::thread> ts;
  // The threads count their mistakes here, and the one assertion is made after they have ended.
  std::atomic<int> wrong{0};
  for (int i = 0; i < 8; i++)
    ts.emplace_back([&, i] {
      for (int k = 0; k < 200; k++) {
        // Neighbouring threads start on different files and each thread alternates, so good and
        // bad reads overlap and an error handler shared by mistake could show.
        const std::string& f = (i + k) % 2 ? g : bad;
        doc::state t;
        const failure why = doc::read(f.data(), f.size(), t);
        // f refers to g or bad itself, so comparing addresses tells which was read. A read is
        // wrong if its verdict does not fit the file, or if the refusal gives another reason than
        // the mismatched tag.
        if (bool(why) != (&f == &bad) || (why && why->find("Opening and ending tag mismatch") == std::string::npos))
          wrong++;
      }
    });
  // Joined before the count is read, and before g and bad, which the threads use by reference, go
  // out of scope.
  for (auto& t : ts) t.join();
  EXPECT_EQ(wrong.load(), 0);
}
