#pragma once
// The few script calls the character classes make: handlers with no arguments or with two
// strings, keyframe script sources, and releasing handler references. Each does nothing when
// no script engine is set or the handler is 0, and leaves the script stack empty.
namespace tlscript {

void CallHandler(int handler);
void CallHandler(int handler, const char* arg1, const char* arg2);
void RunSource(const char* source);
void ReleaseHandler(int& handler);  // releases and sets it to 0

}  // namespace tlscript
