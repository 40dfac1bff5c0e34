// files that appear whole or not at all: what a failing or killed write
// leaves in the folder, and what the next one clears
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>

#include "save.h"

namespace {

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
    save::unnamed = true;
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
    save::unnamed = un;
    std::set<std::string> during;
    const save::saved r = save::put(dir, named, [&](sink out, void* ctx) -> failure {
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
    save::unnamed = un;
    const bool dropped = geteuid() == 0 && seteuid(65534) == 0;
    const save::saved r = save::put(dir, named, [](sink out, void* ctx) -> failure {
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
      save::unnamed = un;
      const auto before = fds();
      const save::saved r = save::put(dir, named, [&](sink out, void* ctx) -> failure {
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
        save::put(c.folder, named, [](sink, void*) -> failure { return std::nullopt; }, c.need);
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

// SIGKILL mid-write: nothing where unnamed files work; elsewhere the
// temporary stays, and the next save in the folder removes it, but not one
// of a process still running
TEST_F(Save, KilledMidWrite) {
  for (bool un : {true, false}) {
    SCOPED_TRACE(un ? "unnamed" : "named");
    save::unnamed = un;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      save::put(dir, named, [&](sink out, void* ctx) -> failure {
        out(ctx, "the first bytes", 15);
        if (write(p[1], "w", 1) != 1) _exit(2);
        for (;;) pause();
      });
      _exit(1);
    }
    char c;
    ASSERT_EQ(read(p[0], &c, 1), 1);
    close(p[0]), close(p[1]);
    kill(child, SIGKILL);
    int st;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFSIGNALED(st));
    const auto left = entries(dir);
    if (un) {
      EXPECT_TRUE(left.empty()) << *left.begin();
      continue;
    }
    ASSERT_EQ(left.size(), 1u);
    const std::string stale = *left.begin();
    // the stem says whose it is: this machine's, the child's
    std::string stem = save::tmpstem();
    stem = stem.substr(0, stem.size() - std::to_string(getpid()).size() - 1);
    EXPECT_EQ(stale, stem + std::to_string(child) + stale.substr(stale.size() - 12));
    // a live process's (pid 1 and ours), another machine's, and names that
    // are not ours, stay
    const std::string dead = std::to_string(child);
    const std::set<std::string> kept = {stem + "1-abcdef.part",
                                        stem + std::to_string(getpid()) + "-abcdef.part",
                                        ".mirutera-export-elsewhere-" + dead + "-abcdef.part",
                                        stem + "x-abcdef.part",
                                        stem + dead + "-abcdef.png",
                                        "holiday.part"};
    for (const auto& k : kept) std::ofstream(dir + "/" + k) << "x";
    const save::saved r = save::put(dir, named, [](sink out, void* ctx) -> failure {
      if (!out(ctx, "png", 3)) return "sink";
      return std::nullopt;
    });
    ASSERT_TRUE(r.ok) << r.why;
    std::set<std::string> want = kept;
    want.insert("out-1.png");
    EXPECT_EQ(entries(dir), want);
    for (auto& f : entries(dir)) unlink((dir + "/" + f).c_str());
  }
}

} // namespace
