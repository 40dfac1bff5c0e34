// the recovery journal: while the drawing has changes that no file holds,
// what it takes to make it again is on disk, so that a crash, a kill or a
// power cut loses at most the last second. a clean end removes it.
//
// one slot a running editor, N.lock and N.journal in
// $XDG_STATE_HOME/mirutera (~/.local/state/mirutera): a slot is taken by an
// open-file-description lock on N.lock (F_OFD_SETLK), never by a PID, so two
// editors keep two journals, and a slot whose lock can be had belongs to no
// running editor: what its journal holds is an earlier run's, brought back.
//
// the journal is text: a header line, then a base (the drawing as a
// document, and its file's name) and one line for each frame in which keys
// changed anything since (the flags and the undo and redo commands, as
// keytab's rows set them). bringing it back plays those frames through the
// editor's own steps, so the undo history since the base comes back too.
// a base is written anew where keys alone could not make the drawing again:
// a file saved or opened, and an undo or redo of a step older than the base.
//
// the frame's thread only appends a few bytes to a list, and hands a base
// over as a copy of the state; a writer thread serialises it, writes and
// syncs what is new within 200 ms of it (and sleeps while nothing comes),
// and empties the journal while the drawing is saved. a new base replaces the journal by rename, so the file
// holds the old journal or the whole new one
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "doc.h"
#include "internal.h"
#include "journal.h"
#include "keytab.h"
#include "tr.h"

namespace idx {
namespace journal {

const char HEADER[] = "mirutera-journal ";
constexpr int FORMAT = 1;

namespace {

std::string dir;         // the journals' folder
std::string lockp, logp; // this run's slot
int lockfd = -1;

// what the writer is given, in order: lines, or a state to become the base
struct piece {
  std::string text;
  std::unique_ptr<doc::state> base; // when set: a new journal, this its base
  std::string path;                 // the base's file
};

std::mutex mu;
std::condition_variable cv;
std::vector<piece> todo; // for the writer
bool want = false;       // the drawing has unsaved changes: the journal is to hold it
bool stop = false, flushing = false;
bool due = false; // something came for the writer
unsigned long long asked = 0, did = 0; // flushes asked for and done
std::thread writer;
bool live = false; // start() found a folder and a slot
bool quiet = false; // frames played back from a journal are not written again
bool rebase = false; // a base is due at the frame's end
unsigned long long baseid = 0; // no step up to this one is in the journal's history

std::string why(const std::string& what) { return what + ": " + std::strerror(errno); }

bool mkdirs(const std::string& p) {
  for (std::size_t i = 1; i <= p.size(); i++)
    if (i == p.size() || p[i] == '/') {
      const std::string q = p.substr(0, i);
      if (mkdir(q.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  return true;
}

// the writer's own: the journal file's content so far, and the file
std::string head;      // header and base, as written
std::vector<std::string> lines; // since the base
std::size_t written = 0; // how many of lines the file holds
bool infile = false;     // the file holds head

bool writeall(int fd, const std::string& s) {
  const char* p = s.data();
  std::size_t n = s.size();
  while (n) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k, n -= std::size_t(k);
  }
  return true;
}

std::string said; // the writer's last complaint, said once
void complain(const std::string& w) {
  if (w == said) return;
  said = w;
  std::fprintf(stderr, _("mirutera: the recovery journal %s: %s\n"), logp.c_str(), w.c_str());
}

// the file made anew: head and every line, through a temporary renamed over it
void rewrite() {
  const std::string tmp = logp + ".new";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return complain(why("cannot write"));
  std::string all = head;
  for (const std::string& l : lines) all += l;
  const bool ok = writeall(fd, all) && fdatasync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), logp.c_str()) != 0) {
    complain(why("cannot write"));
    ::unlink(tmp.c_str());
    return;
  }
  // the new name on the disk too, so that a power cut leaves one of the two
  if (const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) fsync(d), ::close(d);
  infile = true, written = lines.size(), said.clear();
}

void append() {
  const int fd = ::open(logp.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return rewrite();
  std::string s;
  for (std::size_t i = written; i < lines.size(); i++) s += lines[i];
  const bool ok = writeall(fd, s) && fdatasync(fd) == 0;
  ::close(fd);
  if (!ok) return complain(why("cannot write"));
  written = lines.size();
}

void empty() {
  const int fd = ::open(logp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd >= 0) fdatasync(fd), ::close(fd);
  infile = false, written = 0;
}

std::string baserecord(const doc::state& s, const std::string& path) {
  const std::string d = doc::write(s);
  return "b " + std::to_string(path.size()) + " " + std::to_string(d.size()) + "\n" + path + d + "\n";
}

void run() {
  std::unique_lock<std::mutex> l(mu);
  for (;;) {
    // asleep while nothing comes (an idle editor wakes no thread), then what
    // comes within 200 ms written at once
    cv.wait(l, [] { return stop || flushing || due; });
    cv.wait_for(l, std::chrono::milliseconds(200), [] { return stop || flushing; });
    due = false;
    std::vector<piece> got;
    got.swap(todo);
    const bool keep = want, ending = stop;
    const unsigned long long ask = asked;
    l.unlock();
    bool fresh = false;
    for (piece& p : got)
      if (p.base) {
        head = std::string(HEADER) + std::to_string(FORMAT) + "\n" + baserecord(*p.base, p.path);
        lines.clear(), fresh = true;
      } else {
        lines.push_back(std::move(p.text));
      }
    if (!ending) {
      if (!keep) {
        if (infile) empty();
      } else if (fresh || !infile) {
        rewrite();
      } else if (written < lines.size()) {
        append();
      }
    }
    l.lock();
    did = ask;
    flushing = false;
    cv.notify_all();
    if (ending) return;
  }
}

// --- reading a journal back ---

// one frame's line: the flags and the commands, by keytab's rows
std::string frameline() {
  std::string s = "f ";
  for (std::size_t i = 0; i < keytab::COUNT; i++)
    if (keytab::TABLE[i].flag && *keytab::TABLE[i].flag && keytab::TABLE[i].flag != &keyb) {
      bool first = true; // a flag set by several rows is written once
      for (std::size_t j = 0; j < i; j++) first &= keytab::TABLE[j].flag != keytab::TABLE[i].flag;
      if (first) s += keytab::TABLE[i].name, s += ' ';
    }
  if (keysh) s += "lshift ";
  for (int c : core.cmds)
    if (c == keytab::UNDO) s += "undo ";
    else if (c == keytab::REDO) s += "redo ";
  s.back() = '\n';
  return s;
}

// a frame's line back into the flags and commands; false: not one
bool readframe(const std::string& l) {
  std::size_t at = 2;
  while (at < l.size()) {
    std::size_t e = l.find(' ', at);
    if (e == std::string::npos) e = l.size();
    const std::string w = l.substr(at, e - at);
    at = e + 1;
    if (w == "lshift") keysh = 1;
    else if (w == "undo") core.cmds.push_back(keytab::UNDO);
    else if (w == "redo") core.cmds.push_back(keytab::REDO);
    else if (const keytab::key* k = keytab::named(w.c_str()); k && k->flag && k->flag != &keyb) *k->flag = 1;
    else return false;
  }
  return true;
}

void putbase(const doc::state& d, const std::string& path) {
  reset();
  editor_x = d.editor_x, editor_y = d.editor_y, pointer_x = d.pointer_x, pointer_y = d.pointer_y;
  temp_p = d.temp_p, senpx = d.senpx, pxx = d.pxx;
  p_list.assign(d.list.begin(), d.list.end());
  touched();
  core.path = path;
  baseid = hserial();
}

} // namespace

// the journal's text played into the editor; nothing, or why not (the
// editor is then as reset() left it). an unfinished last record is what a
// crash in the middle of a write leaves: it is passed over
failure replay(const std::string& t, std::size_t* used) {
  const std::string h = HEADER;
  if (t.compare(0, h.size(), h) != 0) return std::string("not a recovery journal");
  std::size_t at = t.find('\n');
  if (at == std::string::npos) return std::string("cut short in its first line");
  const int v = std::atoi(t.c_str() + h.size());
  if (v > FORMAT) return "from a newer version (format " + std::to_string(v) + ", this one reads " + std::to_string(FORMAT) + ")";
  if (v < 1) return std::string("a bad format number");
  at++;
  quiet = true;
  struct unquiet {
    ~unquiet() { quiet = false; }
  } uq;
  reset();
  for (int n = 2; at < t.size(); n++) {
    if (used) *used = at;
    const std::size_t nl = t.find('\n', at);
    if (nl == std::string::npos) break; // unfinished
    const std::string l = t.substr(at, nl - at);
    if (l.compare(0, 2, "b ") == 0) {
      unsigned long long pl = 0, dl = 0;
      if (std::sscanf(l.c_str(), "b %llu %llu", &pl, &dl) != 2) return "line " + std::to_string(n) + ": a bad base";
      const std::size_t from = nl + 1;
      // lengths past the text are an unfinished base; each is bounded before
      // they are added, so a damaged pair cannot wrap round to a small sum
      if (pl > t.size() || dl > t.size() || t.size() - from < pl + dl + 1) break;
      if (t[from + pl + dl] != '\n') return "line " + std::to_string(n) + ": a base of the wrong length";
      doc::state d;
      if (const auto w = doc::read(t.data() + from + pl, dl, d)) return "line " + std::to_string(n) + ": " + *w;
      putbase(d, t.substr(from, pl));
      at = from + pl + dl + 1;
      continue;
    }
    if (l.compare(0, 2, "f ") != 0 && l != "f") return "line " + std::to_string(n) + ": not understood";
    for (std::size_t i = 0; i < keytab::COUNT; i++)
      if (keytab::TABLE[i].flag) *keytab::TABLE[i].flag = 0;
    keysh = 0;
    core.cmds.clear();
    if (!readframe(l)) return "line " + std::to_string(n) + ": not understood";
    atai();
    editor(false);
    at = nl + 1;
  }
  if (used && at >= t.size()) *used = t.size();
  for (std::size_t i = 0; i < keytab::COUNT; i++)
    if (keytab::TABLE[i].flag) *keytab::TABLE[i].flag = 0;
  keysh = 0;
  core.cmds.clear();
  core.savedat = ~0ull; // no file holds it
  return std::nullopt;
}

bool quieted() { return quiet; }

std::string folder() {
  const char* x = std::getenv("XDG_STATE_HOME");
  if (x && *x == '/') return std::string(x) + "/mirutera";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/") + "/.local/state/mirutera";
}

static std::string slurp(const std::string& p, std::string& out) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? "" : why("cannot read");
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "not a file";
  }
  if (st.st_size > doc::MAXFILE * 2) {
    ::close(fd);
    return "too large";
  }
  out.resize(std::size_t(st.st_size));
  std::size_t have = 0;
  while (have < out.size()) {
    const ssize_t k = ::read(fd, &out[have], out.size() - have);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    have += std::size_t(k);
  }
  out.resize(have);
  ::close(fd);
  return "";
}

void start(bool recover) {
  dir = folder();
  head.clear(), lines.clear(), written = 0, infile = false, said.clear();
  todo.clear(), want = false, stop = false, flushing = false, due = false, rebase = false, baseid = 0;
  if (!mkdirs(dir)) {
    std::fprintf(stderr, _("mirutera: no recovery journal, going on without it: %s\n"), why(dir).c_str());
    return;
  }
  bool back = false;
  // slot n's lock, or -1 when another editor holds it
  auto claim = [&](int n) {
    const std::string lp = dir + "/" + std::to_string(n) + ".lock";
    const int fd = ::open(lp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) return ::close(fd), -1; // another editor's
    return fd;
  };
  auto journalof = [&](int n) { return dir + "/" + std::to_string(n) + ".journal"; };
  auto held = [&](int n) {
    struct stat st {};
    return ::stat(journalof(n).c_str(), &st) == 0 && st.st_size > 0;
  };
  // first an earlier run's journal, the lowest that no running editor holds
  std::vector<int> there;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      char* end;
      const long n = std::strtol(e->d_name, &end, 10);
      if (end != e->d_name && std::strcmp(end, ".journal") == 0 && n >= 0 && n < 100000) there.push_back(int(n));
    }
    closedir(d);
  }
  std::sort(there.begin(), there.end());
  for (int n : there) {
    if (!held(n)) continue;
    const int fd = claim(n);
    if (fd < 0) continue;
    if (!recover) {
      std::fprintf(stderr, _("mirutera: an earlier run's unsaved drawing stays in %s for a start without a file\n"),
                   journalof(n).c_str());
      ::close(fd);
      break;
    }
    lockfd = fd, lockp = dir + "/" + std::to_string(n) + ".lock", logp = journalof(n);
    const std::string& jp = logp;
    std::string t;
    std::string w = slurp(jp, t);
    std::size_t used = 0;
    if (w.empty()) {
      if (const auto r = replay(t, &used)) w = *r;
    }
    if (w.empty()) {
      // this run goes on with that journal as its own, after its last whole record
      if (used < t.size() && ::truncate(jp.c_str(), off_t(used)) != 0) w = why("cannot mend");
      head = t.substr(0, used), lines.clear(), infile = true, written = 0;
      back = true;
      break;
    }
    reset();
    // set aside, never read again by a start, never removed without the user
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld", (long long)std::time(nullptr));
    const std::string aside = jp + "." + stamp + (w.find("newer") != std::string::npos ? ".newer" : ".damaged");
    const bool moved = ::rename(jp.c_str(), aside.c_str()) == 0;
    if (moved)
      std::fprintf(stderr, _("mirutera: the recovery journal %s cannot be read (%s); set aside as %s\n"), jp.c_str(),
                   w.c_str(), aside.c_str());
    else
      std::fprintf(stderr, _("mirutera: the recovery journal %s cannot be read (%s), nor set aside: %s\n"), jp.c_str(),
                   w.c_str(), std::strerror(errno));
    note("前回の線画は開けませんでした");
    if (moved) break; // the slot is this run's now
    ::close(lockfd), lockfd = -1; // leave that slot alone
  }
  // else the lowest slot free and empty
  for (int n = 0; n < 100000 && lockfd < 0; n++) {
    if (held(n)) continue; // an earlier run's, kept for a later start, or a running editor's
    const int fd = claim(n);
    if (fd < 0) continue;
    if (held(n)) { // written since by an editor that let go of it just then
      ::close(fd);
      continue;
    }
    lockfd = fd, lockp = dir + "/" + std::to_string(n) + ".lock", logp = journalof(n);
  }
  if (lockfd < 0) {
    std::fprintf(stderr, _("mirutera: no recovery journal, going on without it: %s\n"), why(dir + "/N.lock").c_str());
    return;
  }
  live = true;
  if (back) {
    std::fprintf(stderr, _("mirutera: brought back the drawing an earlier run left unsaved (%s)\n"), logp.c_str());
    note("前回の線画を元どおりにしました");
    want = true;
  }
  rebase = !back; // a journal read back has its base, and the steps since it are the history
  writer = std::thread(run);
}

void frame() {
  if (!live || quiet) return;
  const bool d = dirty();
  piece p;
  if (rebase) {
    p.base = std::make_unique<doc::state>(current());
    p.path = core.path;
    baseid = hserial();
    rebase = false;
  } else {
    bool any = !core.cmds.empty();
    for (std::size_t i = 0; i < keytab::COUNT && !any; i++)
      any = keytab::TABLE[i].flag && keytab::TABLE[i].flag != &keyb && *keytab::TABLE[i].flag;
    if (!any && d == want) return;
    if (any) p.text = frameline();
  }
  {
    std::lock_guard<std::mutex> g(mu);
    if (p.base || !p.text.empty()) todo.push_back(std::move(p));
    want = d;
    due = true;
  }
  cv.notify_all();
}

void base() {
  if (!quiet) rebase = true;
}

void stepped(unsigned long long id) {
  if (id <= baseid) base();
}

void flush() {
  if (!live) return;
  std::unique_lock<std::mutex> l(mu);
  const unsigned long long a = ++asked;
  flushing = true;
  cv.notify_all();
  cv.wait(l, [&] { return did >= a; });
}

void end() {
  if (!live) return;
  {
    std::lock_guard<std::mutex> g(mu);
    stop = true;
  }
  cv.notify_all();
  writer.join();
  ::unlink(logp.c_str());
  ::unlink((logp + ".new").c_str());
  ::unlink(lockp.c_str());
  ::close(lockfd);
  lockfd = -1;
  live = false;
  stop = false;
}

void abandon() {
  if (!live) return;
  {
    std::lock_guard<std::mutex> g(mu);
    stop = true;
  }
  cv.notify_all();
  writer.join();
  ::close(lockfd);
  lockfd = -1;
  live = false;
  stop = false;
}

std::string file() { return logp; }

} // namespace journal
} // namespace idx
