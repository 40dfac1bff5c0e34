// mkman: the library's manual pages, one a function family, made from the
// comments of nmlib.h (its first lines say how they are marked). run by
// the build; it fails when the header's pages are not the ones named, so
// the build's list of pages and the header never part.
// usage: mkman NMLIB.H OUTDIR DATE VERSION LIBEXECDIR PAGE...
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

struct entry {
  std::vector<std::string> names, decls;
  std::vector<std::string> text, ret, thr; // comment lines by part
};
struct page {
  std::string name, summary;
  std::map<std::string, std::vector<std::string>> sec; // intro, order, ...
  std::vector<entry> ents;
};

bool starts(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}
// the text of a comment line: "//" alone is a paragraph's end, kept as ""
std::string ctext(const std::string& l) { return l.size() > 3 ? l.substr(3) : ""; }

// the names the pages document, which keep their case at a sentence's start
std::vector<std::string> known;

// the comments' sentences start in lower case; the pages' in capitals,
// but for a name of the library's
std::string cap(std::string s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (i != 0 && !(i >= 2 && s[i - 2] == '.' && s[i - 1] == ' ' && (i < 3 || s[i - 3] != '.'))) continue;
    if (s[i] < 'a' || s[i] > 'z') continue;
    std::string w = s.substr(i, s.find_first_of(" ,.;(", i) - i);
    bool name = w.find_first_of(":_0123456789") != std::string::npos;
    for (const std::string& k : known) name |= k == w;
    if (!name) s[i] = static_cast<char>(s[i] - 'a' + 'A');
  }
  return s;
}

// roff-safe text: backslashes escaped, no request at a line's start
std::string esc(const std::string& s) {
  std::string o;
  for (char c : s) o += c == '\\' ? std::string("\\e") : std::string(1, c);
  if (!o.empty() && (o[0] == '.' || o[0] == '\'')) o = "\\&" + o;
  return o;
}

// the declared name: the word before the first "(", else the struct's, else the last word
std::string declname(const std::string& d) {
  if (starts(d, "struct ")) return d.substr(7, d.find_first_of(" {", 7) - 7);
  size_t p = d.find('(');
  std::string h = d.substr(0, p);
  if (p == std::string::npos) h = h.substr(0, h.find_first_of(";="));
  h = trim(h);
  size_t s = h.find_last_of(" *&");
  return s == std::string::npos ? h : h.substr(s + 1);
}

// comment lines as paragraphs and "- " bullets, their continuations
// indented by two spaces
void prose(std::ostream& o, const std::vector<std::string>& ls, const std::string& subst) {
  std::vector<std::pair<bool, std::string>> blocks; // (a bullet, its text)
  bool open = false;
  for (std::string l : ls) {
    for (size_t p; (p = l.find("${libexecdir}")) != std::string::npos;) l.replace(p, 13, subst);
    if (l.empty()) {
      open = false;
    } else if (starts(l, "- ")) {
      blocks.push_back({true, trim(l.substr(2))}), open = true;
    } else if (open && (!blocks.back().first || starts(l, "  "))) {
      blocks.back().second += " " + trim(l);
    } else {
      blocks.push_back({false, trim(l)}), open = true;
    }
  }
  for (const auto& b : blocks) o << (b.first ? ".IP \\(bu 2\n" : ".PP\n") << esc(cap(b.second)) << "\n";
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string names(const entry& e) {
  std::string o;
  for (const std::string& n : e.names) o += (o.empty() ? "" : ", ") + std::string("nm::") + n;
  return o;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: mkman NMLIB.H OUTDIR DATE VERSION LIBEXECDIR PAGE...\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "mkman: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<page> pages;
  std::vector<std::string>* sec = nullptr; // the section being read
  std::vector<std::string> pend;           // comment lines above the next declaration
  bool after = false;                      // the last line ended a declaration
  std::string l;
  while (std::getline(in, l)) {
    if (starts(l, "//@ page ")) {
      std::string r = l.substr(9);
      size_t sp = r.find(' ');
      pages.push_back({r.substr(0, sp), sp == std::string::npos ? "" : r.substr(sp + 1), {}, {}});
      sec = nullptr, pend.clear(), after = false;
    } else if (starts(l, "//@ ")) {
      if (pages.empty()) continue;
      sec = &pages.back().sec[trim(l.substr(4))];
    } else if (starts(l, "// ---")) {
      sec = nullptr, pend.clear(), after = false;
    } else if (starts(l, "//")) {
      (sec ? *sec : pend).push_back(ctext(l));
      after = false;
    } else if (trim(l).empty() || l[0] == '#' || starts(l, "namespace") || l[0] == '}') {
      sec = nullptr, pend.clear(), after = false;
    } else if (!pages.empty()) {
      sec = nullptr;
      // the declaration, to its ";" outside braces
      std::string d = l;
      int depth = 0;
      auto count = [&](const std::string& s) {
        for (char c : s) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
      };
      count(l);
      while ((depth > 0 || trim(d).back() != ';') && std::getline(in, l)) d += "\n" + l, count(l);
      if (pend.empty() && !after) {
        std::fprintf(stderr, "mkman: %s: no comment above %s\n", argv[1], trim(d).c_str());
        return 1; // every declaration of a page is in its reference
      }
      if (!after) {
        entry e;
        int part = 0;
        for (const std::string& c : pend) {
          std::string t = c;
          if (starts(t, "returns: ")) part = 1, t = t.substr(9);
          else if (starts(t, "throws: ")) part = 2, t = t.substr(8);
          (part == 0 ? e.text : part == 1 ? e.ret : e.thr).push_back(t);
        }
        pages.back().ents.push_back(e);
      }
      entry& e = pages.back().ents.back();
      std::string n = declname(d);
      bool seen = false;
      for (const std::string& m : e.names) seen |= m == n;
      if (!seen) e.names.push_back(n);
      e.decls.push_back(d);
      pend.clear(), after = true;
    }
  }

  std::vector<std::string> want(argv + 6, argv + argc), got;
  for (const page& p : pages) got.push_back(p.name);
  if (got != want) {
    std::string g;
    for (const std::string& n : got) g += " " + n;
    std::fprintf(stderr, "mkman: %s has the pages%s, not the ones the build names\n", argv[1], g.c_str());
    return 1;
  }
  for (const page& p : pages) {
    known.push_back(p.name);
    for (const entry& e : p.ents) known.insert(known.end(), e.names.begin(), e.names.end());
  }
  const std::string out = argv[2], date = argv[3], ver = argv[4], libexec = argv[5];
  for (const page& p : pages) {
    std::string fn = out + "/" + p.name + ".3";
    std::ofstream o(fn);
    auto has = [&](const char* k) { return p.sec.count(k) && !p.sec.at(k).empty(); };
    auto section = [&](const char* k) {
      if (has(k)) prose(o, p.sec.at(k), libexec);
    };
    std::string all;
    for (const entry& e : p.ents)
      for (const std::string& n : e.names)
        if (n != p.name) all += ", " + n;
    o << ".TH " << upper(p.name) << " 3 " << date << " \"nmlib " << ver << "\" \"nmlib manual\"\n";
    o << ".SH NAME\n" << p.name << all << " \\- " << esc(p.summary) << "\n";
    o << ".SH LIBRARY\nnmlib, \\fIlibnmlib.so.1\\fP (\\fBpkg\\-config \\-\\-cflags \\-\\-libs nmlib\\fP; in CMake,\n"
         "\\fBfind_package(nmlib)\\fP and the target \\fBnmlib::nmlib\\fP)\n";
    o << ".SH SYNOPSIS\n.nf\n.B #include <nmlib.h>\n.PP\n.B namespace nm {\n";
    for (const entry& e : p.ents)
      for (const std::string& d : e.decls) {
        std::string line;
        for (size_t i = 0; i <= d.size(); ++i) {
          if (i == d.size() || d[i] == '\n') {
            o << esc(line) << "\n";
            line.clear();
          } else {
            line += d[i];
          }
        }
      }
    o << ".B }\n.fi\n";
    o << ".SH DESCRIPTION\n";
    section("intro");
    for (const entry& e : p.ents) {
      o << ".TP\n.B " << names(e) << "\n";
      std::vector<std::string> t = e.text.empty() ? e.ret : e.text;
      std::string s;
      for (const std::string& x : t) s += (s.empty() ? "" : " ") + trim(x);
      o << esc(cap(s)) << "\n";
    }
    if (has("order")) o << ".SH CALL ORDER\n", section("order");
    o << ".SH RETURN VALUE\n";
    bool any = false;
    for (const entry& e : p.ents) {
      if (e.ret.empty()) continue;
      std::string s;
      for (const std::string& x : e.ret) s += (s.empty() ? "" : " ") + trim(x);
      o << ".TP\n.B " << names(e) << "\n" << esc(cap(s)) << "\n";
      any = true;
    }
    o << (any ? ".PP\nThe others return nothing.\n" : "None of these returns a value.\n");
    o << ".SH ERRORS\n";
    section("errors");
    for (const entry& e : p.ents) {
      if (e.thr.empty()) continue;
      std::string s;
      for (const std::string& x : e.thr) s += (s.empty() ? "" : " ") + trim(x);
      o << ".TP\n.B " << names(e) << "\n" << esc(cap(s)) << "\n";
    }
    if (has("threads")) o << ".SH THREADS\n", section("threads");
    if (has("environment")) o << ".SH ENVIRONMENT\n", section("environment");
    if (has("files")) o << ".SH FILES\n", section("files");
    o << ".SH SEE ALSO\n";
    std::string see;
    for (const page& q : pages)
      if (q.name != p.name) see += (see.empty() ? "" : ",\n") + std::string(".BR ") + q.name + " (3)";
    o << see << "\n";
    if (!o) {
      std::fprintf(stderr, "mkman: cannot write %s\n", fn.c_str());
      return 1;
    }
  }
  return 0;
}
