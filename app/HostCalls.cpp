/*
 * Logs memory and texture use and answers host queries, asking the Java side for the version code
 * and package name.
 */
#include "app/HostCalls.h"

#include <sys/resource.h>

#include "engine/Log.h"
#include "engine/jni/JavaHost.h"
#if __has_include("engine/gl/TextureCache.h")
#include "engine/gl/TextureCache.h"
#define KIVO_HAVE_TEXTURE_CACHE 1
#endif

void dump_rusage() {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return;
  // The peak resident size, not the current one; Linux counts it in kilobytes.
  engine::log("rss: %ld", static_cast<long>(usage.ru_maxrss));
}

void dump_texture() {
#ifdef KIVO_HAVE_TEXTURE_CACHE
  engine::TextureCache::getInstance()->dumpCachedTextureInfo();
#endif
}

int getPackageVersion() {
  engine::JniMethodInfo t;
  if (!engine::JavaHost::getStaticMethodInfo(t, "org/devedizu/kivo", "getVersionCode", "()I"))
    return 0;
  jint version = t.env->CallStaticIntMethod(t.classID, t.methodID);
  // After a Java exception the result is meaningless, so it becomes 0, as when the lookup fails.
  if (engine::JavaHost::clearException(t.env)) version = 0;
  t.env->DeleteLocalRef(t.classID);
  return static_cast<int>(version);
}

std::string getPackageName() { return engine::JavaHost::getPackageName(); }

std::string getPlatform() { return "android"; }
