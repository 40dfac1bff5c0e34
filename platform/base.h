// what the platform's modules share: how a call that only acts tells of a
// failure, and where an encoder's bytes go. the platform never throws; the
// library (nmlib) throws "nmlib: FN: why" and uses these only inside
#pragma once
#include <cstddef>
#include <optional>
#include <string>

// the result of a call that only acts: empty when it worked, else the
// reason in words (never an empty string), so `if (auto why = f())` reads
// "if it failed"
using failure = std::optional<std::string>;

// takes n bytes of ctx's output; false when they could not be kept (the
// writer stops and fails)
using sink = bool (*)(void* ctx, const void* data, std::size_t n);
