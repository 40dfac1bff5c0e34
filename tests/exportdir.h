// the export tests' common ground: a fresh folder for B's files, the tests'
// own dialogs' answers cleared and their wall clock, the export on every
// core through the plain write(2), and what an export left in a folder.
// each suite adds its own (a start, a drawing, a steady clock)
#pragma once
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "fakedlg.h"
#include "index.h"
#include "save.h"

// a folder's entries, but . and ..
inline std::set<std::string> ls(const std::string& d) {
  std::set<std::string> out;
  if (DIR* p = opendir(d.c_str())) {
    while (dirent* e = readdir(p))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
    closedir(p);
  }
  return out;
}
// what an export could leave: its files and its temporaries
inline std::set<std::string> ours(const std::string& d) {
  std::set<std::string> out;
  for (const auto& f : ls(d))
    if (f.rfind(".mirutera-", 0) == 0 || (f.size() > 4 && f.compare(f.size() - 4, 4, ".png") == 0)) out.insert(f);
  return out;
}

// the wall clock the export's file name is read from: still unless a test
// moves it
inline long long now_s = 1700000000;
inline long long fake_clock() { return now_s; }

class ExportDir : public testing::Test {
protected:
  std::string dir; // the folder, removed with what is left in it
  void SetUp() override {
    idx::exportthreads = 0;
    save::writefn = plainwrite;
    char t[] = "/tmp/mirutera-export-XXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    dir = t;
    fake::clear();
    now_s = 1700000000;
    idx::events.secs = fake_clock;
  }
  void TearDown() override {
    save::writefn = plainwrite;
    for (auto& f : ls(dir)) unlink((dir + "/" + f).c_str());
    rmdir(dir.c_str());
  }
  static long plainwrite(int fd, const void* d, size_t n) { return long(::write(fd, d, n)); }
  // an "F" on the start grid: no mirror or turn maps it onto itself
  static void draw_f() {
    idx::p_list = {idx::seg{idx::pt{0, 0}, idx::pt{0, 5}}, idx::seg{idx::pt{0, 0}, idx::pt{3, 0}},
                   idx::seg{idx::pt{0, 2}, idx::pt{2, 2}}};
  }
  // B, with Shift or without
  static void b(int shift = 0) {
    idx::keysh = shift;
    idx::exportpng();
  }
};
