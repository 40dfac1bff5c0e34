// writes nmlibdat/nmlibdat.cpp: the character list and one 30x40 glyph per
// character, each a base64 PNG (rgb, three colours), drawn from Noto Sans CJK
// JP Bold. needs libfreetype-dev, libpng-dev and fonts-noto-cjk. re-run with
//   cmake -B build -DMIRUTERA_TOOLS=ON && cmake --build build --target mkfont
//   build/tools/mkfont nmlibdat/nmlibdat.cpp [sheet.png]
// the same font file gives the same output byte for byte. the optional sheet
// is every glyph in a 30-wide table, to look at.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base64.h"
#include "u8.h"

static const char* FONTFILE = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
static const char* FAMILY = "Noto Sans CJK JP";

// the list: its fixed head, then kanji (those of the status band first, then
// common joyo kanji by newspaper frequency; 力 comes back among them, 地 and
// 世 at the end), the voiced kana and a few symbols, ~ again among them.
// lookups take a character's last place, so repeats are harmless.
static const char* HEAD =
    "0123456789!?「」()＊*qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM+-ー・."
    "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゐゆゑよらりるれろわをん"
    "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤヰユヱヨラリルレロワヲン"
    "、。_=/っッゃャゅュょョぁァぃィぅゥぇェぉォ゛゜©～";
static const char* KANJI =
    "保倍像出制削力加変太存度御整更点率画線解調追透過除"
    "日一国会人年大十二本中長三同時政事自行社見月分議後前民生連五発間対上部東者党地合市業内相方四定今"
    "回新場金員九入選立開手米力学問高代明実円関決子動京全目表戦経通外最言氏現理体化田当八六約主題下首"
    "意法不来作性的要用治務強気小七成期公持野協取都和統以機平総山思家話世受区領多県続進正安設改数記院"
    "女初北午指権心界支第産結百派教報済書府活原先共得名交資予川向際査勝面委告軍文反元重近千考判認海参"
    "売利組知案道信策集在件団別物側任引使求所次水半品昨論計死官増係感特情投示打男基私各始島直両朝革価"
    "式確村提運終挙果西勢減台広容必地世";
static const char* KANA =
    "がぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽ"
    "ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポヴ";
static const char* SYMBOLS = "～々【】＝：:’'%^";

constexpr int W = 30, H = 40, EM = 30, BASE = 29; // cell, em and baseline row
constexpr int TOP = 3, BOTTOM = 35;               // strokes stay in these rows
constexpr int SX = 2, SY = 2;                     // shadow offset
constexpr long THIN = -24;                        // 26.6 units: 0.375 px thinner

enum { BG, INK, SHADOW };
static const unsigned char RGB[3][3] = {{0, 0, 255}, {255, 255, 255}, {0, 0, 25}};

static void die(const std::string& m) {
  std::fprintf(stderr, "mkfont: %s\n", m.c_str());
  std::exit(1);
}

static std::u32string utf8(const std::string& s) {
  std::u32string out;
  size_t at;
  if (!u8::dec(s, out, at)) die("malformed UTF-8 at byte " + std::to_string(at));
  return out;
}

using cell = std::vector<unsigned char>; // W * H of BG, INK, SHADOW

// renders cp with its advance centred in the cell and the baseline at BASE
static cell render(FT_Face f, char32_t cp) {
  FT_UInt gi = FT_Get_Char_Index(f, cp);
  if (!gi) die("the font has no glyph for U+" + std::to_string(unsigned(cp)));
  if (FT_Load_Glyph(f, gi, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO)) die("cannot load a glyph");
  FT_GlyphSlot g = f->glyph;
  // bold at this size fills the counters of dense kanji: thin it a little
  FT_Outline_EmboldenXY(&g->outline, THIN, THIN);
  if (FT_Render_Glyph(g, FT_RENDER_MODE_MONO)) die("cannot render a glyph");
  const FT_Bitmap& b = g->bitmap;
  int adv = int((g->advance.x + 32) >> 6);
  int x0 = (W - adv) / 2 + g->bitmap_left, y0 = BASE - g->bitmap_top;
  cell c(W * H, BG);
  for (unsigned y = 0; y < b.rows; y++)
    for (unsigned x = 0; x < b.width; x++) {
      if (!(b.buffer[y * b.pitch + x / 8] & (0x80 >> x % 8))) continue;
      int cx = x0 + int(x), cy = y0 + int(y);
      if (cx < 0 || cx >= W || cy < TOP || cy > BOTTOM)
        die("U+" + std::to_string(unsigned(cp)) + " does not fit the cell");
      c[cy * W + cx] = INK;
    }
  for (int y = H - 1; y >= SY; y--)
    for (int x = W - 1; x >= SX; x--)
      if (c[y * W + x] == BG && c[(y - SY) * W + x - SX] == INK) c[y * W + x] = SHADOW;
  return c;
}

static void pngwrite(png_structp p, png_bytep d, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
  out->insert(out->end(), d, d + n);
}

// rgb png, no filtering and the strongest deflate: the smallest for these
static std::vector<std::uint8_t> png(const std::vector<unsigned char>& rgb, int w, int h) {
  std::vector<std::uint8_t> out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop i = png_create_info_struct(p);
  if (!p || !i || setjmp(png_jmpbuf(p))) die("libpng failed");
  png_set_write_fn(p, &out, pngwrite, nullptr);
  png_set_IHDR(p, i, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(p, 9);
  png_set_filter(p, 0, PNG_FILTER_NONE);
  png_write_info(p, i);
  for (int y = 0; y < h; y++) png_write_row(p, const_cast<png_bytep>(&rgb[size_t(y) * w * 3]));
  png_write_end(p, i);
  png_destroy_write_struct(&p, &i);
  return out;
}

static std::vector<unsigned char> torgb(const cell& c) {
  std::vector<unsigned char> rgb;
  for (unsigned char v : c) rgb.insert(rgb.end(), RGB[v], RGB[v] + 3);
  return rgb;
}

static std::string sfntname(FT_Face f, FT_UShort id) {
  FT_SfntName n;
  for (FT_UInt k = 0, m = FT_Get_Sfnt_Name_Count(f); k < m; k++)
    if (!FT_Get_Sfnt_Name(f, k, &n) && n.name_id == id && n.platform_id == TT_PLATFORM_MICROSOFT &&
        n.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES) {
      std::u32string s; // utf-16be, all within the bmp in these fields
      for (FT_UInt j = 0; j + 1 < n.string_len; j += 2) s += char32_t(n.string[j] << 8 | n.string[j + 1]);
      return u8::enc(s);
    }
  return "";
}

static std::string quote(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    o += c;
  }
  return o + "\"";
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: mkfont OUT.cpp [SHEET.png]\n");
    return 2;
  }
  const std::string list8 = std::string(HEAD) + KANJI + KANA + SYMBOLS;
  const std::u32string list = utf8(list8);
  std::map<char32_t, int> seen;
  for (char32_t c : list) seen[c]++;
  std::map<char32_t, int> twice{{U'～', 2}, {U'力', 2}, {U'地', 2}, {U'世', 2}};
  for (auto& [c, n] : seen)
    if (n != 1 && twice[c] != n) die("a character is repeated that should not be");
  if (utf8(HEAD).size() != 198 || list.size() != 542 || seen.size() != 538)
    die("the character list is not the one wanted");

  FT_Library lib;
  if (FT_Init_FreeType(&lib)) die("cannot start freetype");
  FT_Face f = nullptr;
  for (long k = 0;; k++) { // the collection holds every cjk variant: find jp
    FT_Face t;
    if (FT_New_Face(lib, FONTFILE, k, &t)) break;
    if (std::string(t->family_name) == FAMILY && std::string(t->style_name) == "Bold") {
      f = t;
      break;
    }
    FT_Done_Face(t);
  }
  if (!f) die(std::string("no ") + FAMILY + " Bold in " + FONTFILE);
  if (FT_Set_Pixel_Sizes(f, 0, EM)) die("cannot set the size");

  std::vector<std::string> b64s;
  std::vector<cell> cells;
  size_t bytes = 0;
  for (char32_t c : list) {
    cells.push_back(render(f, c));
    auto p = png(torgb(cells.back()), W, H);
    bytes += p.size();
    b64s.push_back(b64::enc(p.data(), p.size()));
  }

  std::ofstream out(argv[1], std::ios::binary);
  out << "// generated by tools/mkfont; do not edit.\n"
      << "// glyphs drawn from " << FAMILY << " Bold (" << sfntname(f, TT_NAME_ID_VERSION_STRING)
      << "),\n// " << sfntname(f, TT_NAME_ID_COPYRIGHT) << "\n"
      << "// licensed under the SIL Open Font License 1.1: see FONT-LICENSE beside this file.\n"
      << "#include \"nmlibdat.h\"\n\nnamespace nm {\n\n"
      << "// [0] the character list, [k + 1] the 30x40 rgb png of character k, in base64\n"
      << "static const std::vector<std::string> fdl{\n    " << quote(list8) << ",\n";
  for (const std::string& g : b64s) out << "    " << quote(g) << ",\n";
  out << "};\n\nconst std::vector<std::string>& fontdata() { return fdl; }\n\n} // namespace nm\n";
  if (!out) die(std::string("cannot write ") + argv[1]);
  std::printf("mkfont: %zu glyphs, %zu png bytes (%.0f each)\n", cells.size(), bytes,
              double(bytes) / cells.size());

  if (argc == 3) { // 30 glyphs a row, 1 px apart on black
    const int cols = 30, rows = int((cells.size() + cols - 1) / cols);
    const int sw = cols * (W + 1), sh = rows * (H + 1);
    std::vector<unsigned char> rgb(size_t(sw) * sh * 3, 0);
    for (size_t k = 0; k < cells.size(); k++)
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
          size_t o = (size_t((k / cols) * (H + 1) + y) * sw + (k % cols) * (W + 1) + x) * 3;
          for (int j = 0; j < 3; j++) rgb[o + j] = RGB[cells[k][y * W + x]][j];
        }
    auto p = png(rgb, sw, sh);
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<char*>(p.data()), p.size());
  }
  FT_Done_Face(f);
  FT_Done_FreeType(lib);
  return 0;
}
