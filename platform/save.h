// new files that appear whole or not at all, and never over another file.
// like the rest of the platform layer it reports failures in what it
// returns, with the system's own text, and never throws
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace save {

using sink = bool (*)(void* ctx, const void* data, size_t n);
// writes the file's bytes into the sink; nothing when they are all there,
// else why not
using fill_fn = std::function<std::optional<std::string>(sink out, void* ctx)>;

struct saved {
  bool ok;          // the file is whole under path
  std::string path; // when ok
  std::string why;  // when not
};

// fills a hidden temporary in dir, then gives it the first free name of
// name(1), name(2), ... without ever replacing a file, even one that appears
// meanwhile. when that fails nothing is left behind
saved put(const std::string& dir, const std::function<std::string(int)>& name, const fill_fn& fill);

// bytes free for us on the disk that holds dir; nothing when it does not say
std::optional<long long> freespace(const std::string& dir);

// the write(2) that files go through; tests put a failing one in its place
extern long (*writefn)(int fd, const void* data, size_t n);

} // namespace save
