// new files that appear whole or not at all, and never over another file
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace sv {

using sink = bool (*)(void* ctx, const void* data, size_t n);
// writes the file's bytes into the sink; false with the reason in err
using fill_fn = std::function<bool(sink out, void* ctx, std::string& err)>;

// fills a hidden temporary in dir, then gives it the first free name of
// name(1), name(2), ... without ever replacing a file, even one that appears
// meanwhile. the path written, or "" with the reason in err and nothing left
// behind.
std::string put(const std::string& dir, const std::function<std::string(int)>& name, const fill_fn& fill,
                std::string& err);

// bytes free for us on the disk that holds dir; -1 when it does not say
long long freespace(const std::string& dir);

// the write(2) that files go through; tests put a failing one in its place
extern long (*writefn)(int fd, const void* data, size_t n);

} // namespace sv
