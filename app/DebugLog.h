#pragma once
// The debug log: every engine log line, from any thread, kept in memory and written to
// "debug.log" in the writable directory (truncated at each launch).
#include <cstddef>
#include <cstdio>
#include <string>

void initLog();
void MyLog(const char* line);
void finiLog();
std::string getLogString();

// The kept text never grows past this many bytes: the oldest whole lines go first.
constexpr size_t kDebugLogTextCap = 16u * 1024 * 1024;

// Desktop hosts: every line is also written to this stream (nullptr: none).
void setLogEcho(FILE* stream);
