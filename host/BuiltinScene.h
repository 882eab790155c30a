#pragma once
// The scene the player shows when no package boots: colour layers, sprites, a sprite batch,
// rasterised text and a scissor-clipped area, on a 640 x 960 no-border design resolution.
namespace host {

// Layout of the scene in design points (tests check pixels against it).
struct BuiltinLayout {
  static constexpr float kWidth = 640, kHeight = 960;
  // Background colour layer.
  static constexpr unsigned char kBackground[3] = {24, 28, 56};
  // A solid red band near the bottom: x, y, w, h.
  static constexpr float kBand[4] = {40, 40, 560, 160};
  static constexpr unsigned char kBandColor[3] = {200, 56, 56};
  // The clipped area: a full-screen green layer shows only inside this rectangle.
  static constexpr float kClip[4] = {40, 760, 560, 160};
  static constexpr unsigned char kClipColor[3] = {0, 168, 88};
};

void runBuiltinScene();

}  // namespace host
