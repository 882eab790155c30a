// Text input from anywhere. The first byte picks what the rest is:
//   'i' an index file (rectangles), 'l' a login character list (and the glyph order built
//   from it), anything else rich text for a label, whose second byte sets the flag and the
//   box width. Every reader must stay within its input and its caps; the label's layout must
//   keep every node on a line and inside the node tree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "UI/text/FontData.h"
#include "UI/text/TLFontTex.h"
#include "UI/text/TLLabelRichTex.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/gl/HeadlessGLView.h"

namespace {

void Quiet(const char*) {}

TLLabelRichTex* Label() {
  static TLLabelRichTex* label = [] {
    engine::setLogHook(&Quiet);
    engine::HeadlessGLView* view = engine::HeadlessGLView::create(64, 64);
    if (!view) std::abort();
    view->retain();
    engine::Director::getInstance()->setOpenGLView(view);
    TLFontTex::setFontName(KIVO_TEST_FONT);
    TLFontTex::sharedTLFontTex()->createFontTexture();
    TLLabelRichTex* l = TLLabelRichTex::create("", 22);
    l->retain();
    return l;
  }();
  return label;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* body = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  if (data[0] == 'i') {
    auto rects = fonttext::ParseFontIndex(body, n);
    if (rects.size() > n / 8 + 1) std::abort();  // four values need at least eight bytes
  } else if (data[0] == 'l') {
    auto list = fonttext::ParseCharList(body, n);
    auto order = fonttext::LoginGlyphOrder(list);
    if (order.size() < 93 || order.size() > 93 + list.size()) std::abort();
    for (const auto& c : list)
      if (c.code == '\n' || c.bytes.empty()) std::abort();
  } else if (n > 0) {
    TLLabelRichTex* label = Label();
    const int flag = data[1] % 3;
    label->setContentSize(engine::Size(float(data[1] >> 2) * 4, 40));
    const std::string text(body + 1, n - 1);  // stops at a zero byte, as a script string would not
    label->setRichString(text.c_str(), flag);
    label->setString((text + "x").c_str(), flag);
    label->setAlignment(data[1]);
    for (const auto& line : label->getLines())
      for (engine::Node* node : line.nodes)
        if (!node->getParent()) std::abort();
    engine::AutoreleasePool::current()->drain();
  }
  return 0;
}
