#pragma once
// One game protocol frame: a 12-byte big-endian header (length, id, code) and an opaque
// content. Notifications made locally carry only a code and no frame bytes.
#include "engine/Object.h"

namespace google {
namespace protobuf {
class MessageLite;
}
}  // namespace google
struct lua_State;

class CNetMsg : public engine::Object {
 public:
  static constexpr unsigned kHeaderLength = 12;
  // Largest frame accepted from a peer; a longer length field means a broken stream.
  static constexpr unsigned kMaxFrameLength = 16u * 1024u * 1024u;

  CNetMsg();
  explicit CNetMsg(unsigned code);
  ~CNetMsg() override;

  // A copy of the first len bytes of a complete frame; null when len cannot hold a header
  // or the copy cannot be allocated. The caller owns the result.
  static CNetMsg* Parse(const char* frame, unsigned len);
  // A frame to send: the id, code 0 and len content bytes (zeros for a null content).
  // A negative len is an empty content. Null only when the frame cannot be allocated.
  static CNetMsg* CreateFrame(unsigned id, const char* data, int len);
  static CNetMsg* CreateFrame(unsigned id, const google::protobuf::MessageLite* content);

  unsigned GetMsgID() const { return m_nMsgID; }
  unsigned GetMsgCode() const { return m_nMsgCode; }
  unsigned GetContentLength() const { return m_pData ? m_nSize - kHeaderLength : 0; }
  char* GetContentData() { return m_pData ? m_pData + kHeaderLength : nullptr; }
  // The content as text: the frame buffer always ends with one extra zero byte (not
  // counted in the size), so the text stops at the content's end at the latest.
  char* GetContentStr() { return GetContentData(); }
  bool ParseContent(google::protobuf::MessageLite* m);

  unsigned GetSize() const { return m_nSize; }
  const char* GetData() const { return m_pData; }

  // Script form of Parse: the length is limited to the byte length of the script string
  // at stack index 2, and the message is autoreleased (scripts never own objects).
  static CNetMsg* Parse(lua_State* L, const char* frame, double len);

 private:
  static CNetMsg* WithBuffer(unsigned size);

  unsigned m_nSize = 0;
  unsigned m_nMsgID = 0;
  unsigned m_nMsgCode = 0;
  char* m_pData = nullptr;
};
