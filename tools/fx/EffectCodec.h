#pragma once
// Effect descriptions (JSON, see README.md) to effect data and back.
#include <string>

#include "particle/util/OutputStream.h"
#include "tools/fx/Json.h"

namespace fx {

// An effect object writes one effect record; {"effects": [...]} writes a bundle.
bool EncodeDescription(const Json& description, particle::ByteArrayOutputStream& out,
                       std::string& error);

enum class DumpAs { Guess, Effect, Bundle };
// Reads an effect file or a bundle (all bytes must belong to it) back into a description
// with every field spelled out.
bool DumpData(const unsigned char* data, int length, DumpAs as, Json& out, std::string& error);

}  // namespace fx
