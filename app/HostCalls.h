#pragma once
// Launch-time host queries and diagnostics, script-visible as global functions.
#include <string>

void dump_rusage();
void dump_texture();
int getPackageVersion();
std::string getPackageName();
std::string getPlatform();
