// kivo-anim: the animation index, animation files and frame lists from protobuf text format and
// back, and texture atlases with their frame lists from folders of PNG pictures.
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AtlasPacker.h"
#include "Png.h"
#include "anim.pb.h"

namespace fs = std::filesystem;
using google::protobuf::Message;

namespace {

// 268435456 bytes (256 MiB); readFile compares against it before it loads a file whole into
// memory.
constexpr uintmax_t kMaxInputBytes = 256u << 20;

// Hands its argument back, so a command can end with "return usage(2)". Code 0 means the help was
// asked for and prints to standard output; other codes print to standard error.
int usage(int code) {
  std::fprintf(code ? stderr : stdout,
               "usage:\n"
               "  kivo-anim compile [--strict] TYPE INPUT.txt OUTPUT   text format to the binary file\n"
               "  kivo-anim dump TYPE FILE                             a binary file as text format\n"
               "  kivo-anim atlas [--rotate] [--padding N] [--max-size N] [--texture NAME] [--text]\n"
               "                  [--append] PICTURE_DIR ATLAS.png FRAMES   pack the PNGs of a folder\n"
               "TYPE is index (AnimIndex), anim (Anim, an animation file) or frames (FrameList).\n"
               "compile takes messages missing required fields (they read as their defaults) unless\n"
               "--strict. atlas names each frame after its file (without .png), stores the atlas\n"
               "under NAME (default: the file name of ATLAS.png) and writes the frame list as binary,\n"
               "or as text format with --text; --append adds the atlas to an existing FRAMES (an\n"
               "atlas of the same NAME is replaced). Padding defaults to 2, the size limit to 2048.\n");
  return code;
}

// Gives an empty message for a TYPE word, or null for an unknown one, which the callers answer
// with the usage text. Working through the base class lets compile and dump treat the three types
// with the same code.
std::unique_ptr<Message> messageOf(const std::string& type) {
  if (type == "index") return std::make_unique<kivo::AnimIndex>();
  if (type == "anim") return std::make_unique<kivo::Anim>();
  if (type == "frames") return std::make_unique<kivo::FrameList>();
  return nullptr;
}

// The size is asked for first, which also catches a missing path. An empty file gives an empty
// string and true: inserting nothing sets the fail bit of ss, not of in.
bool readFile(const std::string& path, std::string* out) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    std::fprintf(stderr, "kivo-anim: cannot read %s\n", path.c_str());
    return false;
  }
  if (size > kMaxInputBytes) {
    std::fprintf(stderr, "kivo-anim: %s is larger than %ju bytes\n", path.c_str(), kMaxInputBytes);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return bool(in) || in.eof();
}

bool writeFile(const std::string& path, const std::string& bytes) {
  const fs::path p(path);
  if (p.has_parent_path()) {
    std::error_code ec;
    // The error code is dropped here because a folder that could not be made shows up as a failed
    // open just below.
    fs::create_directories(p.parent_path(), ec);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // close() writes out what is still buffered, so the test after it also sees a failure of the
  // last write, such as a full disk.
  out.close();
  if (!out) {
    std::fprintf(stderr, "kivo-anim: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

class Errors : public google::protobuf::io::ErrorCollector {
 public:
  explicit Errors(std::string file) : m_file(std::move(file)) {}
  void AddError(int line, int column, const std::string& message) override {
    std::fprintf(stderr, "%s:%d:%d: error: %s\n", m_file.c_str(), line + 1, column + 1, message.c_str());
  }
  void AddWarning(int line, int column, const std::string& message) override {
    std::fprintf(stderr, "%s:%d:%d: warning: %s\n", m_file.c_str(), line + 1, column + 1, message.c_str());
  }

 private:
  std::string m_file;
};

// Returns the exit code, as dump and atlas do: 2 for a wrong command line, 1 for a failure that
// was reported, 0 for success. --strict may stand anywhere among the arguments.
int compile(const std::vector<std::string>& args) {
  bool strict = false;
  std::vector<std::string> rest;
  for (const std::string& a : args) {
    if (a == "--strict")
      strict = true;
    else
      rest.push_back(a);
  }
  if (rest.size() != 3) return usage(2);
  std::unique_ptr<Message> message = messageOf(rest[0]);
  if (!message) return usage(2);
  std::string text;
  if (!readFile(rest[1], &text)) return 1;
  Errors errors(rest[1]);
  google::protobuf::TextFormat::Parser parser;
  parser.RecordErrorsTo(&errors);
  // Without --strict a message may lack required fields. That is also why the partial form of
  // serializing is used below: with --strict the parser has already refused such a message.
  parser.AllowPartialMessage(!strict);
  if (!parser.ParseFromString(text, message.get())) return 1;
  std::string bytes;
  if (!message->SerializePartialToString(&bytes)) {
    std::fprintf(stderr, "kivo-anim: cannot encode %s\n", rest[1].c_str());
    return 1;
  }
  return writeFile(rest[2], bytes) ? 0 : 1;
}

int dump(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage(2);
  std::unique_ptr<Message> message = messageOf(args[0]);
  if (!message) return usage(2);
  std::string bytes;
  if (!readFile(args[1], &bytes)) return 1;
  // The partial parse accepts missing required fields, so a file that compile wrote without
  // --strict can be dumped too.
  if (!message->ParsePartialFromString(bytes)) {
    std::fprintf(stderr, "kivo-anim: %s is no %s\n", args[1].c_str(), message->GetTypeName().c_str());
    return 1;
  }
  std::string text;
  google::protobuf::TextFormat::Printer printer;
  printer.PrintToString(*message, &text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// Accepts a whole decimal number in [lo, hi] and leaves *out alone otherwise. "12x" fails because
// strtol stops at the x. A number too large for long comes back as the limit of long, which the
// range test then refuses for the small bounds used here.
bool parseInt(const std::string& s, int lo, int hi, int* out) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

// Reads all pictures, packs them, writes the PNG and then the frame list. A picture that cannot be
// read ends the run before anything is written.
int atlas(const std::vector<std::string>& args) {
  AtlasOptions options;
  std::string texture;
  bool text = false;
  bool append = false;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--rotate") {
      options.rotate = true;
    } else if (a == "--text") {
      text = true;
    } else if (a == "--append") {
      append = true;
    } else if (a == "--padding" && hasValue) {
      if (!parseInt(args[++i], 0, 256, &options.padding)) return usage(2);
    } else if (a == "--max-size" && hasValue) {
      if (!parseInt(args[++i], 1, kMaxPictureSide, &options.maxSize)) return usage(2);
    } else if (a == "--texture" && hasValue) {
      texture = args[++i];
    } else if (a.rfind("--", 0) == 0) {
      // Reached by unknown options, and also by --padding, --max-size or --texture as the last
      // argument, because hasValue is false there. The rfind from position 0 matches only at the
      // start of the string.
      return usage(2);
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() != 3) return usage(2);
  const std::string& dir = rest[0];
  // An output of "out/ui.png" is listed as "ui.png", without its folder.
  if (texture.empty()) texture = fs::path(rest[1]).filename().string();

  std::vector<fs::path> files;
  std::error_code ec;
  // Given ec, the constructor does not throw: a folder that cannot be opened makes the loop run
  // zero times and is reported after it. The extension must match exactly, so "a.PNG" is passed
  // over.
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".png") files.push_back(entry.path());
  if (ec) {
    std::fprintf(stderr, "kivo-anim: cannot list %s\n", dir.c_str());
    return 1;
  }
  // A directory is listed in no particular order; sorting hands the pictures to the packer in the
  // same order on every run.
  std::sort(files.begin(), files.end());
  // The progress line rewrites itself with a carriage return, which only makes sense on a
  // terminal; redirected output gets just the messages.
  const bool tty = isatty(2);
  std::vector<Picture> pictures;
  for (size_t i = 0; i < files.size(); ++i) {
    Picture p;
    std::string error;
    if (!readPng(files[i].string(), &p, &error)) {
      std::fprintf(stderr, "%skivo-anim: %s\n", tty ? "\n" : "", error.c_str());
      return 1;
    }
    // Only the last extension goes: "walk.01.png" becomes the frame "walk.01".
    p.name = files[i].stem().string();
    pictures.push_back(std::move(p));
    if (tty) std::fprintf(stderr, "\rkivo-anim: read %zu/%zu pictures", i + 1, files.size());
  }
  if (tty && !files.empty()) std::fprintf(stderr, "\n");

  Atlas result;
  std::string error;
  if (!packAtlas(pictures, options, &result, &error)) {
    std::fprintf(stderr, "kivo-anim: %s: %s\n", dir.c_str(), error.c_str());
    return 1;
  }
  // The result in ec is not looked at; if the folder is not there, writePng fails and reports it.
  if (fs::path(rest[1]).has_parent_path()) fs::create_directories(fs::path(rest[1]).parent_path(), ec);
  if (!writePng(rest[1], result.picture, &error)) {
    std::fprintf(stderr, "kivo-anim: %s\n", error.c_str());
    return 1;
  }
  kivo::FrameList list;
  int atlasIndex = 0;
  if (append && fs::exists(rest[2])) {
    std::string existing;
    if (!readFile(rest[2], &existing)) return 1;
    // The existing file is read in the form that --text selects for the output, so a text list has
    // to be appended to with --text and a binary one without it.
    const bool parsed = text ? google::protobuf::TextFormat::ParseFromString(existing, &list)
                             : list.ParsePartialFromString(existing);
    if (!parsed) {
      std::fprintf(stderr, "kivo-anim: %s is no frame list\n", rest[2].c_str());
      return 1;
    }
    // The same atlas packed again replaces its old frames; another one joins the list.
    atlasIndex = list.filenames_size();
    // The index starts one past the last name, meaning "not listed". With a.png and b.png in the
    // list, packing b.png gives 1 and keeps the names as they are, while c.png stays at 2 and is
    // added.
    for (int i = 0; i < list.filenames_size(); ++i)
      if (list.filenames(i) == texture) atlasIndex = i;
    if (atlasIndex == list.filenames_size()) list.add_filenames(texture);
    // The names are copied whole and in order, because the frames of the other atlases refer to
    // them by index. Only the frames of the atlas being replaced are left out.
    kivo::FrameList kept;
    *kept.mutable_filenames() = list.filenames();
    for (const kivo::Frame& f : list.frames())
      if (f.filename() != atlasIndex) *kept.add_frames() = f;
    list = kept;
    // Runs after the old frames are gone, so an atlas packed again is not warned about its own
    // names. The index comes from the file and is checked before it is used to look up a name.
    for (const kivo::Frame& f : list.frames())
      for (const AtlasFrame& n : result.frames)
        if (f.name() == n.name)
          std::fprintf(stderr, "kivo-anim: warning: frame %s is also on %s; the one read later wins\n",
                       n.name.c_str(), f.filename() >= 0 && f.filename() < list.filenames_size()
                                           ? list.filenames(f.filename()).c_str() : "?");
  } else {
    list.add_filenames(texture);
  }
  // Frames point to their atlas by its index in the list of names, not by the name itself.
  for (const AtlasFrame& f : result.frames) {
    kivo::Frame* frame = list.add_frames();
    frame->set_name(f.name);
    frame->set_x(f.x);
    frame->set_y(f.y);
    frame->set_w(f.w);
    frame->set_h(f.h);
    frame->set_rotated(f.rotated);
    frame->set_filename(atlasIndex);
  }
  std::string out;
  if (text)
    google::protobuf::TextFormat::PrintToString(list, &out);
  else
    list.SerializeToString(&out);
  if (!writeFile(rest[2], out)) return 1;
  std::fprintf(stderr, "kivo-anim: %zu pictures in %d x %d\n", pictures.size(), result.picture.width,
               result.picture.height);
  return 0;
}

}  // namespace

// The handlers get the arguments after the command word, so their first one is argv[2]. Asking for
// help exits with 0, an unknown or absent command with 2.
int main(int argc, char** argv) {
  if (argc < 2) return usage(2);
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "compile") return compile(args);
  if (command == "dump") return dump(args);
  if (command == "atlas") return atlas(args);
  if (command == "--help" || command == "-h" || command == "help") return usage(0);
  return usage(2);
}
