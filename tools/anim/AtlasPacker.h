#pragma once
// Packs pictures into one atlas: shelves of pictures sorted by height, in the narrowest
// power-of-two width (up to the size limit) that holds them all. A rotated picture is stored
// turned 90 degrees clockwise, so it takes h x w pixels in the atlas; its frame keeps the
// displayed w x h.
#include <string>
#include <vector>

#include "Png.h"

struct AtlasOptions {
  int padding = 2;      // transparent pixels between pictures and around the edge
  int maxSize = 2048;   // largest width and height of the atlas
  bool rotate = false;  // store pictures taller than wide turned, when that packs them
};

struct AtlasFrame {
  std::string name;
  int x = 0, y = 0;  // top-left of the region in the atlas
  int w = 0, h = 0;  // displayed size
  bool rotated = false;
};

struct Atlas {
  Picture picture;
  std::vector<AtlasFrame> frames;  // in the order of the input pictures
};

// False with a message naming what does not fit when the pictures cannot be placed.
bool packAtlas(const std::vector<Picture>& pictures, const AtlasOptions& options, Atlas* out, std::string* error);
