// The loader over a real package: decoding rules, the symbol cache, frames and textures, and
// asynchronous sprites on the engine's loader thread.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteFrame.h"
#include "engine/gl/Texture2D.h"
#include "tests/anim/loader/LoaderFixture.h"

namespace animtest {
namespace {

using engine::Rect;

// Follows animation data from raw bytes through symbols and sprite frames to textures and sprites
// on screen. A symbol name leads through the index to a file, whose symbols are all cached when it
// is decoded; the decoded file count shows whether a lookup had to read. A frame name leads to a
// region of an atlas or, failing that, to a picture of its own. Asynchronous requests complete
// only while the engine runs, so those tests pump until no request is pending before they check
// the sprite.
TEST_F(LoaderTest, AbsentFieldsReadAsTheirDefaults) {
  const kivo::Symbol* hero = loader()->getSymbol("hero");
  ASSERT_NE(hero, nullptr);
  const kivo::Keyframe& first = hero->layers(0).keyframes(0);
  EXPECT_EQ(first.duration(), 1);
  const kivo::Element& bare = first.elements(0);
  EXPECT_EQ(bare.type(), kivo::Element::ND_MOVIECLIP);
  // An absent alpha has to read as 255, fully opaque; a plain zero would make such elements
  // invisible.
  EXPECT_EQ(bare.alpha(), 255);
  EXPECT_EQ(bare.fontsize(), 12);
  EXPECT_FALSE(bare.has_color());
  // Reading an unset message field is allowed in protobuf: it gives a default instance, so no null
  // check is needed, but only has_color tells absent from black.
  EXPECT_EQ(bare.color().r(), 0);
  EXPECT_EQ(bare.scalevalue().x(), 0);
  // The second keyframe sets these fields, which shows that the defaults give way to stored
  // values.
  const kivo::Element& text = hero->layers(0).keyframes(1).elements(0);
  EXPECT_EQ(text.type(), kivo::Element::ND_TTFTEXT);
  EXPECT_EQ(text.alpha(), 128);
  EXPECT_EQ(text.fontsize(), 20);
}

// Bytes written field by field, as another encoder could: an element of type 5 (no such
// type) and no other field, so both the enum rule and the missing required fields show.
TEST_F(LoaderTest, InvalidElementTypeIsDroppedAndMissingRequiredFieldsAreTolerated) {
  std::string bytes;
  {
    // The streams must be destroyed before bytes is read: their destructors hand back the unused
    // buffer space, and until then the string may be longer than the data.
    google::protobuf::io::StringOutputStream raw(&bytes);
    google::protobuf::io::CodedOutputStream out(&raw);
    // Each tag is the field number times 8 plus the wire type: field 1 as a varint gives 0x08, and
    // field 4 as length-delimited gives 0x22. The whole message is seven bytes: 08 05 22 03 and
    // the letters of arm.
    out.WriteTag(google::protobuf::internal::WireFormatLite::MakeTag(
        1, google::protobuf::internal::WireFormatLite::WIRETYPE_VARINT));
    out.WriteVarint32(5);
    out.WriteTag(google::protobuf::internal::WireFormatLite::MakeTag(
        4, google::protobuf::internal::WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
    out.WriteVarint32(3);
    out.WriteRaw("arm", 3);
  }
  kivo::Element element;
  // The result is not checked, since the point here is what can be read from the element
  // afterwards.
  decodeAnimBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &element);
  // An enum number the schema does not know is not stored in the field, so the type reads as its
  // default.
  EXPECT_EQ(element.type(), kivo::Element::ND_MOVIECLIP);
  EXPECT_EQ(element.libname(), "arm");
  EXPECT_EQ(element.boundingbox().w(), 0);
}

TEST_F(LoaderTest, OversizedFileDecodesToNothing) {
  // Empty symbols, two bytes each: millions of messages if it were decoded.
  std::string bytes;
  // Runs until the size is just past the limit: with a limit of 10 it would append six pairs, 12
  // bytes. The explicit length 2 is needed because the second byte is zero and would otherwise end
  // the string.
  for (unsigned long i = 0; i * 2 <= MCLoader::kMaxFileBytes; ++i) bytes.append("\x0a\x00", 2);
  kivo::Anim anim;
  EXPECT_FALSE(decodeAnimBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &anim));
  // The size check must come before parsing, so not even the first symbols are filled in.
  EXPECT_EQ(anim.symbols_size(), 0);
  // The same bytes cut to 20 do decode, to ten symbols of two bytes each, so the refusal above was
  // for size and not for content.
  bytes.resize(20);
  EXPECT_TRUE(decodeAnimBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &anim));
  EXPECT_EQ(anim.symbols_size(), 10);
}

TEST_F(LoaderTest, SymbolMissingFromItsFileIsCachedAsNullWithoutRereading) {
  // Counts are compared with this starting value, because the loader is shared and may have
  // decoded files before.
  const size_t before = loader()->getDecodedFileCount();
  EXPECT_EQ(loader()->getSymbol("ghost"), nullptr);
  EXPECT_EQ(loader()->getDecodedFileCount(), before + 1);
  // The null result is itself cached; without that, each lookup of the name would decode the file
  // again.
  EXPECT_EQ(loader()->getSymbol("ghost"), nullptr);
  // The file's other symbols came with it.
  EXPECT_NE(loader()->getSymbol("hero"), nullptr);
  EXPECT_NE(loader()->getSymbol("arm"), nullptr);
  EXPECT_EQ(loader()->getDecodedFileCount(), before + 1);
  // A name the index does not know caches nothing and reads nothing.
  EXPECT_EQ(loader()->getSymbol("nobody"), nullptr);
  EXPECT_EQ(loader()->getDecodedFileCount(), before + 1);
}

TEST_F(LoaderTest, LaterIndexEntryWins) {
  const kivo::Symbol* dup = loader()->getSymbol("dup");
  ASSERT_NE(dup, nullptr);
  // The frame count tells the two symbols of this name apart: 2 belongs to the one the later entry
  // leads to.
  EXPECT_EQ(dup->framecount(), 2);
}

TEST_F(LoaderTest, MissingOrCorruptFileIsALogLineAndNoSymbol) {
  EXPECT_EQ(loader()->getSymbol("lost"), nullptr);
  // The log line names the file, not the symbol, so a bad package entry can be traced.
  EXPECT_TRUE(logged("anim/missing.anim"));
  EXPECT_EQ(loader()->getSymbol("wreck"), nullptr);
  EXPECT_TRUE(logged("anim/broken.anim"));
}

TEST_F(LoaderTest, SymbolsStayValidAcrossIndexReloadsWhichDecodeAnew) {
  const kivo::Symbol* before = loader()->getSymbol("hero");
  ASSERT_NE(before, nullptr);
  const size_t decoded = loader()->getDecodedFileCount();
  // Reloading empties the symbol cache but must not free symbols already handed out, since callers
  // keep bare pointers to them.
  loader()->loadIndexFile("anim/index", "anim/frames");
  // Still readable (the sanitizer build checks the memory is alive).
  EXPECT_EQ(before->name(), "hero");
  EXPECT_EQ(before->layers(0).keyframes(1).elements(0).text(), "hi");
  const kivo::Symbol* after = loader()->getSymbol("hero");
  ASSERT_NE(after, nullptr);
  // The old symbol is still allocated, so its address cannot have been reused; a different pointer
  // therefore proves a fresh decode.
  EXPECT_NE(after, before);
  EXPECT_EQ(loader()->getDecodedFileCount(), decoded + 1);
}

TEST_F(LoaderTest, UnreadableIndexLeavesEmptyTablesAndFramesFallBackToImages) {
  // A failed reload does not keep the former tables: names that were known before are now unknown.
  loader()->loadIndexFile("anim/none", "anim/none");
  EXPECT_EQ(loader()->getSymbol("hero"), nullptr);
  EXPECT_EQ(loader()->getFrame("red"), nullptr);
  // With no frame list the name is taken as a picture, and the frame covers all of its 6 x 3
  // pixels.
  engine::SpriteFrame* solo = loader()->loadSpriteFrame("solo.png");
  ASSERT_NE(solo, nullptr);
  EXPECT_EQ(solo->getRect(), Rect(0, 0, 6, 3));
}

TEST_F(LoaderTest, SpriteFramesFromAtlasAndImages) {
  // In rows with found set to false the remaining fields are placeholders that the loop never
  // compares.
  struct Case {
    const char* name;
    bool found;
    Rect rect;
    bool rotated;
    engine::Size original;
  } cases[] = {
      {"red", true, Rect(0, 0, 4, 4), false, {4, 4}},
      {"green", true, Rect(4, 0, 4, 4), false, {4, 4}},
      // Display orientation: 30 x 10 shown, the region in the atlas 10 x 30.
      {"bar", true, Rect(0, 4, 30, 10), true, {30, 10}},
      {"solo.png", true, Rect(0, 0, 6, 3), false, {6, 3}},  // images/solo.png, whole
      {"stray", false, {}, false, {}},                  // atlas index out of range
      {"nothing", false, {}, false, {}},                // no frame, no picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::SpriteFrame* frame = loader()->loadSpriteFrame(c.name);
    // Checks the expected nulls too; the next line then skips rows that have no frame to look
    // into.
    ASSERT_EQ(frame != nullptr, c.found);
    if (!frame) continue;
    EXPECT_EQ(frame->getRect(), c.rect);
    EXPECT_EQ(frame->isRotated(), c.rotated);
    EXPECT_EQ(frame->getOriginalSize(), c.original);
    EXPECT_EQ(frame->getOffset(), engine::Point(0, 0));
    EXPECT_EQ(loader()->loadSpriteFrame(c.name), frame) << "built once, then served from the cache";
  }
}

TEST_F(LoaderTest, RotatedFrameDisplaysUprightAtItsSize) {
  engine::Sprite* bar = loader()->loadSprite("bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->getContentSize(), engine::Size(30, 10));
  // With the anchor at the corner, a point x, y inside the sprite lands on pixel 20 + x, 20 + y.
  bar->setAnchorPoint(engine::Point(0, 0));
  bar->setPosition(engine::Point(20, 20));
  scene->addChild(bar);
  frame();
  // The first four points lie inside the upright 30 x 10 area and tell its colours apart. The last
  // two lie just outside, at x 33 and y 13; a region drawn still turned, 10 wide and 30 high,
  // would cover the point at 5, 13.
  struct Probe {
    int x, y;
    Colour c;
    bool drawn;
  } probes[] = {
      {20 + 4, 20 + 2, kBlue, true},   {20 + 4, 20 + 8, kCyan, true},  {20 + 25, 20 + 2, kYellow, true},
      {20 + 25, 20 + 8, kYellow, true}, {20 + 33, 20 + 5, {}, false},    {20 + 5, 20 + 13, {}, false},
  };
  for (const Probe& p : probes) {
    const kivotest::RGBA want = p.drawn ? kivotest::RGBA{p.c.r, p.c.g, p.c.b, 255} : kivotest::RGBA{0, 0, 0, 255};
    EXPECT_TRUE(kivotest::near(pixel(p.x, p.y), want, 8)) << p.x << "," << p.y << " is " << pixel(p.x, p.y);
  }
}

TEST_F(LoaderTest, LoadSpriteShowsTheDefaultPictureWhenTheFrameIsMissing) {
  // Without this check two null textures would compare equal below and the test would pass for
  // nothing.
  ASSERT_NE(loader()->getDefaultTexture(), nullptr);
  engine::Sprite* sprite = loader()->loadSprite("nothing");
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->getTexture(), loader()->getDefaultTexture());
  EXPECT_EQ(sprite->getContentSize(), engine::Size(2, 2));
}

TEST_F(LoaderTest, TexturesByFrameAndName) {
  engine::Texture2D* atlas = loader()->loadTexture("atlas/ui.png");
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->getPixelsWide(), 40);
  // A frame name gives the texture of its atlas, while a name that is no frame is used as the
  // texture's own name; both reach the same cached object.
  EXPECT_EQ(loader()->loadTextureByFrame("red"), atlas);
  EXPECT_EQ(loader()->loadTextureByFrame("atlas/ui.png"), atlas);
  EXPECT_EQ(loader()->loadTexture("atlas/none.png"), nullptr);
  EXPECT_EQ(loader()->getFrameTexture("bar"), "atlas/ui.png");
  EXPECT_EQ(loader()->getFrameTexture("images/x.png"), "images/x.png");
  EXPECT_EQ(loader()->getTexturePath("atlas/ui.png"), AssetsManager::sharedAssetsManager()->getRealPath("atlas/ui.png"));
  engine::Texture2D* blank = loader()->createTexture("mask/blank", 8, 4);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->getPixelsWide(), 8);
  EXPECT_EQ(blank->getPixelsHigh(), 4);
  // 2^20 by 2^20 is 2^40 pixels, more than a 32-bit count can hold; the call must give null.
  EXPECT_EQ(loader()->createTexture("mask/huge", 1 << 20, 1 << 20), nullptr);
}

// ---- asynchronous sprites ----

TEST_F(LoaderTest, TwoAsyncSpritesOnOneAtlasShareOneLoad) {
  engine::TextureCache* cache = engine::TextureCache::getInstance();
  const size_t pending = cache->pendingAsyncCount();
  engine::Sprite* red = loader()->loadSpriteAsync("red");
  engine::Sprite* green = loader()->loadSpriteAsync("green");
  ASSERT_TRUE(red && green);
  // The sprites have no parent, so without these references they would go when the pool drains
  // during pumping.
  red->retain();
  green->retain();
  // Both frames lie on the same atlas, so the second request joins the load already under way.
  EXPECT_EQ(cache->pendingAsyncCount(), pending + 1);
  EXPECT_FALSE(red->isVisible());
  EXPECT_EQ(red->getTexture(), loader()->getDefaultTexture());
  ASSERT_TRUE(pumpUntil([&] { return loader()->getPendingRequestCount() == 0; }));
  EXPECT_TRUE(red->isVisible());
  EXPECT_TRUE(green->isVisible());
  EXPECT_EQ(red->getTextureRect(), Rect(0, 0, 4, 4));
  EXPECT_EQ(green->getTextureRect(), Rect(4, 0, 4, 4));
  EXPECT_EQ(red->getTexture(), loader()->loadTexture("atlas/ui.png"));
  // The one reference left is the test's own, so the loader dropped its reference once the request
  // was done.
  EXPECT_EQ(red->retainCount(), 1u) << "the loader let go of it";
  red->release();
  green->release();
}

TEST_F(LoaderTest, AsyncSpriteOfACachedFrameIsShownAtOnce) {
  // Loading the frame synchronously first puts it in the cache, which lets the request below
  // finish without the loader thread.
  engine::SpriteFrame* frame = loader()->loadSpriteFrame("green");
  ASSERT_NE(frame, nullptr);
  const size_t pending = engine::TextureCache::getInstance()->pendingAsyncCount();
  engine::Sprite* sprite = loader()->loadSpriteAsync("green");
  ASSERT_NE(sprite, nullptr);
  EXPECT_TRUE(sprite->isVisible());
  EXPECT_TRUE(sprite->isFrameDisplayed(frame));
  EXPECT_EQ(loader()->getPendingRequestCount(), 0u);
  // An unchanged count shows that no texture load was queued, not merely that one ended quickly.
  EXPECT_EQ(engine::TextureCache::getInstance()->pendingAsyncCount(), pending);

  // The same for an existing sprite.
  engine::Sprite* other = engine::Sprite::create();
  loader()->loadSpriteFrameAsync("green", other);
  EXPECT_TRUE(other->isFrameDisplayed(frame));
  EXPECT_EQ(loader()->getPendingRequestCount(), 0u);
}

TEST_F(LoaderTest, AsyncPictureOutsideTheFrameListComesFromImages) {
  engine::Sprite* sprite = engine::Sprite::create();
  sprite->retain();
  loader()->loadSpriteFrameAsync("solo.png", sprite);
  // A sprite passed in by the caller is hidden while it waits, just like one the loader creates.
  EXPECT_FALSE(sprite->isVisible());
  ASSERT_TRUE(pumpUntil([&] { return loader()->getPendingRequestCount() == 0; }));
  EXPECT_TRUE(sprite->isVisible());
  EXPECT_EQ(sprite->getTextureRect(), Rect(0, 0, 6, 3));
  // The finished frame is cached under the name that was asked for, so a later request finds it at
  // once.
  EXPECT_NE(engine::SpriteFrameCache::getInstance()->spriteFrameByName("solo.png"), nullptr);
  sprite->release();
}

TEST_F(LoaderTest, FailedAsyncLoadLeavesTheSpriteHiddenOnTheDefaultPicture) {
  engine::Sprite* sprite = loader()->loadSpriteAsync("nothing");
  ASSERT_NE(sprite, nullptr);
  sprite->retain();
  // A failed load must also close its request, or this wait would run out.
  ASSERT_TRUE(pumpUntil([&] { return loader()->getPendingRequestCount() == 0; }));
  EXPECT_FALSE(sprite->isVisible());
  EXPECT_EQ(sprite->getTexture(), loader()->getDefaultTexture());
  // The loader gives up its reference on failure as well as on success.
  EXPECT_EQ(sprite->retainCount(), 1u);
  sprite->release();
}

TEST_F(LoaderTest, SpriteGivenUpBeforeItsTextureArrivesIsLeftAlone) {
  // Nobody but the loader holds it once the frame's pool drains.
  loader()->loadSpriteAsync("green");
  // The request runs to its end even though no one else wants the sprite.
  ASSERT_TRUE(pumpUntil([&] { return loader()->getPendingRequestCount() == 0; }));
  // The frame was still built and cached for later users.
  EXPECT_NE(engine::SpriteFrameCache::getInstance()->spriteFrameByName("green"), nullptr);
}

TEST_F(LoaderTest, UnknownRequestIdIsIgnored) {
  EXPECT_EQ(loader()->getRequestTexturePath(987654), "");
  // An id with no request must be turned away before anything is looked up through it; here the
  // texture is null as well.
  loader()->loadTextureCallback(nullptr, 987654, -1);
  EXPECT_EQ(loader()->getPendingRequestCount(), 0u);
}

}  // namespace
}  // namespace animtest
