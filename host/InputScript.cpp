/*
 * Turns a text script into a list of timed events and replays them through the same kivo_host
 * functions a real host calls. Loading reads the file under a size cap and hands the text to the
 * parser, which checks it line by line and sorts the result by frame. Nothing here keeps time: the
 * caller compares each event's frame with its own count and delivers it when due.
 */
#include "host/InputScript.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/kivo_host.h"

namespace host {

namespace {

// A finite number within +-limit, so that converting it to float or an integer is defined.
bool parseNumber(const std::string& s, double& v, double limit = 1e9) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  // The whole word must be used up: "12px" fails although strtod reads 12 from it. "inf" and "nan"
  // are valid to strtod, so they are refused here.
  return end && *end == '\0' && std::isfinite(v) && std::fabs(v) <= limit;
}

// The quoted string starting at pos (after the opening quote was found).
bool parseQuoted(const std::string& line, size_t pos, std::string& out) {
  out.clear();
  for (size_t i = pos + 1; i < line.size(); ++i) {
    char c = line[i];
    // After the closing quote only spaces, tabs or a carriage return may follow, so "a" b is an
    // error. A line that ends before its closing quote fails below.
    if (c == '"') return line.find_first_not_of(" \t\r", i + 1) == std::string::npos;
    if (c == '\\' && i + 1 < line.size()) {
      // Stepping over the escaped character here keeps \" from ending the string. Apart from n and
      // t, the character stands for itself.
      char n = line[++i];
      out += n == 'n' ? '\n' : n == 't' ? '\t' : n;
    } else {
      out += c;
    }
  }
  return false;
}

}  // namespace

bool parseInputScript(const std::string& source, std::vector<InputEvent>& out, std::string& error) {
  out.clear();
  std::istringstream in(source);
  std::string line;
  int lineNo = 0;
  // Emptying the list means a caller never gets the events that came before a bad line.
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNo) + ": " + why;
    out.clear();
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line);
    std::string frameWord, verb;
    words >> frameWord >> verb;
    double frame = 0;
    // Exponent forms are accepted, so 1e3 is frame 1000, while 2.5 and -1 are refused.
    if (!parseNumber(frameWord, frame, 1e12) || frame < 0 || frame != std::floor(frame))
      return fail("expected a frame number, got \"" + frameWord + "\"");
    InputEvent e;
    e.frame = long(frame);
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    if (verb == "touch") {
      static const std::pair<const char*, InputEvent::Kind> phases[] = {
          {"down", InputEvent::TouchDown}, {"move", InputEvent::TouchMove},
          {"up", InputEvent::TouchUp}, {"cancel", InputEvent::TouchCancel}};
      if (args.size() < 3 || args.size() > 4) return fail("touch needs a phase, x and y (and an optional id)");
      auto it = std::find_if(std::begin(phases), std::end(phases), [&](auto& p) { return args[0] == p.first; });
      if (it == std::end(phases)) return fail("unknown touch phase \"" + args[0] + "\"");
      e.kind = it->second;
      // The id stays 0 when it is left out, so a script with a single finger needs no ids.
      double x, y, id = 0;
      if (!parseNumber(args[1], x, 1e6) || !parseNumber(args[2], y, 1e6)) return fail("bad touch position");
      if (args.size() == 4 && (!parseNumber(args[3], id, 1e6) || id < 0 || id != std::floor(id)))
        return fail("bad touch id");
      e.x = float(x);
      e.y = float(y);
      e.id = int(id);
    } else if (verb == "key") {
      if (args.size() != 1 || (args[0] != "back" && args[0] != "menu")) return fail("key must be back or menu");
      e.kind = args[0] == "back" ? InputEvent::KeyBack : InputEvent::KeyMenu;
    } else if (verb == "text") {
      // The quoted text is taken from the raw line, since splitting into words would lose its
      // spaces. The frame word has already passed as a number, so the first "text" found is the
      // verb. In 5 text "a b" it is at index 2, the search goes on from 6, and the quote is at 7.
      const size_t q = line.find_first_not_of(" \t", line.find("text") + 4);
      if (q == std::string::npos || line[q] != '"' || !parseQuoted(line, q, e.text))
        return fail("text needs one quoted string");
      e.kind = InputEvent::Text;
    } else if (verb == "delete" || verb == "pause" || verb == "resume") {
      if (!args.empty()) return fail(verb + " takes no arguments");
      e.kind = verb == "delete" ? InputEvent::Delete : verb == "pause" ? InputEvent::Pause : InputEvent::Resume;
    } else {
      return fail("unknown event \"" + verb + "\"");
    }
    out.push_back(e);
  }
  // Script lines may come in any frame order. Frames 30, 10, 30 become 10, 30, 30, and the stable
  // sort keeps the two 30s as they were written.
  std::stable_sort(out.begin(), out.end(), [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
  return true;
}

bool loadInputScript(const std::string& path, std::vector<InputEvent>& out, std::string& error) {
  out.clear();
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  // Read in pieces up to a cap: a device or a runaway file must not exhaust memory.
  std::string source;
  char buf[65536];
  // The last, short read sets the stream's fail state but still delivers bytes, so gcount decides
  // whether there is a tail to append.
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    source.append(buf, size_t(f.gcount()));
    // Checked after each piece, so the text held never passes the cap by more than one buffer.
    if (source.size() > kMaxInputScriptBytes) {
      error = path + " is larger than " + std::to_string(kMaxInputScriptBytes) + " bytes";
      return false;
    }
  }
  return parseInputScript(source, out, error);
}

// Return values, such as whether a key was handled, are dropped.
void deliverInputEvent(const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::TouchDown: kivo_host_touch_began(e.id, e.x, e.y); break;
    case InputEvent::TouchMove: kivo_host_touch_moved(e.id, e.x, e.y); break;
    case InputEvent::TouchUp: kivo_host_touch_ended(e.id, e.x, e.y); break;
    case InputEvent::TouchCancel: kivo_host_touch_cancelled(e.id, e.x, e.y); break;
    case InputEvent::KeyBack: kivo_host_key_back(); break;
    case InputEvent::KeyMenu: kivo_host_key_menu(); break;
    case InputEvent::Text: kivo_host_insert_text(e.text.c_str()); break;
    case InputEvent::Delete: kivo_host_delete_backward(); break;
    case InputEvent::Pause: kivo_host_pause(); break;
    case InputEvent::Resume: kivo_host_resume(); break;
  }
}

}  // namespace host
