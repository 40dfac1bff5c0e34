// the editor's events from a recording (input::script) instead of SDL's queue
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "index.h"
#include "replay.h"

// plays a recording's text while it lives; the source before it afterwards
struct scripted {
  input::ops was = idx::events;
  input::run run;
  explicit scripted(const std::string& text) {
    EXPECT_EQ(input::parse(text, run), std::nullopt) << text;
    idx::events = input::script;
    input::play(run);
  }
  ~scripted() { idx::events = was; }
  scripted(const scripted&) = delete;
  scripted& operator=(const scripted&) = delete;
};

// the recording, one whole frame() per frame of it
inline void typed(const std::string& text) {
  scripted s(text);
  while (input::step()) idx::frame();
}

// "a|b": a frame each ('|' a new line of the recording), played through
// pass() as the loop plays them; what they printed
inline std::string passed(const std::string& keys) {
  std::string s = keys;
  for (char& c : s)
    if (c == '|') c = '\n';
  scripted src(s);
  testing::internal::CaptureStdout();
  while (input::step()) idx::pass();
  return testing::internal::GetCapturedStdout();
}

// the editor's state as one line, to compare runs by: cursor, first point,
// settings, grid and every entry of the list in order
inline std::string stateline() {
  using namespace idx;
  std::ostringstream o;
  o << "cursor=" << pointer_x << "," << pointer_y << " pending=" << temp_p.x << "," << temp_p.y << " senpx=" << senpx
    << " pxx=" << pxx << " grid=" << editor_x << "x" << editor_y << " segs=" << p_list.size() << ":";
  for (const seg& s : p_list) o << " " << s[0].x << "," << s[0].y << "-" << s[1].x << "," << s[1].y;
  return o.str();
}
