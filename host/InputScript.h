#pragma once
// Timed input for headless runs, one event a line:
//   <frame> touch down|move|up|cancel <x> <y> [<id>]   (frame pixels, origin top-left)
//   <frame> key back|menu
//   <frame> text "<utf-8, with \" \\ \n escapes>"
//   <frame> delete | pause | resume
// Blank lines and lines starting with # are ignored. Events run before their frame, in file
// order for the same frame.
#include <cstddef>
#include <string>
#include <vector>

namespace host {

struct InputEvent {
  enum Kind { TouchDown, TouchMove, TouchUp, TouchCancel, KeyBack, KeyMenu, Text, Delete, Pause, Resume };
  long frame = 0;
  Kind kind = TouchDown;
  float x = 0, y = 0;
  int id = 0;
  std::string text;
};

// Parses a whole script; on failure error says which line and why.
bool parseInputScript(const std::string& source, std::vector<InputEvent>& out, std::string& error);
bool loadInputScript(const std::string& path, std::vector<InputEvent>& out, std::string& error);
constexpr size_t kMaxInputScriptBytes = 16u << 20;
// Delivers one event through the host entry points.
void deliverInputEvent(const InputEvent& e);

}  // namespace host
