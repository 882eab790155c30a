// Frame bytes handed to CNetMsg directly, as scripts do with CNetMsg.Parse: whatever the
// bytes and the length, the message holds exactly the bytes it was given, its header fields
// are those bytes, its content text never runs past the content, and a frame built from its
// id and content encodes back to the same bytes once the length field is made right.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "proto/config/files.pb.h"
#include "net/CNetMsg.h"

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "netmsg: %s\n", what);
  std::abort();
}

unsigned be32(const uint8_t* p) {
  return (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | unsigned(p[3]);
}

void check(const uint8_t* data, unsigned len) {
  std::unique_ptr<CNetMsg> msg(CNetMsg::Parse(reinterpret_cast<const char*>(data), len));
  if (len < CNetMsg::kHeaderLength) {
    if (msg) die("a message from fewer bytes than a header");
    return;
  }
  if (!msg) die("a whole header refused");
  if (msg->GetSize() != len || msg->GetContentLength() != len - CNetMsg::kHeaderLength) die("sizes");
  if (msg->GetMsgID() != be32(data + 4) || msg->GetMsgCode() != be32(data + 8)) die("header fields");
  if (std::memcmp(msg->GetData(), data, len) != 0) die("frame bytes changed");
  if (std::strlen(msg->GetContentStr()) > msg->GetContentLength()) die("content text past the content");

  std::unique_ptr<CNetMsg> again(
      CNetMsg::CreateFrame(msg->GetMsgID(), msg->GetContentData(), int(msg->GetContentLength())));
  if (!again || again->GetSize() != len) die("rebuilt frame size");
  const unsigned char* b = reinterpret_cast<const unsigned char*>(again->GetData());
  if (be32(b) != len || be32(b + 4) != msg->GetMsgID() || be32(b + 8) != 0) die("rebuilt header");
  if (std::memcmp(b + 12, data + 12, len - 12) != 0) die("rebuilt content");

  config::FileList list;  // the content is opaque: parsing it as a message may fail, never crash
  msg->ParseContent(&list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy, so a read past the end is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  check(copy.get(), unsigned(size));
  // The frame's own length field as the length, when it fits the bytes.
  if (size >= 4) {
    unsigned claimed = be32(copy.get());
    if (claimed <= size) check(copy.get(), claimed);
  }
  return 0;
}
