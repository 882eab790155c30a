#pragma once
// How one fuzz input drives the script modules. Byte 0 picks the call:
//   kMsgpack:  cmsgpack.unpack(rest)
//   kStruct:   byte 1 picks the start position (0: the first byte), then the format up to
//              the first zero byte, then the data: struct.unpack(format, data, start)
//   kProtobuf: byte 1 picks a type of kCodecTypes, the rest is the message: protobuf.c decode
//   kPbcDecode:  the same pick and message through _decode, and a reader over every field
//   kPbcPattern: the same pick and message unpacked by a pattern of all the type's fields
// The seed generator writes inputs of the same shape.
#include <cstddef>

namespace modules_fuzz {

enum Call : unsigned char { kMsgpack = 0, kStruct = 1, kProtobuf = 2, kPbcDecode = 3, kPbcPattern = 4, kCallCount = 5 };

inline const char* const kCodecTypes[] = {
    "fuzzcodec.Scalars", "fuzzcodec.Bag", "fuzzcodec.Tree", "fuzzcodec.Point", "fuzzcodec3.Open",
};
constexpr size_t kCodecTypeCount = sizeof(kCodecTypes) / sizeof(kCodecTypes[0]);

}  // namespace modules_fuzz
