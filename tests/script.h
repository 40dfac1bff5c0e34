// the editor's events from a recording (input::script) instead of SDL's queue
#pragma once
#include <gtest/gtest.h>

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
