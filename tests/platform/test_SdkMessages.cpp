// The SDK login request and device description as the generated lite classes encode and
// parse them: field order, the embedded device message, required fields and enum range.
#include <gtest/gtest.h>

#include <string>

#include "proto/sdk.pb.h"

namespace {

// The loop variable is unsigned so that a byte of 0x80 or more cannot become a negative index into
// digits. The bytes 08 and 12 give "08 12".
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Undoes hex by stepping three characters, two digits and a space: in "08 28" the pairs start at 0
// and 3. The bound i + 1 lets the last pair stand without a space after it.
std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 3) out += char(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// Fills just the four required fields. The device message and the feature code stay unset, so a
// test that wants them adds them itself.
kivo::SDKLoginRequest request(kivo::SDKType type) {
  kivo::SDKLoginRequest r;
  r.set_sdktype(type);
  r.set_sessionid("s");
  r.set_uin("u");
  r.set_deviceid("d");
  return r;
}

}  // namespace

TEST(SdkMessages, TypeNamesAreThoseOfTheKivoPackage) {
  EXPECT_EQ(kivo::DeviceInfo().GetTypeName(), "kivo.DeviceInfo");
  EXPECT_EQ(kivo::SDKLoginRequest().GetTypeName(), "kivo.SDKLoginRequest");
}

TEST(SdkMessages, FieldsAreWrittenInNumberOrderWithAnEmptyDeviceInfoAsTwoBytes) {
  kivo::SDKLoginRequest r = request(kivo::SDK_TYPE_DEVICE_LOGIN);
  r.mutable_deviceinfo();  // present, every field empty
  r.set_featurecode("f");
  std::string bytes;
  ASSERT_TRUE(r.SerializeToString(&bytes));
  // Each tag is the field number times 8 plus the wire type: 08 12 is field 1 with value 18, and
  // 12 01 73 is field 2, one byte long, "s". The feature code, field 5, comes before the device
  // message, field 6, although it was set later; 32 00 is that message with length zero.
  EXPECT_EQ(hex(bytes), "08 12 12 01 73 1a 01 75 22 01 64 2a 01 66 32 00");

  kivo::DeviceInfo info;
  EXPECT_TRUE(info.IsInitialized());
  info.set_mac("m");
  info.set_deviceuniqueid("x");
  ASSERT_TRUE(info.SerializeToString(&bytes));
  EXPECT_EQ(hex(bytes), "32 01 6d 52 01 78");
}

TEST(SdkMessages, ARequestIsInitialisedOnlyWithItsFourRequiredFields) {
  struct Case {
    const char* missing;
    void (*clear)(kivo::SDKLoginRequest&);
  } cases[] = {
      {"sdktype", [](kivo::SDKLoginRequest& r) { r.clear_sdktype(); }},
      {"sessionid", [](kivo::SDKLoginRequest& r) { r.clear_sessionid(); }},
      {"uin", [](kivo::SDKLoginRequest& r) { r.clear_uin(); }},
      {"deviceid", [](kivo::SDKLoginRequest& r) { r.clear_deviceid(); }},
  };
  EXPECT_TRUE(request(kivo::SDK_TYPE_0).IsInitialized());
  for (const Case& c : cases) {
    kivo::SDKLoginRequest r = request(kivo::SDK_TYPE_5);
    c.clear(r);
    EXPECT_FALSE(r.IsInitialized()) << c.missing;
    std::string bytes;
    // The partial form skips the check for required fields that the normal one makes.
    EXPECT_TRUE(r.SerializePartialToString(&bytes)) << c.missing;  // still serialises
    kivo::SDKLoginRequest back;
    // ParseFromString reads the bytes but reports failure when a required field is absent.
    EXPECT_FALSE(back.ParseFromString(bytes)) << c.missing;
    EXPECT_TRUE(back.ParsePartialFromString(bytes)) << c.missing;
  }
}

TEST(SdkMessages, TheDeviceLoginTypeSurvivesAndAnOutOfRangeTypeIsDropped) {
  std::string bytes;
  ASSERT_TRUE(request(kivo::SDK_TYPE_DEVICE_LOGIN).SerializeToString(&bytes));
  kivo::SDKLoginRequest back;
  ASSERT_TRUE(back.ParseFromString(bytes));
  EXPECT_EQ(back.sdktype(), 18);
  EXPECT_EQ(back.uin(), "u");

  // sdktype 40 (08 28), then the three strings: the type is dropped as unknown.
  kivo::SDKLoginRequest bad;
  EXPECT_FALSE(bad.ParseFromString(unhex("08 28 12 01 73 1a 01 75 22 01 64")));
  EXPECT_TRUE(bad.ParsePartialFromString(unhex("08 28 12 01 73 1a 01 75 22 01 64")));
  // The getter falls back to the default 0, which is itself a valid type. Only has_sdktype tells a
  // dropped value from a real 0.
  EXPECT_FALSE(bad.has_sdktype());
  EXPECT_EQ(bad.sdktype(), 0);
  EXPECT_FALSE(bad.IsInitialized());
  EXPECT_EQ(bad.uin(), "u");

  // 32 is the first value past the range, and the second loop shows that 0 to 31 has no gaps.
  for (int v : {-1, 32, 40}) EXPECT_FALSE(kivo::SDKType_IsValid(v)) << v;
  for (int v = 0; v <= 31; ++v) EXPECT_TRUE(kivo::SDKType_IsValid(v)) << v;
}
