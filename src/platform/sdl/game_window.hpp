#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/sdl/paint_options.hpp"
#include "platform/sdl/viewport.hpp"

// The window: SDL2 makes the engine real. Nothing in this header names an SDL type, so the
// app can open a window without seeing SDL.
namespace platform::sdl {

// A key that presses a button of the scene.
struct KeyBinding {
  std::string key;  // SDL's name of the key: "Up", "Return", "Escape", "R"
  // The buttons it presses: the first of them that is shown takes it.
  std::vector<std::string> buttons;
  // While any of these is shown, the key does nothing (a help layer over the board).
  std::vector<std::string> unlessShown = {};
};

struct WindowOptions {
  std::string title = "X Marks";
  // The canvases the scenes are laid out for, by the window's shape (see canvasFor); the
  // window shows the one its shape asks for now, and tells the engine when that changes.
  std::vector<CanvasChoice> canvases = {{0, Canvas{{0, 0, 0}, {900, 1600, 0}}}};
  // Without a display: SDL's offscreen driver and the software renderer, for screenshots
  // and tests. The window is then `width` × `height` pixels (the first canvas's size when 0).
  bool offscreen = false;
  // The window's size in screen points; 0 fits the first canvas's shape into the screen.
  int width = 0;
  int height = 0;
  // No sound device is opened.
  bool mute = false;
  // The sound device is opened by openSound() rather than with the window: a device that is
  // slow to answer (or absent, and every driver tried in turn) then holds up no frame.
  bool soundLater = false;
  // The sound's clips are made by makeNextClip(), one at each call, rather than all as the
  // sound opens: a page's script then never runs long between the browser's own work.
  bool clipsOneByOne = false;
  std::string fontFamily = "DejaVu Sans";
  // The window's icon, a picture of the asset folder; none when empty.
  std::string iconPicture;
  PaintOptions paint = {};
  std::vector<KeyBinding> keys = {};
  // Where the window's own notes go (a missing picture, an unknown sound): standard error
  // when none is given. The game's diagnostics stay in the engine's log.
  std::shared_ptr<LogSink> log = nullptr;
};

// Why the window could not be opened, in one line: no display, no font, no pictures.
class WindowError : public std::runtime_error {
 public:
  enum class Kind { NoDisplay, NoFont, NoPictures, Other };
  WindowError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The pixels of the window: 0xRRGGBBAA each, row after row from the top.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// One frame of the game lasts this long, whatever the screen: 60 frames a second.
inline constexpr double kFrameSeconds = 1.0 / 60.0;

// The game's window for one engine: it draws the engine's scene, plays its sounds and
// turns the player's clicks, taps and keys into the engine's input.
class GameWindow {
 public:
  // Opens the window and, unless muted or asked for later, the sound, which it gives to the
  // engine. Without a sound device the game stays silent and `soundNote()` says why.
  // Throws WindowError.
  GameWindow(Engine& engine, WindowOptions options);
  ~GameWindow();
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  // Takes what the player did since the last call into the engine's input for the next
  // frame; false once the player has closed the window.
  bool handleEvents();
  // Draws the engine's scene (frame step 10) and shows it.
  void draw();
  // Draws and shows the scene only when that would show something new or something is
  // moving (true then): a still screen costs next to nothing.
  bool drawIfChanged();
  // Draws it as the window's first frame is drawn: the same pixels, but its pictures
  // rasterised side by side while the renderer makes ready, so that it comes sooner.
  void drawFirstFrame();
  // Or, for a page that must not keep its browser busy for long, the first frame's pictures
  // and lines of text made ahead in turns: the first call notes what the frame shows, each one
  // after makes them for about `seconds` (one of each at least); false once all are made. The
  // first draw() after it has only to draw.
  bool prepareFirstFrame(double seconds);
  void present();
  // Runs the game until the window is closed: frames of kFrameSeconds paced to 60 a
  // second (see frame_pacer.hpp), each drawn and presented only when it would show
  // something new, so that a still screen costs next to nothing. `afterFirstFrame` runs
  // once the first frame is on screen: what can wait for that, waits. `beforeEachFrame` runs
  // before each of the engine's frames (a script's presses, queued as input).
  // With XMARKS_FRAME_NOTE set, the slowest frame's time is written on standard error at
  // the end (see scripts/bench-window).
  void run(const std::function<void()>& afterFirstFrame = {}, const std::function<void()>& beforeEachFrame = {});
  // Opens the sound device unless muted or done before (see WindowOptions::soundLater).
  void openSound();
  // Makes the next of the sound's clips (see WindowOptions::clipsOneByOne); false once all
  // are made, or when there is no sound.
  bool makeNextClip();

  // Typing that reaches the game by another way than the window's own events (a web
  // page's field for the on-screen keyboard): text for the focused field, and a key by
  // SDL's name ("Backspace", "Return") as if pressed, for the next frame.
  void typeText(const std::string& text);
  void pressKey(const std::string& name);
  // True while a field of the scene is focused for typing.
  bool typing() const;
  // A press of the scene's button or field of that name by another way than the pointer (a
  // web page's control over it, for the keyboard and screen readers): shown pressed, clicked
  // at the next frame, as its key would; a field takes the typing. False when no such one is
  // there to press.
  bool press(const std::string& name);

  // The pixels drawn last, before they were presented.
  Capture capture();
  // Writes them as a PNG, renamed into place once whole (see replace_file.hpp); false with
  // a one-line reason in `error`.
  bool savePng(const std::string& path, std::string& error);

  // Where the canvas stands in the window's pixels, and how many pixels a point of the
  // window's own coordinates (mouse positions) is: more than one on a high-density screen.
  Viewport viewport() const;
  float pixelsPerPoint() const;
  bool vsync() const;
  bool hasSound() const;
  // Why there is no sound, if there is none ("muted", "no audio device (...)").
  const std::string& soundNote() const;
  // The SDL video driver in use ("x11", "wayland", "offscreen").
  std::string videoDriver() const;
  // SDL's renderer drawing the window ("opengl", "software").
  std::string rendererName() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::sdl
