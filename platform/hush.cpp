#include "hush.h"

#include <dlfcn.h>

namespace hush {

// libasound's error handler: (file, line, function, err, fmt, ...)
using handler = void (*)(const char*, int, const char*, int, const char*, ...);
using setter = int (*)(handler);

static void quiet(const char*, int, const char*, int, const char*, ...) {}

void alsa() {
  // the library SDL loads when it tries ALSA is this same one: its handler
  // is set for both. kept loaded, since it will point into this program
  void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return;
  if (auto set = reinterpret_cast<setter>(dlsym(lib, "snd_lib_error_set_handler"))) set(quiet);
}

} // namespace hush
