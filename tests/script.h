// the editor's events from a recording (in::script) instead of SDL's queue
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "index.h"
#include "input.h"

// plays a recording's text while it lives; the source before it afterwards
struct scripted {
  in::ops was = idx::input;
  in::run run;
  explicit scripted(const std::string& text) {
    EXPECT_EQ(in::parse(text, run), std::nullopt) << text;
    idx::input = in::script;
    in::play(run);
  }
  ~scripted() { idx::input = was; }
  scripted(const scripted&) = delete;
  scripted& operator=(const scripted&) = delete;
};

// the recording, one whole frame() per frame of it
inline void typed(const std::string& text) {
  scripted s(text);
  while (in::step()) idx::frame();
}
