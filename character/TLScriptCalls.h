#pragma once
// The few script calls the character classes make: handlers with no arguments or with two
// strings, keyframe script sources, and releasing handler references. Each does nothing when
// no script engine is set or the handler is 0, and leaves the script stack empty.
namespace engine {
class Object;
}

namespace tlscript {

void CallHandler(int handler);
void CallHandler(int handler, const char* arg1, const char* arg2);
void RunSource(const char* source);
void ReleaseHandler(int& handler);  // releases and sets it to 0

// The end and step handlers an action owns. Take: end and step become the owned pair, the
// ones they replace are released. Drop: handlers given to an action that cannot take them
// are released, but not one it already owns.
void TakeHandlers(int& ownedEnd, int& ownedStep, int end, int step);
void DropHandlers(int end, int step, int ownedEnd, int ownedStep);
// The first time only (ended turns true), calls the end handler with action retained: the
// handler may drop the last other reference to it.
void CallEndHandlerOnce(engine::Object* action, bool& ended, int handler);

}  // namespace tlscript
