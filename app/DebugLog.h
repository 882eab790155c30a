#pragma once
// The debug log: every engine log line, from any thread, kept in memory and written to
// "debug.log" in the writable directory (truncated at each launch).
#include <string>

void initLog();
void MyLog(const char* line);
void finiLog();
std::string getLogString();
