#pragma once
// The registry of share channels, by channel index. Platform code registers its channels
// (a CShareAppend static object does it at load time); registrations are never removed. An
// index without a channel gives the base channel. Main thread only, apart from registration
// during static initialisation.
#include "platform/IShare.h"

class CShare {
 public:
  enum {
    SHARE_WXPENYOU = 0,  // the WeChat friends feed
    SHARE_MAX = 20,      // number of channel indices
  };
  // Results a channel reports.
  enum {
    ERR_SUCCESS = 0,
    ERR_WXNOTINSTALL = 1,   // WeChat is not installed
    ERR_WXNOTSUPPORT = 2,   // the installed WeChat cannot share
  };

  // False for a null channel, an index outside 0..SHARE_MAX-1 or an index already taken.
  static bool reg(int index, IShare* share);
  // The channel at index; the base channel for an empty or out-of-range index.
  static IShare* get(int index);
  // A channel's share finished: calls its result callback (when set) with result, then
  // clears and releases it, so each callback is called at most once.
  static void onResult(int index, int result);

 private:
  static IShare* ms_pShares[SHARE_MAX];
};

// Registers a channel when constructed: `static CShareAppend s(CShare::SHARE_WXPENYOU, &channel);`
class CShareAppend {
 public:
  CShareAppend(int index, IShare* share) { CShare::reg(index, share); }
};
