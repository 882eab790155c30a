// kivo-fx: effect files from readable descriptions, and back.
//   kivo-fx encode DESC.json OUT      writes an effect file, or a bundle for {"effects": [...]}
//   kivo-fx dump [--effect|--bundle] FILE   prints the description of an effect file or bundle
//   kivo-fx render EFFECT OUT.png [options]  draws one frame of an effect headless
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "particle/util/InputStream.h"
#include "particle/util/OutputStream.h"
#include "tools/fx/EffectCodec.h"
#include "tools/fx/Json.h"
#include "tools/fx/Render.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: kivo-fx encode DESCRIPTION.json OUTPUT\n"
          "       kivo-fx dump [--effect|--bundle] FILE\n"
          "       kivo-fx render EFFECT OUT.png [--size WxH] [--time SECONDS] [--textures DIR]...\n");
  return 2;
}

// Takes the size from the end position, so a file over the limit is refused before memory is set
// aside for it; one of exactly kMaxJsonBytes passes. tellg gives -1 on failure, hence the test for
// a negative size ahead of the unsigned cast. An empty file succeeds with empty text, which
// ParseJson then rejects.
bool ReadText(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || static_cast<size_t>(size) > fx::kMaxJsonBytes) return false;
  in.seekg(0);
  text.resize(static_cast<size_t>(size));
  in.read(&text[0], size);
  return static_cast<bool>(in);
}

int Encode(const char* descPath, const char* outPath) {
  std::string text;
  if (!ReadText(descPath, text)) {
    fprintf(stderr, "kivo-fx: cannot read %s (missing or over %zu bytes)\n", descPath, fx::kMaxJsonBytes);
    return 1;
  }
  fx::Json desc;
  std::string error;
  if (!fx::ParseJson(text, desc, error)) {
    fprintf(stderr, "kivo-fx: %s: %s\n", descPath, error.c_str());
    return 1;
  }
  // The whole output is built in memory, so a bad description is reported before any file is
  // touched.
  particle::ByteArrayOutputStream out(4096, particle::ENDIAN_BIG);
  if (!fx::EncodeDescription(desc, out, error)) {
    fprintf(stderr, "kivo-fx: %s: %s\n", descPath, error.c_str());
    return 1;
  }
  // Writes beside the target and renames at the end, so a failed write leaves an existing output
  // file as it was.
  std::string tmp = std::string(outPath) + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "kivo-fx: cannot write %s\n", outPath);
    return 1;
  }
  bool ok = fwrite(out.Bytes(), 1, out.Count(), f) == out.Count();
  // fclose stands first so that it runs even after a short write; it can itself fail when it
  // flushes buffered data.
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(tmp.c_str(), outPath) != 0) {
    remove(tmp.c_str());
    fprintf(stderr, "kivo-fx: cannot write %s\n", outPath);
    return 1;
  }
  return 0;
}

int Dump(const char* path, fx::DumpAs as) {
  particle::FileInputStream in(path, particle::ENDIAN_BIG);
  if (in.Failed() || (in.Data() == nullptr && in.Length() == 0)) {
    // An empty file maps nothing; anything else here could not be opened or mapped.
    FILE* probe = fopen(path, "rb");
    if (!probe) {
      fprintf(stderr, "kivo-fx: cannot open %s\n", path);
      return 1;
    }
    fclose(probe);
  }
  fx::Json out;
  std::string error;
  if (!fx::DumpData(in.Data(), in.Length(), as, out, error)) {
    fprintf(stderr, "kivo-fx: %s: %s\n", path, error.c_str());
    return 1;
  }
  // Printed only after DumpData has succeeded, so a failed dump leaves stdout empty.
  fputs(fx::WriteJson(out).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Shifts the arguments so that the effect file becomes argv[0] for RenderCommand. No fixed count
  // is asked for here because render takes options, while the other commands need an exact one.
  if (argc >= 2 && strcmp(argv[1], "render") == 0) return fx::RenderCommand(argc - 2, argv + 2);
  if (argc == 4 && strcmp(argv[1], "encode") == 0) return Encode(argv[2], argv[3]);
  if (argc == 3 && strcmp(argv[1], "dump") == 0) return Dump(argv[2], fx::DumpAs::Guess);
  if (argc == 4 && strcmp(argv[1], "dump") == 0) {
    if (strcmp(argv[2], "--effect") == 0) return Dump(argv[3], fx::DumpAs::Effect);
    if (strcmp(argv[2], "--bundle") == 0) return Dump(argv[3], fx::DumpAs::Bundle);
  }
  // Wrong counts, unknown commands and a dump flag other than the two above end here, with exit
  // code 2.
  return Usage();
}
