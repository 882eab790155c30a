/*
 * Builds and reads message frames, each in one heap buffer owned by its CNetMsg. Received bytes
 * are copied in by Parse and their id and code decoded once, while CreateFrame writes a header in
 * front of new content. Both allocate through WithBuffer, and the overloads for scripts and
 * protobuf messages reduce their input to a plain byte range first.
 */
#include "net/CNetMsg.h"

#include <google/protobuf/message_lite.h>

extern "C" {
#include <lua.h>
}

#include <climits>
#include <cstring>
#include <new>
#include <string>

namespace {

// Goes through unsigned char because a signed char of 0xFF would spread into the upper bits.
unsigned readBE32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return (unsigned(u[0]) << 24) | (unsigned(u[1]) << 16) | (unsigned(u[2]) << 8) | unsigned(u[3]);
}

void writeBE32(char* p, unsigned v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

}  // namespace

CNetMsg::CNetMsg() = default;

CNetMsg::CNetMsg(unsigned code) : m_nMsgCode(code) {}

CNetMsg::~CNetMsg() { delete[] m_pData; }

CNetMsg* CNetMsg::WithBuffer(unsigned size) {
  // One spare zero byte keeps GetContentStr inside the buffer.
  char* data = new (std::nothrow) char[size_t(size) + 1];
  if (!data) return nullptr;
  CNetMsg* msg = new CNetMsg();
  msg->m_pData = data;
  msg->m_nSize = size;
  data[size] = 0;
  return msg;
}

CNetMsg* CNetMsg::Parse(const char* frame, unsigned len) {
  if (!frame || len < kHeaderLength) return nullptr;
  // The size kept is len. The length field inside the frame is not compared with it.
  CNetMsg* msg = WithBuffer(len);
  if (!msg) return nullptr;
  memcpy(msg->m_pData, frame, len);
  msg->m_nMsgID = readBE32(frame + 4);
  msg->m_nMsgCode = readBE32(frame + 8);
  return msg;
}

CNetMsg* CNetMsg::CreateFrame(unsigned id, const char* data, int len) {
  unsigned n = len > 0 ? static_cast<unsigned>(len) : 0;
  CNetMsg* msg = WithBuffer(n + kHeaderLength);
  if (!msg) return nullptr;
  memset(msg->m_pData, 0, n + kHeaderLength);
  // The length counts the header: 5 content bytes give 17.
  writeBE32(msg->m_pData, n + kHeaderLength);
  writeBE32(msg->m_pData + 4, id);
  if (data && n) memcpy(msg->m_pData + kHeaderLength, data, n);
  msg->m_nMsgID = id;
  return msg;
}

CNetMsg* CNetMsg::CreateFrame(unsigned id, const google::protobuf::MessageLite* content) {
  std::string bytes;
  if (content && !content->SerializeToString(&bytes)) return nullptr;
  if (bytes.size() > size_t(INT_MAX) - kHeaderLength - 1) return nullptr;
  return CreateFrame(id, bytes.data(), static_cast<int>(bytes.size()));
}

bool CNetMsg::ParseContent(google::protobuf::MessageLite* m) {
  if (!m) return false;
  return m->ParseFromArray(GetContentData(), static_cast<int>(GetContentLength()));
}

CNetMsg* CNetMsg::Parse(lua_State* L, const char* frame, double len) {
  size_t avail = frame ? lua_objlen(L, 2) : 0;
  // Clamped as a double before the cast, so a negative or NaN length becomes 0.
  size_t n = len > 0 ? (len < double(avail) ? static_cast<size_t>(len) : avail) : 0;
  CNetMsg* msg = Parse(frame, static_cast<unsigned>(n));
  if (msg) msg->autorelease();
  return msg;
}
