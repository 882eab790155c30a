#pragma once
// Modified UTF-8 as effect names use it: up to three bytes a character, 16-bit units,
// U+0000 written as C0 80. Decoding stops at the terminating NUL even inside a character.
#include <cstdint>

extern "C" {
int UTF8Len(const char* text);
void ConvertUtf8(const char* text, uint16_t* units);
uint32_t UTF8Hash(const char* text);
int UTF8Comp(const char* a, const char* b);
int UTF8CharLen(const uint16_t* units, int n);
char* Unicode2UTF8(const uint16_t* units, int n, char* out);
}
