#pragma once
// RGBA8 pictures read from and written to PNG files with libpng.
#include <cstdint>
#include <string>
#include <vector>

struct Picture {
  std::string name;  // the frame name: the file name without ".png"
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // top row first
};

// Largest side accepted when reading.
constexpr int kMaxPictureSide = 16384;

bool readPng(const std::string& path, Picture* out, std::string* error);
bool writePng(const std::string& path, const Picture& picture, std::string* error);
