// A clip's frames drawn headless and read back: layer order, positions, scale, pictures and
// opacity as the frames of data/clips.txt "pixels" say (the 160 x 120 view is one point a pixel).
#include "tests/anim/movieclip/MovieClipFixture.h"

namespace mctest {
namespace {

using kivotest::RGBA;

constexpr RGBA kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255};

class MovieClipPixelTest : public MovieClipTest {
 protected:
  // Shows one frame of the clip and draws it.
  void show(MovieClip* c, int f) {
    c->play(f, 0);
    frame(0);
  }
};

TEST_F(MovieClipPixelTest, FramesDrawAsTheirKeyframesSay) {
  MovieClip* c = clip("pixels");
  ASSERT_TRUE(c);
  struct Probe {
    int frame, x, y;
    RGBA colour;
  };
  // The red rectangle covers x 10..69, y 10..49; the 4 x 4 square scaled by 5 is 20 x 20
  // around its position (40, 30), then (80, 30); at frame 2 it is blue at half opacity.
  // Probes keep off the square's edges, where the scaled picture blends with its neighbours.
  const Probe probes[] = {
      {0, 15, 15, kRed},   {0, 40, 30, kGreen}, {0, 34, 24, kGreen}, {0, 29, 30, kRed},
      {0, 51, 30, kRed},   {0, 80, 30, kBlack}, {0, 100, 100, kBlack},
      {1, 40, 30, kRed},   {1, 80, 30, kGreen}, {1, 86, 36, kGreen}, {1, 91, 30, kBlack},
      {2, 80, 30, RGBA{0, 0, 128, 255}}, {2, 40, 30, kRed},
  };
  int shown = -1;
  for (const Probe& p : probes) {
    if (p.frame != shown) show(c, shown = p.frame);
    EXPECT_TRUE(kivotest::near(pixel(p.x, p.y), p.colour)) << "frame " << p.frame << " at (" << p.x << ", " << p.y
                                                           << "): " << pixel(p.x, p.y);
  }
}

TEST_F(MovieClipPixelTest, MovingTheClipMovesEverythingItDraws) {
  MovieClip* c = clip("pixels");
  c->setPosition(engine::Point(50, 60));
  frame(0);
  EXPECT_TRUE(kivotest::near(pixel(90, 90), kGreen)) << pixel(90, 90);
  EXPECT_TRUE(kivotest::near(pixel(65, 75), kRed)) << pixel(65, 75);
  EXPECT_TRUE(kivotest::near(pixel(40, 30), kBlack)) << pixel(40, 30);
}

}  // namespace
}  // namespace mctest
