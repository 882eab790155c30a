// Makes and purges the downloader many times, makes it once more with a request queued, and
// returns from main at once: the process must end cleanly while the last worker is starting.
#include <cstdlib>
#include <string>

#include "assets/CHttpDownloader.h"

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 20;
  std::string url = argc > 2 ? argv[2] : "http://127.0.0.1:9/";
  for (int i = 0; i < rounds; ++i) {
    CHttpDownloader::sharedHttpDownloader()->getContent(url.c_str(), i);
    CHttpDownloader::purgeSharedHttpDownloader();
  }
  CHttpDownloader::sharedHttpDownloader()->getContent(url.c_str(), rounds);
  return 0;
}
