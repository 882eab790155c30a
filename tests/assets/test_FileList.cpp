// The manifest schema as the runtime parses it: required fields, the storage tag's range,
// the optional package version.
#include <gtest/gtest.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <string>

#include "proto/config/files.pb.h"

namespace {

using google::protobuf::io::CodedOutputStream;
using google::protobuf::io::StringOutputStream;
using google::protobuf::internal::WireFormatLite;

// A FileItem written field by field; -1 leaves a field out.
std::string item(bool withUrl, bool withMd5, int size, int where) {
  // The inner block matters: both streams must be destroyed before out is returned, because the
  // coded stream hands back its unused buffer only then, and until that point the string can hold
  // surplus bytes at its end.
  std::string out;
  {
    StringOutputStream so(&out);
    CodedOutputStream os(&so);
    if (withUrl) WireFormatLite::WriteString(1, "a.lua", &os);
    if (withMd5) WireFormatLite::WriteString(2, "0123456789abcdef0123456789abcdef", &os);
    // Zero passes the test, so a size of 0 is written explicitly and counts as present; only a
    // negative value omits the field.
    if (size >= 0) WireFormatLite::WriteInt32(3, size, &os);
    if (where >= 0) WireFormatLite::WriteInt32(4, where, &os);
  }
  return out;
}

// Wraps one serialised item in a list. The item goes in as plain bytes, which on the wire looks
// the same as an embedded message: a tag, a length and the content. An incomplete item can
// therefore be nested unchecked.
std::string list(const std::string& itemBytes, int pkgVersion) {
  std::string out;
  {
    StringOutputStream so(&out);
    CodedOutputStream os(&so);
    WireFormatLite::WriteInt32(1, 3, &os);
    WireFormatLite::WriteString(2, "1.0.3", &os);
    WireFormatLite::WriteBytes(3, itemBytes, &os);
    if (pkgVersion >= 0) WireFormatLite::WriteInt32(4, pkgVersion, &os);
    WireFormatLite::WriteInt32(99, 5, &os);  // unknown field: skipped
  }
  return out;
}

// An out-of-range storage value does not fail the parse. The enum value is set aside as unknown,
// so the required field stays unset and IsInitialized() turns false, just as when the field is
// missing.
TEST(FileList, RequiredFieldsAndStorageRangeDecideInitialisation) {
  struct Case {
    const char* what;
    std::string bytes;
    bool initialised;
    bool hasPkgVersion;
  } cases[] = {
      {"complete with package version", list(item(true, true, 10, 2), 42), true, true},
      {"without package version", list(item(true, true, 10, 3), -1), true, false},
      {"storage 1", list(item(true, true, 0, 1), -1), true, false},
      {"item without size", list(item(true, true, -1, 1), 1), false, true},
      {"item without storage", list(item(true, true, 10, -1), 1), false, true},
      {"item without md5", list(item(true, false, 10, 1), 1), false, true},
      {"storage 0 is dropped", list(item(true, true, 10, 0), 1), false, true},
      {"storage 4 is dropped", list(item(true, true, 10, 4), 1), false, true},
  };
  for (const Case& c : cases) {
    config::FileList fl;
    // The partial parse accepts missing required fields, so all rows must parse and the verdict is
    // left to IsInitialized(). ParseFromString would return false for the incomplete rows.
    EXPECT_TRUE(fl.ParsePartialFromString(c.bytes)) << c.what;
    EXPECT_EQ(fl.IsInitialized(), c.initialised) << c.what;
    // Field 4 follows the item on the wire, so seeing it in the incomplete rows shows that parsing
    // went on past the bad item.
    EXPECT_EQ(fl.has_pkg_version(), c.hasPkgVersion) << c.what;
    EXPECT_EQ(fl.version(), 3) << c.what;
    ASSERT_EQ(fl.files_size(), 1) << c.what;
    EXPECT_EQ(fl.files(0).url(), "a.lua") << c.what;
  }
}

TEST(FileList, DefaultsAndFieldOrderOnTheWire) {
  config::FileItem fresh;
  EXPECT_EQ(fresh.where(), config::FS_PACKAGE);
  EXPECT_EQ(fresh.size(), 0);

  config::FileList fl;
  fl.set_platform("android");
  // A negative int32 is sign-extended to 64 bits before encoding, which gives nine 0xff bytes and
  // a final 0x01.
  fl.set_pkg_version(-1);
  fl.add_files()->set_url("x");
  fl.set_version_name("n");
  fl.set_version(1);
  // The setters ran out of order, yet output follows field numbers. The partial variant is needed
  // because the file has only its url.
  const std::string bytes = fl.SerializePartialAsString();
  // version, version_name, files, pkg_version (ten-byte negative varint), platform
  const std::string expected = std::string("\x08\x01\x12\x01n\x1a\x03\x0a\x01x\x20", 11) +
                               std::string(9, '\xff') + "\x01" + "\x2a\x07" "android";
  EXPECT_EQ(bytes, expected);
}

}  // namespace
