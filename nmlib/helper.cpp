// mirutera-decode: the library's decoding helper, started by the library
// only (platform/confine.h). "image": decodes one image per job into its
// answer file; "music RATE CHANNELS": plays one piece into its samples'
// socket. it confines itself (platform/jail.h) before it reads a file, and
// reads only the descriptors it is handed
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "decode.h"
#include "jail.h"
#include "px.h"
#include "sdlptr.h"
#include "wire.h"

extern char** environ;

namespace {

using nm::dec::im_wire;

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// the job's value and, for a refusal, why
struct out {
  int code = 0;
  std::string why;
};
out no(const std::string& why, int code = 3) { return {code, why.empty() ? "the decoder gave no reason" : why}; }

bool answer(const out& o, std::uint64_t len) {
  wire::ans a{o.code, len, std::uint32_t(std::min(o.why.size(), wire::MAX - sizeof(wire::ans)))};
  std::vector<char> m(sizeof a + a.n);
  std::memcpy(m.data(), &a, sizeof a);
  std::memcpy(m.data() + sizeof a, o.why.data(), a.n);
  return wire::send(wire::CTL, m.data(), m.size());
}

// the whole file of in, up to cap bytes; nullopt and why when it is more
// or cannot be read
std::optional<std::vector<Uint8>> slurp(int in, std::uint64_t cap, std::string& why) {
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) {
    why = "no file was handed over";
    return std::nullopt;
  }
  // read as it stands, in one piece where it can; a file that grows while
  // it is read stops at the cap all the same
  std::vector<Uint8> b(std::size_t(std::min<std::uint64_t>(std::uint64_t(std::max<off_t>(st.st_size, 0)) + 1, cap + 1)));
  std::size_t at = 0;
  for (;;) {
    if (at == b.size()) {
      if (b.size() > cap) {
        why = "the file is larger than the limit of " + num(double(cap) / 1048576.0) + " MB";
        return std::nullopt;
      }
      b.resize(std::size_t(std::min<std::uint64_t>(b.size() * 2, cap + 1)));
    }
    const ssize_t k = pread(in, b.data() + at, b.size() - at, off_t(at));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      why = std::string("cannot read the file: ") + std::strerror(errno);
      return std::nullopt;
    }
    if (k == 0) break;
    at += std::size_t(k);
  }
  b.resize(at);
  return b;
}

// the file of in, mapped and not copied where it can be: a file cut short
// under it then ends the helper (SIGBUS), which is a refusal like any other
struct input {
  const Uint8* p = nullptr;
  size_t n = 0;
  void* map = MAP_FAILED;
  std::vector<Uint8> copy;
  bool open(int in, std::uint64_t cap, std::string& why) {
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) {
      why = "no file was handed over";
      return false;
    }
    if (std::uint64_t(st.st_size) > cap) {
      why = "the file is larger than the limit of " + num(double(cap) / 1048576.0) + " MB";
      return false;
    }
    n = size_t(st.st_size);
    if (n && (map = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, in, 0)) != MAP_FAILED) {
      p = static_cast<const Uint8*>(map);
      return true;
    }
    auto b = slurp(in, cap, why);
    if (!b) return false;
    copy = std::move(*b);
    p = copy.data(), n = copy.size();
    return true;
  }
  ~input() {
    if (map != MAP_FAILED) munmap(map, n);
  }
};

// width and height from the header, for the formats whose header is read
// here; false when not known. the decoders allocate by these fields
bool imhead(const Uint8* b, size_t n, Uint64& w, Uint64& h) {
  auto be16 = [&](size_t i) { return Uint64(b[i]) << 8 | b[i + 1]; };
  auto be32 = [&](size_t i) { return be16(i) << 16 | be16(i + 2); };
  auto le16 = [&](size_t i) { return Uint64(b[i + 1]) << 8 | b[i]; };
  auto le32 = [&](size_t i) { return le16(i + 2) << 16 | le16(i); };
  auto is = [&](const char* m) { return n >= std::strlen(m) && std::memcmp(b, m, std::strlen(m)) == 0; };
  if (is("\x89PNG\r\n\x1a\n") && n >= 24) {
    w = be32(16), h = be32(20);
    return true;
  }
  if (is("qoif") && n >= 12) {
    w = be32(4), h = be32(8);
    return true;
  }
  if (is("BM") && n >= 26) {
    w = le32(18);
    Sint32 sh = Sint32(Uint32(le32(22)));
    h = sh < 0 ? Uint64(-Sint64(sh)) : Uint64(sh);
    w = Uint64(std::abs(Sint64(Sint32(Uint32(w)))));
    return true;
  }
  if (is("GIF8") && n >= 13) {
    // the first image's own size: past the colour table and the extensions
    w = le16(6), h = le16(8);
    size_t i = 13 + (b[10] & 0x80 ? 3u << ((b[10] & 7) + 1) : 0);
    // as the decoder reads: other bytes between blocks are stepped over
    while (i < n && b[i] != ';') {
      if (b[i] == ',' && i + 9 < n) {
        w = std::max(w, le16(i + 5)), h = std::max(h, le16(i + 7));
        break;
      }
      if (b[i] != '!') {
        i++;
        continue;
      }
      for (i += 2; i < n && b[i]; i += b[i] + 1) {
      }
      i++;
    }
    return true;
  }
  if (is("\xff\xd8")) {
    for (size_t i = 2; i + 9 < n && b[i] == 0xff;) {
      const Uint8 m = b[i + 1];
      if (m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc) {
        h = be16(i + 5), w = be16(i + 7);
        return true;
      }
      i += 2 + be16(i + 2);
    }
  }
  return false;
}

// the answer file, written from its start; false and why on failure
bool write_all(const void* p, std::size_t n, std::string& why) {
  auto* c = static_cast<const char*>(p);
  while (n) {
    const ssize_t k = write(wire::AUX, c, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      why = errno == EFBIG ? "the decoded image is larger than this process's file-size limit (RLIMIT_FSIZE) allows"
                           : std::string("cannot write the answer: ") + std::strerror(errno);
      return false;
    }
    c += k, n -= std::size_t(k);
  }
  return true;
}

// the format SDL2_image takes the bytes for, in words, for a refusal
// without a reason of its own
std::string kind(SDL_RWops* rw, const std::string& ext) {
  static const struct {
    int (*is)(SDL_RWops*);
    const char* name;
  } k[] = {{IMG_isAVIF, "AVIF"}, {IMG_isICO, "ICO"}, {IMG_isCUR, "CUR"}, {IMG_isBMP, "BMP"}, {IMG_isGIF, "GIF"},
           {IMG_isJPG, "JPEG"}, {IMG_isJXL, "JPEG XL"}, {IMG_isLBM, "LBM"}, {IMG_isPCX, "PCX"}, {IMG_isPNG, "PNG"},
           {IMG_isPNM, "PNM"}, {IMG_isSVG, "SVG"}, {IMG_isQOI, "QOI"}, {IMG_isTIF, "TIFF"}, {IMG_isXCF, "XCF"},
           {IMG_isXPM, "XPM"}, {IMG_isXV, "XV"}, {IMG_isWEBP, "WebP"}};
  SDL_RWseek(rw, 0, RW_SEEK_SET);
  for (auto& c : k)
    if (c.is(rw)) return c.name;
  return ext.empty() ? "" : ext;
}

// 'I': the display's format (4 bytes), the image limit in MB (8), the
// largest file (8), then the file name's extension (SDL2_image knows TGA
// by it alone)
out image(const std::vector<Uint8>& args, int in) {
  if (args.size() < 20) return no("bad request", 2);
  Uint32 f;
  double mb;
  std::uint64_t cap;
  std::memcpy(&f, &args[0], 4);
  std::memcpy(&mb, &args[4], 8);
  std::memcpy(&cap, &args[12], 8);
  const std::string ext(args.begin() + 20, args.end());
  std::string why;
  input file;
  if (!file.open(in, cap, why)) return no(why);
  const Uint8* data = file.p;
  const size_t n = file.n;
  if (!n) return no("the file is empty");
  Uint64 hw, hh;
  if (imhead(data, n, hw, hh) && double(hw) * double(hh) * 4 > mb * 1048576.0)
    return no("the image would need " + num(std::ceil(double(hw) * hh * 4 / 1048576.0)) + " MB, over the limit of " +
              num(mb) + " MB (" + std::to_string(hw) + "x" + std::to_string(hh) + ")");
  rw_ptr rw(SDL_RWFromConstMem(data, int(n)));
  if (!rw) return no(SDL_GetError());
  SDL_ClearError();
  surf_ptr img(IMG_LoadTyped_RW(rw.get(), 0, ext.empty() ? nullptr : ext.c_str()));
  if (!img) {
    const std::string e = IMG_GetError();
    if (!e.empty()) return no(e);
    const std::string k = kind(rw.get(), ext);
    return no(k.empty() ? "not an image SDL2_image reads" : "not a readable " + k + " image (SDL2_image gave no reason)");
  }
  rw.reset();
  surf_ptr o(SDL_ConvertSurfaceFormat(img.get(), f, 0));
  if (!o) return no(SDL_GetError());
  img.reset();
  SDL_Surface* s = o.get();
  im_wire h{};
  h.fmt = s->format->format, h.w = s->w, h.h = s->h;
  h.haskey = SDL_HasColorKey(s) && SDL_GetColorKey(s, &h.key) == 0;
  h.rle = SDL_HasSurfaceRLE(s);
  SDL_BlendMode bm = SDL_BLENDMODE_NONE;
  SDL_GetSurfaceBlendMode(s, &bm);
  h.blend = bm;
  SDL_GetSurfaceColorMod(s, &h.cm[0], &h.cm[1], &h.cm[2]);
  SDL_GetSurfaceAlphaMod(s, &h.am);
  SDL_Palette* pal = s->format->palette;
  h.ncol = pal ? pal->ncolors : 0;
  // rewritten from its start: its pages are there already (the caller
  // truncates a large one once it has its copy)
  if (lseek(wire::AUX, 0, SEEK_SET) != 0) return no(std::string("the answer file: ") + std::strerror(errno), 4);
  if (!write_all(&h, sizeof h, why)) return no(why, 4);
  if (pal && !write_all(pal->colors, sizeof(SDL_Color) * size_t(pal->ncolors), why)) return no(why, 4);
  px::lock lk(s);
  if (!lk.ok) return no(std::string("lock: ") + lk.why, 4);
  const size_t row = size_t(s->w) * s->format->BytesPerPixel;
  if (size_t(s->pitch) == row) {
    if (!write_all(s->pixels, row * size_t(s->h), why)) return no(why, 4);
  } else {
    for (int y = 0; y < s->h; y++)
      if (!write_all(px::row(s, y), row, why)) return no(why, 4);
  }
  return {};
}

// 'T': does what the sandbox must refuse, for the tests; what came of it
out probe(const std::vector<Uint8>& args) {
  const std::string what(args.begin(), args.end());
  int r = -1;
  if (what == "open") r = open("/etc/hostname", O_RDONLY | O_CLOEXEC);
  if (what == "create") r = open("/tmp/mirutera-decode-probe", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (what == "socket") r = socket(AF_INET, SOCK_STREAM, 0);
  if (what == "ptrace") r = int(ptrace(PTRACE_ATTACH, getppid(), nullptr, nullptr));
  if (what == "fork") {
    r = fork();
    if (r == 0) _exit(0);
  }
  if (what == "exec") {
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    r = execve("/bin/true", argv, nullptr);
  }
  if (what == "kill") r = kill(getppid(), 0);
  if (what == "stat") {
    struct stat st;
    r = fstatat(AT_FDCWD, "/etc/passwd", &st, AT_EMPTY_PATH);
  }
  if (what == "fstat") {
    struct stat st;
    r = fstat(wire::CTL, &st);
    if (r == 0) return {};
  }
  if (what == "setown") r = fcntl(wire::CTL, F_SETOWN, getppid());
  if (what == "async") r = fcntl(wire::CTL, F_SETFL, fcntl(wire::CTL, F_GETFL) | O_ASYNC);
  if (what == "setrlimit") {
    rlimit l{RLIM_INFINITY, RLIM_INFINITY};
    r = setrlimit(RLIMIT_AS, &l);
  }
  if (what == "spaces") return no(jail::spaces().empty() ? "none" : jail::spaces(), 1);
  if (what == "env") {
    std::string e;
    for (char** v = environ; v && *v; v++) e += std::string(*v) + "\n";
    return no(e, 1);
  }
  if (what == "crash") std::abort();
  if (what == "exit") _exit(3);
  if (what == "ok") return {};
  return no(what + (r >= 0 ? ": allowed" : std::string(": ") + std::strerror(errno)), 1);
}

// ---- music: the samples go to AUX as the mixer of this process makes them

std::atomic<int> ran{0}, armed{0}, started{0}, ended{0};
SDL_sem* go = nullptr; // posted when a job comes
SDL_AudioDeviceID dev = 0; // the mixer's device (SDL_LockAudio's is the legacy one, not opened here)
int fin[2] = {-1, -1};   // written when the last samples are sent

void postmix(void*, Uint8* s, int len) {
  ran = 1;
  // idle until a job comes: the audio thread waits here, not spinning.
  // (it holds the audio lock meanwhile, so the job posts before it loads)
  if (!armed) SDL_SemWaitTimeout(go, 1000);
  if (!started) return;
  for (int n = 0; n < len;) {
    const ssize_t k = send(wire::AUX, s + n, size_t(len - n), MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) _exit(0); // the caller let the piece go
    n += int(k);
  }
  // the finished hook ran while this buffer was mixed: it is the last, and
  // the caller reads what the socket holds before its end. the main thread
  // ends the helper, once the job's answer is sent
  if (ended) {
    shutdown(wire::AUX, SHUT_WR);
    started = 0;
    const char c = 0;
    if (write(fin[1], &c, 1) != 1) _exit(0);
  }
}

failure audio(int freq, int ch) {
  // SDL's disk driver into /dev/null, a buffer of 186 ms (at 44.1 kHz)
  // every 1 ms, ahead of the caller's device until the socket is full,
  // which then paces it: the socket holds about 1.5 s and the kernel wakes
  // its writer when it is down to a quarter, so the helper wakes a few
  // times a second while it plays, not at every buffer the caller's mixer
  // takes. the pause between buffers lies outside the audio lock, which a
  // job's start takes. (idle, it mixes silence once a second)
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  if (freq > 0 && ch > 0) {
    // the kernel doubles what is asked, for its own bookkeeping
    const int sz = int(std::min(0.75 * freq * ch * 2, double(1 << 22)));
    setsockopt(wire::AUX, SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
  }
  if (SDL_Init(SDL_INIT_AUDIO) != 0) return std::string("audio: ") + SDL_GetError();
  Mix_Init(MIX_INIT_FLAC | MIX_INIT_MOD | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_MID | MIX_INIT_OPUS);
  if (Mix_OpenAudio(freq, AUDIO_S16SYS, ch, 8192) != 0) return std::string("mixer: ") + Mix_GetError();
  // the mixer does not say which device it opened: the one playing
  for (SDL_AudioDeviceID i = 1; i < 16 && !dev; i++)
    if (SDL_GetAudioDeviceStatus(i) == SDL_AUDIO_PLAYING) dev = i;
  if (!dev) return std::string("mixer: its audio device is not found");
  go = SDL_CreateSemaphore(0);
  if (!go) return std::string("semaphore: ") + SDL_GetError();
  if (pipe2(fin, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  Mix_SetPostMix(postmix, nullptr);
  Mix_HookMusicFinished([] { ended = 1; });
  // the audio thread names itself and asks for a high priority (through
  // D-Bus where that is refused) as it starts: done before the sandbox, not
  // racing it on a loaded machine, once the thread has mixed
  for (int i = 0; i < 5000 && !ran; i++) SDL_Delay(1);
  return std::nullopt;
}

input piece; // read while it plays
mus_ptr mus;

const char* const MIDI = "MIDI music is not played here: its synthesiser reads a sound font by path, which the sandboxed decoder cannot";

// the mixer's reason for a piece it did not load (or play), or what the
// piece is when it gave none (a stale message of SDL's own, about its
// devices, is none)
std::string piece_why(const char* what = "readable") {
  std::string e = Mix_GetError();
  if (!e.empty() && e.find("audio device") == std::string::npos) return e;
  const auto is = [&](const char* m) { return piece.n >= std::strlen(m) && std::memcmp(piece.p, m, std::strlen(m)) == 0; };
  const char* k = is("fLaC") ? "FLAC" : is("OggS") ? "Ogg" : is("RIFF") ? "WAVE" : is("FORM") ? "AIFF" : is("ID3") ? "MP3" : nullptr;
  return k ? std::string("not a ") + what + " " + k + " piece (SDL2_mixer gave no reason)"
           : std::string("not a piece SDL2_mixer ") + (std::string(what) == "readable" ? "reads" : "plays");
}

// 'M': the plays (4 bytes), the largest file (8)
out music(const std::vector<Uint8>& args, int in) {
  if (args.size() < 12) return no("bad request", 2);
  std::int32_t plays;
  std::uint64_t cap;
  std::memcpy(&plays, &args[0], 4);
  std::memcpy(&cap, &args[4], 8);
  armed = 1;
  SDL_SemPost(go);
  std::string why;
  if (!piece.open(in, cap, why)) return no(why);
  if (!piece.n) return no("the file is empty");
  // the synthesiser reads its sound font by path, which nothing here can:
  // refused, rather than played as silence
  const auto is = [&](size_t at, const char* m) { return piece.n >= at + 4 && std::memcmp(piece.p + at, m, 4) == 0; };
  if (is(0, "MThd") || (is(0, "RIFF") && is(8, "RMID"))) return no(MIDI);
  SDL_ClearError();
  mus.reset(Mix_LoadMUS_RW(SDL_RWFromConstMem(piece.p, int(piece.n)), 1));
  if (!mus) return no(piece_why());
  if (Mix_GetMusicType(mus.get()) == MUS_MID) return no(MIDI);
  SDL_ClearError();
  SDL_LockAudioDevice(dev);
  const int e = Mix_PlayMusic(mus.get(), plays);
  started = e == 0;
  SDL_UnlockAudioDevice(dev);
  if (e != 0) return no(piece_why("playable"));
  return {};
}

} // namespace

int main(int argc, char** argv) {
  jail::begin();
  const std::string role = argc > 1 ? argv[1] : "";
  failure bad;
  if (role == "image" && argc == 4) {
    // the decoders' libraries loaded and their code paged in once
    IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG | IMG_INIT_TIF | IMG_INIT_WEBP);
    surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGBA32));
    std::vector<Uint8> png(4096);
    SDL_RWops* rw = s ? SDL_RWFromMem(png.data(), int(png.size())) : nullptr;
    if (rw && IMG_SavePNG_RW(s.get(), rw, 0) == 0) {
      const Sint64 n = SDL_RWtell(rw);
      SDL_RWclose(rw);
      surf_ptr raw(IMG_Load_RW(SDL_RWFromConstMem(png.data(), int(n)), 1));
      if (raw) surf_ptr(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGB888, 0));
    } else if (rw) {
      SDL_RWclose(rw);
    }
  } else if (role == "music" && argc == 5) {
    bad = audio(std::atoi(argv[2]), std::atoi(argv[3]));
  } else {
    std::fprintf(stderr, "mirutera-decode: started by the library only\n");
    return 2;
  }
  // image MB CPU, music RATE CHANNELS MB: the limits of every job
  const double mb = std::atof(argv[role == "image" ? 2 : 4]), cpu = role == "image" ? std::atof(argv[3]) : 0;
  if (!bad) bad = jail::seal(mb, cpu);
  for (;;) {
    std::vector<char> m(wire::MAX);
    int in = -1;
    const ssize_t k = wire::recv(wire::CTL, m.data(), m.size(), &in);
    if (k <= 0) _exit(0); // the caller has gone
    wire::ask h;
    if (std::size_t(k) < sizeof h) _exit(2);
    std::memcpy(&h, m.data(), sizeof h);
    if (h.n > std::size_t(k) - sizeof h) _exit(2);
    const std::vector<Uint8> args(m.begin() + sizeof h, m.begin() + long(sizeof h + h.n));
    out o;
    std::uint64_t len = 0;
    if (h.kind == 'H') {
      if (bad) o = no("cannot confine the decoder: " + *bad, 5);
    } else if (h.kind == 'T') {
      o = probe(args);
    } else if (h.kind == 'I' && role == "image") {
      o = image(args, in);
      const off_t end = lseek(wire::AUX, 0, SEEK_CUR);
      len = o.code == 0 && end > 0 ? std::uint64_t(end) : 0;
    } else if (h.kind == 'M' && role == "music") {
      o = music(args, in);
    } else {
      o = no("bad request", 2);
    }
    if (in >= 0) close(in);
    if (!answer(o, len)) _exit(0);
    if (h.kind == 'H' && bad) _exit(5);
    if (h.kind == 'M' && o.code == 0) {
      // plays until the piece ends or the caller lets it go, asleep
      for (;;) {
        pollfd q[2] = {{wire::CTL, POLLIN, 0}, {fin[0], POLLIN, 0}};
        if (poll(q, 2, -1) > 0) _exit(0);
      }
    }
  }
}
