#pragma once
// How one fuzz input drives the script modules. Byte 0 picks the call:
//   kMsgpack:  cmsgpack.unpack(rest)
//   kStruct:   byte 1 picks the start position (0: the first byte), then the format up to
//              the first zero byte, then the data: struct.unpack(format, data, start)
//   kProtobuf: byte 1 picks a type of kCodecTypes, the rest is the message: protobuf.c decode
// The seed generator writes inputs of the same shape.
#include <cstddef>

namespace modules_fuzz {

enum Call : unsigned char { kMsgpack = 0, kStruct = 1, kProtobuf = 2, kCallCount = 3 };

inline const char* const kCodecTypes[] = {
    "fuzzcodec.Scalars", "fuzzcodec.Bag", "fuzzcodec.Tree", "fuzzcodec.Point", "fuzzcodec3.Open",
};
constexpr size_t kCodecTypeCount = sizeof(kCodecTypes) / sizeof(kCodecTypes[0]);

}  // namespace modules_fuzz
