#pragma once
// The debug log: every engine log line, from any thread, kept in memory and written to
// "debug.log" in the writable directory (truncated at each launch).
#include <cstdio>
#include <string>

void initLog();
void MyLog(const char* line);
void finiLog();
std::string getLogString();

// Desktop hosts: every line is also written to this stream (nullptr: none).
void setLogEcho(FILE* stream);
