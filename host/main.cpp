// kivo-player: runs an application package in a window or headless.
#include <SDL.h>

#include "host/SdlLibrary.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/gl/HeadlessGLView.h"
#include "host/ClipPreview.h"
#include "host/EffectBoot.h"
#include "host/HostApp.h"
#include "host/InputScript.h"
#include "host/PackageBoot.h"
#include "host/SDLGLView.h"
#include "host/kivo_host.h"

namespace {

// Printed to stdout by --help and to stderr after each usage error. The defaults quoted here are
// plain text, so a changed default in the code, such as the 60 frames in runHeadless, has to be
// changed here by hand.
const char* kUsage =
    "usage: kivo-player [--headless] --package DIR [options]\n"
    "       kivo-player [--headless] --effect FILE [options]\n"
    "\n"
    "  --package DIR        the application package (\"builtin\": the built-in scene)\n"
    "  --effect FILE        preview a particle effect file (.par): centred, looping, one design\n"
    "                       point a pixel; read again as soon as it or a texture file changes\n"
    "                       (with its textures). Textures are found as files, the path after\n"
    "                       \"particles/textures/\", the stored path or its file name, in each\n"
    "                       --textures folder, beside the effect and in its \"textures\" folder;\n"
    "                       then in the package when --package is given\n"
    "  --textures DIR       with --effect: a folder to look for textures in; repeatable\n"
    "  --writable DIR       the writable directory (default: kivo-writable in $TMPDIR or /tmp)\n"
    "  --headless           no window: an offscreen surface, fixed frame time\n"
    "  --size WxH           surface size in pixels (default 640x960)\n"
    "  --frames N           stop after N frames (headless default 60; a window runs until closed)\n"
    "  --seconds S          stop after S seconds (headless: of frame time; a window: 60 frames a second)\n"
    "  --dt SECONDS         headless: frame time (default 1/60)\n"
    "  --screenshot FILE[@FRAME]\n"
    "                       write a PNG of frame FRAME (default: the last frame, or in a window\n"
    "                       without an end the frame drawn as it closes); repeatable\n"
    "  --input FILE         timed input events, one a line, run before their frame:\n"
    "                         <frame> touch down|move|up|cancel <x> <y> [<id>]\n"
    "                         <frame> key back|menu\n"
    "                         <frame> text \"...\"\n"
    "                         <frame> delete | pause | resume\n"
    "                       positions are surface pixels from the top-left; # starts a comment\n"
    "  --recreate-context-at N\n"
    "                       drop the GL context before frame N and give the engine a new one,\n"
    "                       as a phone does in the background; repeatable\n"
    "  --lua-prefix P       prefix for script paths\n"
    "  --jvm                start an embedded Java VM with desktop stand-ins of the host's Java\n"
    "                       classes: the device id from this machine, URLs opened with xdg-open\n"
    "                       (else logged), quitApplication ends the run after its frame\n"
    "  --login USER:SESSION with --jvm: the account the desktop account platform logs in; a\n"
    "                       login calls the scripts' login call-back with USER and SESSION at the\n"
    "                       next frame. Never logged; KIVO_LOGIN=USER:SESSION in the environment\n"
    "                       keeps it off the command line\n"
    "  --sdk-type N         with --jvm: the account-SDK type the host reports (default 0;\n"
    "                       18 and 19 log in through the scripts' own device login)\n"
    "  --clip NAME          show one animation symbol of the package instead of running its\n"
    "                       scripts: centred on the 640x960 design screen, looping from its\n"
    "                       first frame; missing pictures and symbols are logged. With\n"
    "                       --headless and --screenshot FILE@FRAME it gives pictures of frames\n"
    "  --anim-index FILE    with --clip: the animation index (default anim/index)\n"
    "  --anim-frames FILE   with --clip: the frame list (default anim/frames)\n"
    "  --help               this text\n"
    "\n"
    "Window mode: the mouse is touch, typed keys are text (Return types a newline), Escape is\n"
    "the back key, Backspace deletes backward, F1 is the menu key, minimising pauses and\n"
    "restoring resumes.\n"
    "The exit status is the one the application passes to os.exit (0 otherwise).\n"
    "KIVO_JVM_OPTIONS adds Java VM options, e.g. -Dkivo.deviceId=ID -Dkivo.urlOpener=PROGRAM\n"
    "-Dkivo.quitConfirm=yes.\n";

// One --screenshot request. Both run loops count frames from 1, so -1 cannot clash with a real
// frame.
struct Screenshot {
  std::string path;
  long frame;  // -1: the last frame
};

// Returns exit status 2, so main can report a bad command line and leave in one statement. A run
// that cannot start gives 1 instead.
int usageError(const std::string& why) {
  std::fprintf(stderr, "kivo-player: %s\n\n%s", why.c_str(), kUsage);
  return 2;
}

// Accepts s only when the whole of it is a number: "12" passes, "12x" and "" do not. v is written
// even on failure, so callers must not use it then.
bool parseLong(const char* s, long& v) {
  char* end = nullptr;
  v = std::strtol(s, &end, 10);
  return end && *end == '\0' && end != s;
}

// Like parseLong, but strtod also reads "inf" and "nan". These are refused because a NaN would
// pass range checks such as o.dt <= 0, every such comparison with it being false.
bool parseDouble(const char* s, double& v) {
  char* end = nullptr;
  v = std::strtod(s, &end);
  return end && *end == '\0' && end != s && std::isfinite(v);
}

// The settings from here on sit at file scope because main fills them, and the run functions and
// the boot hook read them later.
host::PlayerOptions g_options;
host::ClipPreviewOptions g_clip;
// Set by the boot hook and read right after kivo_host_init. The hook reports the boot as handled
// even when the preview failed, so the result of init alone does not show the failure.
bool g_bClipFailed = false;
std::string g_strEffectFile;               // --effect
std::vector<std::string> g_vecTextureDirs;  // --textures
bool g_bEffectFailed = false;
std::vector<long> g_vecRecreateAt;  // frames before which the context is replaced

// Drops the view's context and hands the engine a new one, when frame is one of those asked.
void recreateContextBefore(engine::GLView* view, long frame) {
  // The first match ends the search, so a frame number given twice still replaces the context
  // once.
  for (long at : g_vecRecreateAt) {
    if (at != frame) continue;
    if (!view->recreateContext()) {
      std::fprintf(stderr, "kivo-player: cannot recreate the GL context at frame %ld\n", frame);
      return;
    }
    // Reached only after the view has its new context. The engine rebuilds into whatever context
    // is current, so telling it earlier would put the new objects in the wrong one.
    kivo_host_context_recreated();
    return;
  }
}

// USER:SESSION, split at the first colon; either part may be empty.
bool parseLogin(const char* s, host::PlayerOptions& o) {
  const char* colon = std::strchr(s, ':');
  if (!colon) return false;
  // Without a colon the function has already returned, leaving o untouched. "ann:x:y" gives "ann"
  // and "x:y".
  o.hasLogin = true;
  o.loginFirst.assign(s, colon);
  o.loginSecond.assign(colon + 1);
  return true;
}

// The session part of a --login argument is overwritten in place, so that the process's
// command line as others can read it no longer shows it.
void scrubSecret(char* arg) {
  // Keeps the length and the part before the colon: "ann:abc" becomes "ann:xxx". It destroys the
  // argument, so parseLogin must have copied it first.
  if (char* colon = std::strchr(arg, ':'))
    for (char* c = colon + 1; *c; ++c) *c = 'x';
}

// Frames of a run of S seconds at dt a frame, kept within a count the loop can reach.
long framesFor(double seconds, double dt) {
  // A part of a frame counts as a whole one: 1 second at 0.3 gives 4. The small subtraction
  // absorbs rounding noise, so a quotient of 60.0000000001 gives 60 frames and not 61.
  const double f = std::ceil(seconds / dt - 1e-9);
  // Converting a double beyond the range of long is undefined, so the limit is tested before the
  // cast. An infinite quotient, from a tiny dt, also ends up at the limit.
  return f < 1e15 ? long(f) : long(1e15);
}

// Runs without a clock: each frame advances by exactly o.dt however long it takes to compute.
// Within a frame the order is input, context replacement, the frame itself, the quit check, then
// screenshots.
int runHeadless(const std::vector<Screenshot>& shots, const std::vector<host::InputEvent>& events) {
  const host::PlayerOptions& o = g_options;
  engine::HeadlessGLView* view = engine::HeadlessGLView::create(o.width, o.height);
  if (!view) {
    std::fprintf(stderr, "kivo-player: no headless GL context\n");
    return 1;
  }
  // Has to come before kivo_host_init, which boots on the view set here. Without it init would use
  // a view of its own, and the screenshots below would be read from one that nothing draws to.
  host::setHostView(view);
  if (kivo_host_init(o.width, o.height) != 0 || g_bEffectFailed || g_bClipFailed) return 1;
  long frames = o.frames;
  // A negative value means the option was not given. --frames wins over --seconds, and --seconds 2
  // at 1/60 gives 120 frames.
  if (frames < 0) frames = o.seconds >= 0 ? framesFor(o.seconds, o.dt) : 60;
  // Index of the first event not yet delivered. Delivery goes in list order and stops at the first
  // event of a later frame, so the list must be sorted by frame or that event holds back the ones
  // behind it.
  size_t next = 0;
  for (long frame = 1; frame <= frames; ++frame) {
    while (next < events.size() && events[next].frame <= frame) host::deliverInputEvent(events[next++]);
    recreateContextBefore(view, frame);
    kivo_host_frame(float(o.dt));
    // The application quitting makes this frame the last one.
    if (host::quitRequested()) frames = frame;
    // Comes after the quit check, which may have lowered frames. If the application quits in frame
    // 12 of 60, frames is now 12 and the shots without a number are written here.
    for (const Screenshot& s : shots) {
      if (s.frame == frame || (s.frame < 0 && frame == frames)) {
        if (!view->saveScreenshot(s.path)) std::fprintf(stderr, "kivo-player: cannot write %s\n", s.path.c_str());
      }
    }
    // Pushes out an unfinished line too, which the line buffering set in main would hold back.
    std::fflush(stdout);
  }
  for (const Screenshot& s : shots)
    if (s.frame > frames) std::fprintf(stderr, "kivo-player: frame %ld of %s never ran\n", s.frame, s.path.c_str());
  return 0;
}

// Runs in real time, unlike runHeadless: each round polls the window's events, delivers the
// scripted ones, draws a frame with the measured time and then waits for the next one to fall due.
int runWindow(const std::vector<Screenshot>& shots, const std::vector<host::InputEvent>& events) {
  const host::PlayerOptions& o = g_options;
  host::SDLGLView* view = host::SDLGLView::create("kivo", o.width, o.height);
  if (!view) {
    // SDL_GetError can be called only when the SDL library was loaded. Otherwise the reason comes
    // from the record kept by host::sdl().
    std::fprintf(stderr, "kivo-player: no window (%s)\n", host::sdl().loaded ? SDL_GetError() : host::sdl().error);
    return 1;
  }
  host::setHostView(view);
  // The size comes from the view and not from the options, since a window need not get the size
  // asked for.
  if (kivo_host_init(int(view->getFrameSize().width), int(view->getFrameSize().height)) != 0 || g_bEffectFailed ||
      g_bClipFailed)
    return 1;
  // -1 means no set end. A time is turned into a count of frames, 2.5 seconds being 150, so slow
  // frames make the run last longer than S seconds.
  const long maxFrames = o.frames >= 0 ? o.frames : (o.seconds >= 0 ? framesFor(o.seconds, 1.0 / 60) : -1);
  Uint64 last = SDL_GetPerformanceCounter();
  // Where the display does not hold the swap to its refresh (no vsync: virtual displays, some
  // remote desktops), the loop holds itself to 60 frames a second, so that --seconds and the
  // preview's pace stay true and an idle window does not take a whole core.
  const Uint64 frequency = SDL_GetPerformanceFrequency();
  const Uint64 period = frequency / 60;
  // The time at which the current frame's slot ends, once period has been added at the bottom of
  // the loop.
  Uint64 due = last;
  bool mouseDown = false;
  bool closing = false;
  size_t next = 0;
  for (long frame = 1; !closing && (maxFrames < 0 || frame <= maxFrames); ++frame) {
    SDL_Event ev;
    // Once a quit event is seen, the events still queued behind it are left unread.
    while (!closing && SDL_PollEvent(&ev)) {
      switch (ev.type) {
        case SDL_QUIT: closing = true; break;
        case SDL_MOUSEBUTTONDOWN:
          if (ev.button.button == SDL_BUTTON_LEFT) {
            mouseDown = true;
            kivo_host_touch_began(0, float(ev.button.x), float(ev.button.y));
          }
          break;
        case SDL_MOUSEMOTION:
          // A touch has no hover, so movement counts only while the left button is held.
          if (mouseDown) kivo_host_touch_moved(0, float(ev.motion.x), float(ev.motion.y));
          break;
        case SDL_MOUSEBUTTONUP:
          // The mouseDown test drops a release whose press was never seen, so an end is always
          // preceded by a begin.
          if (ev.button.button == SDL_BUTTON_LEFT && mouseDown) {
            mouseDown = false;
            kivo_host_touch_ended(0, float(ev.button.x), float(ev.button.y));
          }
          break;
        case SDL_TEXTINPUT: kivo_host_insert_text(ev.text.text); break;
        // Handles the keys that produce no SDL_TEXTINPUT event. Return needs its own case because
        // SDL sends no text for it.
        case SDL_KEYDOWN:
          if (ev.key.keysym.sym == SDLK_ESCAPE) kivo_host_key_back();
          else if (ev.key.keysym.sym == SDLK_F1 || ev.key.keysym.sym == SDLK_MENU) kivo_host_key_menu();
          else if (ev.key.keysym.sym == SDLK_BACKSPACE) kivo_host_delete_backward();
          else if (ev.key.keysym.sym == SDLK_RETURN) kivo_host_insert_text("\n");
          break;
        case SDL_WINDOWEVENT:
          if (ev.window.event == SDL_WINDOWEVENT_MINIMIZED) kivo_host_pause();
          else if (ev.window.event == SDL_WINDOWEVENT_RESTORED) kivo_host_resume();
          else if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            // The size is asked for again in GL pixels, because the one in the event is in window
            // units, which differ on high-density displays.
            int w = 0, h = 0;
            SDL_GL_GetDrawableSize(view->window(), &w, &h);
            kivo_host_resize(w, h);
          }
          break;
        default: break;
      }
    }
    while (next < events.size() && events[next].frame <= frame) host::deliverInputEvent(events[next++]);
    // Measured from the same point of the previous round, so dt covers that round's drawing and
    // its wait as well.
    const Uint64 now = SDL_GetPerformanceCounter();
    const double dt = double(now - last) / double(SDL_GetPerformanceFrequency());
    last = now;
    // Closing a window that had no set end: its last frame is this one.
    const bool lastFrame = frame == maxFrames || (closing && maxFrames < 0);
    // Requested before the frame runs, whereas runHeadless saves after its frame is done.
    for (const Screenshot& s : shots)
      if (s.frame == frame || (s.frame < 0 && lastFrame)) view->requestScreenshot(s.path);
    // With a set end, closing stops at once without another frame. Without one, lastFrame is true
    // here and one more frame is drawn, which serves the shots that have no number.
    if (closing && !lastFrame) break;
    recreateContextBefore(view, frame);
    // After a stall, such as 3 seconds of a dragged window, the scripts see a step of 0.25 and not
    // one huge jump.
    kivo_host_frame(float(dt > 0.25 ? 0.25 : dt));
    std::fflush(stdout);
    if (host::quitRequested()) closing = true;  // its last frame was drawn
    // While paused the loop slows to at most 20 rounds a second but keeps polling, or the restore
    // event that resumes it would never be seen.
    if (kivo_host_is_paused()) SDL_Delay(50);
    // Moves by a fixed period and not from the present time, so waits cut short to whole
    // milliseconds do not add up to a drift.
    due += period;
    const Uint64 done = SDL_GetPerformanceCounter();
    // The ticks are unsigned, so the order must be known before subtracting. At 1000000 ticks a
    // second, 6666 ticks left give a wait of 6 ms. When vsync has already used up the slot there
    // is no wait.
    if (done < due)
      SDL_Delay(Uint32((due - done) * 1000 / frequency));
    else if (done - due > period)
      due = done;  // fell behind: go on from here rather than rush to catch up
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to precede any output. It makes each line appear as it is finished even when stdout is a
  // pipe or a file.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  host::PlayerOptions& o = g_options;
  std::vector<Screenshot> shots;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value and steps i past it, so it is not read as an
    // option itself. False when the command line ends first.
    auto value = [&](const char*& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--jvm") {
      o.jvm = true;
    } else if (a == "--package") {
      if (!value(v)) return usageError("--package needs a directory");
      o.packageDir = v;
    } else if (a == "--effect") {
      if (!value(v)) return usageError("--effect needs an effect file");
      g_strEffectFile = v;
    } else if (a == "--textures") {
      if (!value(v)) return usageError("--textures needs a directory");
      g_vecTextureDirs.push_back(v);
    } else if (a == "--recreate-context-at") {
      long n = 0;
      if (!value(v) || !parseLong(v, n) || n < 1) return usageError("--recreate-context-at needs a frame number from 1");
      g_vecRecreateAt.push_back(n);
    } else if (a == "--writable") {
      if (!value(v)) return usageError("--writable needs a directory");
      o.writableDir = v;
    } else if (a == "--size") {
      int w = 0, h = 0;
      // Catches trailing text: "640x960" fills two fields, while "640x960p" fills this one too and
      // makes the count 3, which is refused.
      char extra = 0;
      if (!value(v) || std::sscanf(v, "%dx%d%c", &w, &h, &extra) != 2 || w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return usageError("--size needs WxH");
      o.width = w;
      o.height = h;
    } else if (a == "--frames") {
      if (!value(v) || !parseLong(v, o.frames) || o.frames < 0) return usageError("--frames needs a count");
    } else if (a == "--seconds") {
      if (!value(v) || !parseDouble(v, o.seconds) || o.seconds < 0) return usageError("--seconds needs a time");
    } else if (a == "--dt") {
      if (!value(v) || !parseDouble(v, o.dt) || o.dt <= 0 || o.dt > 10) return usageError("--dt needs seconds");
    } else if (a == "--screenshot") {
      if (!value(v)) return usageError("--screenshot needs a file");
      std::string arg = v;
      Screenshot s{arg, -1};
      // Only a number after the last "@" names a frame; other "@"s belong to the file name.
      const size_t at = arg.rfind('@');
      if (at != std::string::npos && at + 1 < arg.size() &&
          arg.find_first_not_of("+-0123456789", at + 1) == std::string::npos) {
        long f = 0;
        if (!parseLong(arg.c_str() + at + 1, f) || f < 1) return usageError("bad frame in --screenshot " + arg);
        s.path = arg.substr(0, at);
        s.frame = f;
      }
      // Reached with an empty path by an empty argument or by a bare "@30".
      if (s.path.empty()) return usageError("--screenshot needs a file");
      shots.push_back(s);
    } else if (a == "--input") {
      if (!value(v)) return usageError("--input needs a file");
      o.inputFile = v;
    } else if (a == "--login") {
      if (!value(v) || !parseLogin(v, o)) return usageError("--login needs USER:SESSION");
      // value() has moved i on to the argument itself, and parseLogin has copied both parts, so
      // the original can be overwritten.
      scrubSecret(argv[i]);
    } else if (a == "--sdk-type") {
      long t = 0;
      if (!value(v) || !parseLong(v, t) || t < 0 || t > INT_MAX) return usageError("--sdk-type needs a number");
      o.sdkType = int(t);
    } else if (a == "--clip") {
      if (!value(v) || !*v) return usageError("--clip needs a symbol name");
      g_clip.clip = v;
    } else if (a == "--anim-index") {
      if (!value(v)) return usageError("--anim-index needs a file");
      g_clip.index = v;
    } else if (a == "--anim-frames") {
      if (!value(v)) return usageError("--anim-frames needs a file");
      g_clip.frames = v;
    } else if (a == "--lua-prefix") {
      if (!value(v)) return usageError("--lua-prefix needs a prefix");
      o.luaPrefix = v;
    } else {
      return usageError("unknown option " + a);
    }
  }
  if (o.packageDir.empty() && g_strEffectFile.empty()) return usageError("--package or --effect is required");
  if (!g_vecTextureDirs.empty() && g_strEffectFile.empty()) return usageError("--textures needs --effect");
  // --login wins over the environment. Without --jvm the variable is not looked at, so having it
  // set does not turn an ordinary run into a usage error.
  if (!o.hasLogin && o.jvm) {
    if (const char* login = std::getenv("KIVO_LOGIN")) {
      if (!parseLogin(login, o)) return usageError("KIVO_LOGIN needs USER:SESSION");
    }
  }
  // A non-negative sdkType is taken to mean that --sdk-type was given.
  if ((o.hasLogin || o.sdkType >= 0) && !o.jvm) return usageError("--login and --sdk-type need --jvm");

  // Loaded before any view exists, so a bad script ends the program with status 2 and no window
  // opens.
  std::vector<host::InputEvent> events;
  if (!o.inputFile.empty()) {
    std::string error;
    if (!host::loadInputScript(o.inputFile, events, error)) {
      std::fprintf(stderr, "kivo-player: %s: %s\n", o.inputFile.c_str(), error.c_str());
      return 2;
    }
  }

  // "builtin" is a keyword and not a directory, so it must not become the package root.
  const bool builtin = o.packageDir == "builtin";
  engine::FileUtils* fu = engine::FileUtils::getInstance();
  if (!builtin && !o.packageDir.empty()) fu->setPackageRoot(o.packageDir);
  if (!o.writableDir.empty()) {
    fu->setWritablePath(o.writableDir);
    o.writableDir = fu->getWritablePath();  // absolute from here on
  }
  // An effect takes precedence over --clip and over booting the package. The package root set
  // above stays in force for finding textures.
  if (!g_strEffectFile.empty()) {
    // The hook is called from within kivo_host_init. Returning true says that the boot was
    // handled, so the built-in scene does not take the place of a failed preview.
    host::hooks().boot = [] {
      if (!host::bootEffectPreview(g_strEffectFile, g_vecTextureDirs)) g_bEffectFailed = true;
      return true;
    };
    return o.headless ? runHeadless(shots, events) : runWindow(shots, events);
  }
  // Returning false leads to the built-in scene. builtin is tested first, so --clip has no effect
  // with it.
  host::hooks().boot = [builtin] {
    if (builtin) return false;
    if (!g_clip.clip.empty()) {
      if (!host::bootClipPreview(g_clip)) g_bClipFailed = true;  // the run ends before its first frame
      return true;
    }
    if (host::bootPackage(g_options)) return true;
    engine::log("kivo-player: no package boot in this build, showing the built-in scene");
    return false;
  };

  return o.headless ? runHeadless(shots, events) : runWindow(shots, events);
}
