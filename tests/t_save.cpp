// files that appear whole or not at all: what a failing or killed write
// leaves in the folder, and what the next one clears
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>

#include "save.h"

namespace {

// false: the tests' saves take the named temporary even where unnamed files
// work, so that both ways are tried on any file system
bool unnamed = true;
save::saved put(const std::string& dir, const std::function<std::string(int)>& name, const save::fill_fn& fill,
                long long need = 0) {
  return save::put(dir, name, fill, need, !unnamed);
}

std::set<std::string> entries(const std::string& d) {
  std::set<std::string> out;
  if (DIR* p = opendir(d.c_str())) {
    while (dirent* e = readdir(p))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.insert(e->d_name);
    closedir(p);
  }
  return out;
}

class Save : public testing::Test {
protected:
  std::string dir;
  void SetUp() override {
    char t[] = "/tmp/mirutera-save-XXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    dir = t;
  }
  void TearDown() override {
    unnamed = true;
    for (auto& f : entries(dir)) unlink((dir + "/" + f).c_str());
    rmdir(dir.c_str());
  }
  static std::string named(int n) { return "out-" + std::to_string(n) + ".png"; }
  static bool temporary(const std::string& f) { return f.rfind(".mirutera-export-", 0) == 0; }
};

// while the file is written: no name at all where unnamed files work, else
// one temporary that says whose it is
TEST_F(Save, WhatTheFolderHoldsMeanwhile) {
  for (bool un : {true, false}) {
    SCOPED_TRACE(un ? "unnamed" : "named");
    unnamed = un;
    std::set<std::string> during;
    const save::saved r = put(dir, named, [&](sink out, void* ctx) -> failure {
      during = entries(dir);
      if (!out(ctx, "png", 3)) return "sink";
      return std::nullopt;
    });
    ASSERT_TRUE(r.ok) << r.why;
    if (un) {
      EXPECT_TRUE(during.empty()) << *during.begin();
    } else {
      ASSERT_EQ(during.size(), 1u);
      const std::string t = *during.begin();
      char h[256] = {};
      ASSERT_EQ(gethostname(h, sizeof h - 1), 0);
      const std::string pre = save::tmpstem();
      EXPECT_NE(pre.find(std::string("-") + h + "-" + std::to_string(getpid()) + "-"), std::string::npos) << pre;
      EXPECT_EQ(t.rfind(pre, 0), 0u) << t;
      EXPECT_EQ(t.size(), pre.size() + 6 + 5) << t;
      EXPECT_EQ(t.substr(t.size() - 5), ".part");
    }
    EXPECT_EQ(entries(dir), std::set<std::string>{"out-1.png"});
    unlink((dir + "/out-1.png").c_str());
  }
}

// without root's privileges the unnamed file is named through /proc, or
// the named temporary is taken: the file appears all the same (root acts as
// nobody here where it can)
TEST_F(Save, AsAnOrdinaryUser) {
  chmod(dir.c_str(), 0777);
  for (bool un : {true, false}) {
    SCOPED_TRACE(un ? "unnamed" : "named");
    unnamed = un;
    const bool dropped = geteuid() == 0 && seteuid(65534) == 0;
    const save::saved r = put(dir, named, [](sink out, void* ctx) -> failure {
      if (!out(ctx, "png", 3)) return "sink";
      return std::nullopt;
    });
    if (dropped) {
      ASSERT_EQ(seteuid(0), 0);
    }
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(entries(dir), std::set<std::string>{"out-1.png"});
    unlink((dir + "/out-1.png").c_str());
  }
}

std::set<std::string> fds() {
  std::set<std::string> out = entries("/proc/self/fd");
  return out;
}

// a filler that throws: a failure with its reason, nothing left, no
// descriptor kept open
TEST_F(Save, FillerThatThrows) {
  struct {
    const char* what;
    void (*thrower)();
    int eno;
    std::string why;
  } cases[] = {
      {"the library's error", [] { throw std::runtime_error("nmlib: mojihyo: a reason"); }, 0,
       "nmlib: mojihyo: a reason"},
      {"out of memory", [] { throw std::bad_alloc(); }, ENOMEM, save::english(ENOMEM)},
      {"something else", [] { throw 7; }, 0, "the file's bytes could not be made"},
  };
  for (bool un : {true, false})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (un ? ", unnamed" : ", named"));
      unnamed = un;
      const auto before = fds();
      const save::saved r = put(dir, named, [&](sink out, void* ctx) -> failure {
        out(ctx, "part of a file", 14);
        c.thrower();
        return std::nullopt;
      });
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.at, save::write);
      EXPECT_EQ(r.eno, c.eno);
      EXPECT_EQ(r.why, c.why);
      EXPECT_TRUE(entries(dir).empty());
      EXPECT_EQ(fds(), before);
    }
}

// the reason of the step that failed, in English whatever the locale
TEST_F(Save, ReasonsOfEachStep) {
  std::ofstream(dir + "/out-1.png") << "taken";
  struct {
    const char* what;
    std::string folder;
    long long need;
    save::step at;
    int eno;
  } cases[] = {
      {"a folder that is not there", dir + "/gone", 0, save::create, ENOENT},
      {"a file for a folder", dir + "/out-1.png", 0, save::create, ENOTDIR},
      {"more than any disk holds", dir, 1LL << 62, save::room, ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const save::saved r =
        put(c.folder, named, [](sink, void*) -> failure { return std::nullopt; }, c.need);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.at, c.at);
    EXPECT_EQ(r.eno, c.eno);
    EXPECT_EQ(r.why.rfind(save::english(c.eno), 0), 0u) << r.why;
    if (c.at == save::room) {
      EXPECT_EQ(r.need, c.need);
      EXPECT_GT(r.have, 0);
      EXPECT_LT(r.have, c.need);
    }
    EXPECT_EQ(entries(dir), std::set<std::string>{"out-1.png"});
  }
  EXPECT_EQ(save::english(ENOSPC), "No space left on device");
}

TEST(SaveAmount, KiBUnderAMiBAndNeverLessThanFree) {
  struct {
    long long bytes;
    const char *up, *down;
  } cases[] = {{0, "0 KiB", "0 KiB"},           {113, "1 KiB", "0 KiB"},
               {1024, "1 KiB", "1 KiB"},        {1048575, "1024 KiB", "1023 KiB"},
               {1048576, "1 MiB", "1 MiB"},     {418262398, "399 MiB", "398 MiB"},
               {1LL << 40, "1048576 MiB", "1048576 MiB"}};
  for (const auto& c : cases) {
    EXPECT_EQ(save::amount(c.bytes, true), c.up) << c.bytes;
    EXPECT_EQ(save::amount(c.bytes, false), c.down) << c.bytes;
  }
}

// puts late-N.png into dir, telling "w" once the first bytes are in and
// then waiting for a byte on go: the exit status for a child
int halfput(const std::string& dir, int tell, int go) {
  const save::saved r = put(
      dir, [](int n) { return "late-" + std::to_string(n) + ".png"; },
      [&](sink out, void* ctx) -> failure {
        out(ctx, "the first bytes", 15);
        if (write(tell, "w", 1) != 1) _exit(2);
        char c;
        if (read(go, &c, 1) != 1) _exit(3);
        return std::nullopt;
      });
  return r.ok ? 0 : 4;
}

// a child that writes and waits with its file half-made, ended by ~writer
struct writer {
  pid_t pid = -1;
  int go[2] = {-1, -1};
  // fork, then in the child: put into dir, signalling "w" once the first
  // bytes are in, then waiting for a byte on go (or forever)
  bool start(const std::string& dir, bool un, int tell) {
    if (pipe(go) != 0) return false;
    pid = fork();
    if (pid != 0) return pid > 0;
    unnamed = un;
    _exit(halfput(dir, tell, go[0]));
  }
  // lets it finish: its exit status
  int finish() {
    if (write(go[1], "g", 1) != 1) return -1;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  ~writer() {
    if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    if (go[0] >= 0) close(go[0]), close(go[1]);
  }
};

// SIGKILL mid-write: nothing where unnamed files work; elsewhere the
// temporary stays, and the next save in the folder removes it. what decides
// is the lock its writer holds, never the PID its name gives: a temporary
// nobody holds goes though its name gives a live process (pid 1, ours), and
// one a live writer holds stays
TEST_F(Save, KilledMidWrite) {
  for (bool un : {true, false}) {
    SCOPED_TRACE(un ? "unnamed" : "named");
    unnamed = un;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      put(dir, named, [&](sink out, void* ctx) -> failure {
        out(ctx, "the first bytes", 15);
        if (write(p[1], "w", 1) != 1) _exit(2);
        for (;;) pause();
      });
      _exit(1);
    }
    char c;
    ASSERT_EQ(read(p[0], &c, 1), 1);
    kill(child, SIGKILL);
    int st;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFSIGNALED(st));
    const auto left = entries(dir);
    if (un) {
      EXPECT_TRUE(left.empty()) << *left.begin();
      close(p[0]), close(p[1]);
      continue;
    }
    ASSERT_EQ(left.size(), 1u);
    const std::string stale = *left.begin();
    // the stem says whose it is: this machine's, the child's
    std::string stem = save::tmpstem();
    stem = stem.substr(0, stem.size() - std::to_string(getpid()).size() - 1);
    EXPECT_EQ(stale, stem + std::to_string(child) + stale.substr(stale.size() - 12));
    // nobody's, whatever their names say: they go
    const std::set<std::string> gone = {stem + "1-abcdef.part", stem + std::to_string(getpid()) + "-abcdef.part",
                                        ".mirutera-export-elsewhere-7-abcdef.part"};
    // not ours: they stay
    const std::set<std::string> kept = {stem + std::to_string(child) + "-abcdef.png", "holiday.part"};
    for (const auto& k : gone) std::ofstream(dir + "/" + k) << "x";
    for (const auto& k : kept) std::ofstream(dir + "/" + k) << "x";
    // a live writer's: it stays
    writer live;
    ASSERT_TRUE(live.start(dir, false, p[1]));
    ASSERT_EQ(read(p[0], &c, 1), 1);
    close(p[0]), close(p[1]);
    std::string held;
    for (const auto& f : entries(dir))
      if (temporary(f) && !gone.count(f) && f != stale) held = f;
    ASSERT_FALSE(held.empty());
    const save::saved r = put(dir, named, [](sink out, void* ctx) -> failure {
      if (!out(ctx, "png", 3)) return "sink";
      return std::nullopt;
    });
    ASSERT_TRUE(r.ok) << r.why;
    std::set<std::string> want = kept;
    want.insert("out-1.png");
    want.insert(held);
    EXPECT_EQ(entries(dir), want);
    // the live writer's file still reaches its name
    EXPECT_EQ(live.finish(), 0);
    want.erase(held);
    want.insert("late-1.png");
    EXPECT_EQ(entries(dir), want);
    for (auto& f : entries(dir)) unlink((dir + "/" + f).c_str());
  }
}

// a writer in a PID namespace of its own (as sandboxed programs run), whose
// PID means nothing here, or another process's: its temporary stays while
// it writes, and its file appears
TEST_F(Save, WriterInAnotherPidNamespace) {
  int p[2], go[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(pipe(go), 0);
  // a PID free here, which the writer will have in its namespace
  pid_t want = 2;
  while (want < 30000 && (kill(want, 0) == 0 || errno != ESRCH)) want++;
  ASSERT_LT(want, 30000);
  const pid_t outer = fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    if (unshare(CLONE_NEWPID) != 0) {
      if (write(p[1], "u", 1) != 1) _exit(2);
      _exit(5);
    }
    const pid_t init = fork(); // pid 1 there
    if (init != 0) {
      int st = 0;
      waitpid(init, &st, 0);
      _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 9);
    }
    // new processes until one has the PID wanted
    for (;;) {
      const pid_t k = fork();
      if (k == 0) {
        if (getpid() != want) _exit(0);
        unnamed = false;
        _exit(halfput(dir, p[1], go[0]));
      }
      int st = 0;
      waitpid(k, &st, 0);
      if (k == want || k < 0 || k > want) _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 9);
    }
  }
  char c = 0;
  ASSERT_EQ(read(p[0], &c, 1), 1);
  if (c == 'u') {
    waitpid(outer, nullptr, 0);
    close(p[0]), close(p[1]), close(go[0]), close(go[1]);
    GTEST_SKIP() << "no PID namespace may be made here: " << std::strerror(EPERM);
  }
  const auto during = entries(dir);
  ASSERT_EQ(during.size(), 1u);
  const std::string t = *during.begin();
  std::string stem = save::tmpstem();
  stem = stem.substr(0, stem.size() - std::to_string(getpid()).size() - 1);
  EXPECT_EQ(t.rfind(stem + std::to_string(want) + "-", 0), 0u) << t << ": not the PID wanted";
  const save::saved r = put(dir, named, [](sink out, void* ctx) -> failure {
    if (!out(ctx, "png", 3)) return "sink";
    return std::nullopt;
  });
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(entries(dir), (std::set<std::string>{t, "out-1.png"}));
  // and the writer's file reaches its name
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int st = 0;
  ASSERT_EQ(waitpid(outer, &st, 0), outer);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  EXPECT_EQ(entries(dir), (std::set<std::string>{"late-1.png", "out-1.png"}));
  close(p[0]), close(p[1]), close(go[0]), close(go[1]);
}

} // namespace

namespace {

int fake_errno = 0;
int no_rename(int, const char*, int, const char*, unsigned) { return errno = fake_errno, -1; }
int no_link(int, const char*, int, const char*, int) { return errno = EPERM, -1; }

// a file system that names files only by plain rename, as exFAT and FAT do
// (through FUSE: O_TMPFILE refused, RENAME_NOREPLACE EINVAL or EPERM, links
// EPERM): the file all the same, an existing one never replaced, nothing
// else left; and a reservation that fails says it was that step
TEST_F(Save, WithoutLinksOrNoReplace) {
  const auto fill = [](sink out, void* ctx) -> failure {
    if (!out(ctx, "png", 3)) return "sink";
    return std::nullopt;
  };
  for (int e : {EINVAL, EPERM, EOPNOTSUPP}) {
    SCOPED_TRACE(std::strerror(e));
    unnamed = false;
    fake_errno = e;
    save::renamefn = no_rename;
    save::linkfn = no_link;
    std::ofstream(dir + "/out-1.png") << "taken";
    const save::saved r = put(dir, named, fill);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.path, dir + "/out-2.png");
    EXPECT_EQ(entries(dir), (std::set<std::string>{"out-1.png", "out-2.png"}));
    std::ifstream a(dir + "/out-1.png"), b(dir + "/out-2.png");
    std::string sa, sb;
    a >> sa, b >> sb;
    EXPECT_EQ(sa, "taken");
    EXPECT_EQ(sb, "png");
    // a name in a folder that is not there cannot be reserved
    const save::saved n = put(dir, [](int) { return std::string("gone/x.png"); }, fill);
    EXPECT_FALSE(n.ok);
    EXPECT_EQ(n.at, save::name);
    EXPECT_EQ(n.eno, ENOENT);
    EXPECT_EQ(n.why, "cannot reserve the name: " + save::english(ENOENT));
    EXPECT_EQ(entries(dir), (std::set<std::string>{"out-1.png", "out-2.png"}));
    save::renamefn = renameat2;
    save::linkfn = linkat;
    for (auto& f : entries(dir)) unlink((dir + "/" + f).c_str());
  }
}

// the folder renamed while the file is written: the file lands in it, under
// its new name
TEST_F(Save, FolderRenamedDuringTheWrite) {
  for (bool un : {true, false}) {
    SCOPED_TRACE(un ? "unnamed" : "named");
    unnamed = un;
    const std::string moved = dir + "-moved";
    const save::saved r = put(dir, named, [&](sink out, void* ctx) -> failure {
      if (rename(dir.c_str(), moved.c_str()) != 0) return "rename";
      if (!out(ctx, "png", 3)) return "sink";
      return std::nullopt;
    });
    ASSERT_EQ(rename(moved.c_str(), dir.c_str()), 0);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.path, moved + "/out-1.png") << "the path the file has now";
    EXPECT_EQ(entries(dir), std::set<std::string>{"out-1.png"});
    unlink((dir + "/out-1.png").c_str());
  }
}

// a folder's name for a log line: one line, whatever it holds
TEST(SaveQuoted, ControlCharactersAndBadBytes) {
  struct {
    std::string in, out;
  } cases[] = {
      {"/home/u/絵", "/home/u/絵"},
      {"/tmp/a\nmirutera: fake line", "/tmp/a\\nmirutera: fake line"},
      {"tab\there\rcr", "tab\\there\\rcr"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"esc\x1b[31m", "esc\\x1B[31m"},
      {"del\x7f", "del\\x7F"},
      {"back\\slash", "back\\\\slash"},
      {"c1 \xc2\x85 nel", "c1 \\xC2\\x85 nel"},
      {"euc \xb3\xa8", "euc \\xB3\\xA8"},
      {"cut \xe7\xb5", "cut \\xE7\\xB5"},
      {"nbsp \xc2\xa0 ok", "nbsp \xc2\xa0 ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(save::quoted(c.in), c.out) << c.out;
}

// in a locale whose charset is not UTF-8 the system's reason comes to the
// box as UTF-8
TEST(SaveLocal, EucJpReasonAsUtf8) {
  const char* was = setlocale(LC_ALL, nullptr);
  const std::string old = was ? was : "C";
  if (!setlocale(LC_ALL, "ja_JP.EUC-JP") && !setlocale(LC_ALL, "ja_JP.eucjp")) {
    if (std::getenv("MIRUTERA_NO_SKIP")) FAIL() << "the locale ja_JP.EUC-JP is not there (MIRUTERA_NO_SKIP)";
    GTEST_SKIP() << "the locale ja_JP.EUC-JP is not there (localedef -i ja_JP -f EUC-JP ja_JP.EUC-JP)";
  }
  const std::string raw = std::strerror(ENOSPC), got = save::local(ENOSPC);
  setlocale(LC_ALL, "ja_JP.UTF-8") || setlocale(LC_ALL, "ja_JP.utf8");
  const std::string want = std::strerror(ENOSPC);
  setlocale(LC_ALL, old.c_str());
  EXPECT_NE(raw, got) << "the EUC-JP text came through unchanged";
  EXPECT_EQ(got, want);
  EXPECT_EQ(got, "デバイスに空き領域がありません");
  // and back, for a log in the locale's charset: what EUC-JP lacks as ?
  setlocale(LC_ALL, "ja_JP.EUC-JP") || setlocale(LC_ALL, "ja_JP.eucjp");
  const std::string back = save::native(got), lacking = save::native("絵\xF0\x9F\x98\x80x");
  const std::string bad = save::utf8("\xff\xb3\xa8");
  setlocale(LC_ALL, old.c_str());
  EXPECT_EQ(back, raw);
  EXPECT_EQ(lacking, "\xb3\xa8?x");
  EXPECT_EQ(bad, "\xEF\xBF\xBD絵");
}

} // namespace

namespace {

// a FAT file system through FUSE, as a USB stick is: no unnamed files, no
// hard links, no RENAME_NOREPLACE. up when mounted, else why not
struct fat {
  std::string at, img, why;
  bool up = false;
  fat() {
    char t[] = "/tmp/mirutera-fat-XXXXXX";
    if (!mkdtemp(t)) return;
    img = std::string(t) + ".img";
    at = t;
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why = std::string("no /dev/fuse to use: ") + std::strerror(errno);
      return;
    }
    if (std::system("command -v fusefat >/dev/null && command -v mkfs.vfat >/dev/null") != 0) {
      why = "fusefat or mkfs.vfat is not installed (packages fusefat, dosfstools)";
      return;
    }
    const std::string mk = "mkfs.vfat -C " + img + " 16384 >/dev/null 2>&1 && fusefat -o rw+ " + img + " " + at +
                           " >/dev/null 2>&1";
    if (std::system(mk.c_str()) != 0) {
      why = "fusefat cannot mount here";
      return;
    }
    up = true;
  }
  ~fat() {
    // a mount left behind goes with the machine's next boot; nothing to tell here
    if (up && std::system(("fusermount3 -u " + at + " 2>/dev/null || umount " + at).c_str()) != 0) up = false;
    if (!at.empty()) rmdir(at.c_str());
    if (!img.empty()) unlink(img.c_str());
  }
};

// on FAT the file is made, an existing one stays as it was, a killed
// writer's temporary goes and nothing else is left
TEST(SaveOnFat, NamesWithoutLinks) {
  fat fs;
  if (!fs.up) {
    if (std::getenv("MIRUTERA_NO_SKIP") && fs.why.find("not installed") != std::string::npos)
      FAIL() << fs.why << " (MIRUTERA_NO_SKIP)";
    GTEST_SKIP() << fs.why;
  }
  const std::string d = fs.at;
  // what this file system lacks, as it says it
  ASSERT_LT(open(d.c_str(), O_TMPFILE | O_WRONLY, 0666), 0);
  std::ofstream(d + "/a") << "a";
  ASSERT_NE(link((d + "/a").c_str(), (d + "/b").c_str()), 0);
  ASSERT_NE(renameat2(AT_FDCWD, (d + "/a").c_str(), AT_FDCWD, (d + "/b").c_str(), RENAME_NOREPLACE), 0);
  unlink((d + "/a").c_str());
  std::ofstream(d + "/out-1.png") << "taken";
  // a writer killed mid-write leaves its temporary here
  writer dead;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_TRUE(dead.start(d, true, p[1]));
  char c;
  ASSERT_EQ(read(p[0], &c, 1), 1);
  close(p[0]), close(p[1]);
  kill(dead.pid, SIGKILL);
  waitpid(dead.pid, nullptr, 0);
  dead.pid = -1;
  ASSERT_EQ(entries(d).size(), 2u);
  for (bool un : {true, false}) {
    SCOPED_TRACE(un ? "unnamed asked for" : "named");
    unnamed = un;
    const save::saved r = put(
        d, [](int n) { return "out-" + std::to_string(n) + ".png"; },
        [](sink out, void* ctx) -> failure {
          if (!out(ctx, "png", 3)) return "sink";
          return std::nullopt;
        });
    unnamed = true;
    ASSERT_TRUE(r.ok) << r.why;
  }
  EXPECT_EQ(entries(d), (std::set<std::string>{"out-1.png", "out-2.png", "out-3.png"}));
  std::string s1, s2;
  std::ifstream(d + "/out-1.png") >> s1;
  std::ifstream(d + "/out-3.png") >> s2;
  EXPECT_EQ(s1, "taken");
  EXPECT_EQ(s2, "png");
  for (auto& f : entries(d)) unlink((d + "/" + f).c_str());
}

} // namespace
