/*
 * Packs pictures into one RGBA image by trying shelf layouts at several widths and copying pixels
 * for the smallest result. packAtlas fixes each picture's stored size and a tallest-first order,
 * runs shelfPack once per width, and copies only after a layout is chosen. Sizes and origins are
 * indexed by input position and sorting changes only a list of indices, so frames come out in
 * input order. On failure the output atlas is left untouched.
 */
#include "AtlasPacker.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// Size as it lies in the atlas: a 10 x 30 picture that is turned has w 30 and h 10.
struct Stored {
  int w, h;
  bool rotated;
};

struct Layout {
  int width = 0, height = 0;
  std::vector<std::pair<int, int>> origins;  // by input index
};

// Shelf packing at one width; false when a picture is wider than the atlas or the shelves
// grow taller than the limit.
bool shelfPack(const std::vector<Stored>& stored, const std::vector<size_t>& order, int width, int maxHeight,
               int padding, Layout* out) {
  out->origins.assign(stored.size(), {0, 0});
  // The next free corner and the tallest picture on the current shelf. With width 64 and padding
  // 2, pictures of 30 x 20, 28 x 10 and 10 x 10 land at (2, 2), (34, 2) and, on a new shelf, (2,
  // 24); the height is 36.
  int x = padding, y = padding, shelf = 0;
  for (size_t i : order) {
    const Stored& s = stored[i];
    // Without this, a picture that is too wide would move to a new shelf and still run past the
    // right edge.
    if (s.w + 2 * padding > width) return false;
    if (x + s.w + padding > width) {
      y += shelf + padding;
      x = padding;
      shelf = 0;
    }
    out->origins[i] = {x, y};
    x += s.w + padding;
    shelf = std::max(shelf, s.h);
    if (y + shelf + padding > maxHeight) return false;
  }
  out->width = width;
  out->height = std::max(y + shelf + padding, 1);
  return true;
}

}  // namespace

bool packAtlas(const std::vector<Picture>& pictures, const AtlasOptions& options, Atlas* out, std::string* error) {
  const int pad = std::max(options.padding, 0);
  const int limit = options.maxSize;
  if (pictures.empty()) {
    *error = "no pictures to pack";
    return false;
  }
  std::vector<Stored> stored;
  long long area = 0;
  for (const Picture& p : pictures) {
    const bool turn = options.rotate && p.height > p.width;
    Stored s{turn ? p.height : p.width, turn ? p.width : p.height, turn};
    // Checking each picture alone lets the message name it; later failures concern the set as a
    // whole.
    if (s.w + 2 * pad > limit || s.h + 2 * pad > limit) {
      *error = p.name + ".png (" + std::to_string(p.width) + " x " + std::to_string(p.height) +
               ") does not fit in an atlas of at most " + std::to_string(limit) + " x " + std::to_string(limit) +
               " with padding " + std::to_string(pad);
      return false;
    }
    area += (long long)(s.w + pad) * (s.h + pad);
    stored.push_back(s);
  }
  std::vector<size_t> order(pictures.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (stored[a].h != stored[b].h) return stored[a].h > stored[b].h;
    return stored[a].w > stored[b].w;
  });

  // Every power-of-two width up to the limit (and the limit itself); the smallest atlas wins.
  std::vector<int> widths;
  for (int w = 16; w < limit; w *= 2) widths.push_back(w);
  widths.push_back(limit);
  Layout best;
  bool found = false;
  for (int w : widths) {
    Layout layout;
    if (!shelfPack(stored, order, w, limit, pad, &layout)) continue;
    const long long a = (long long)layout.width * layout.height;
    const long long bestArea = (long long)best.width * best.height;
    // Equal areas go to the shorter longest side, so 128 x 128 beats 64 x 256; on a full tie the
    // narrower, earlier layout stays.
    if (!found || a < bestArea || (a == bestArea && std::max(layout.width, layout.height) < std::max(best.width, best.height))) {
      best = layout;
      found = true;
    }
  }
  if (!found) {
    *error = std::to_string(pictures.size()) + " pictures (" + std::to_string(area) +
             " square pixels with padding) do not fit in an atlas of at most " + std::to_string(limit) + " x " +
             std::to_string(limit) + " with padding " + std::to_string(pad) +
             (options.rotate ? "" : "; --rotate may help");
    return false;
  }

  out->picture = Picture();
  out->picture.width = best.width;
  out->picture.height = best.height;
  out->picture.rgba.assign(size_t(best.width) * best.height * 4, 0);
  out->frames.clear();
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Picture& src = pictures[i];
    const auto [ox, oy] = best.origins[i];
    uint8_t* dst = out->picture.rgba.data();
    const size_t stride = size_t(best.width) * 4;
    // For a turned 2 x 3 picture the region is 3 wide and 2 high, and its top-left pixel comes
    // from source row 2, column 0.
    if (!stored[i].rotated) {
      for (int r = 0; r < src.height; ++r)
        std::memcpy(dst + (oy + r) * stride + size_t(ox) * 4, src.rgba.data() + size_t(r) * src.width * 4,
                    size_t(src.width) * 4);
    } else {
      // Turned 90 degrees clockwise: the source's bottom row becomes the region's left column,
      // read top to bottom; the region is h wide and w high.
      for (int v = 0; v < src.width; ++v)
        for (int u = 0; u < src.height; ++u)
          std::memcpy(dst + (oy + v) * stride + size_t(ox + u) * 4,
                      src.rgba.data() + (size_t(src.height - 1 - u) * src.width + v) * 4, 4);
    }
    out->frames.push_back({src.name, ox, oy, src.width, src.height, stored[i].rotated});
  }
  return true;
}
