// The bridge router: JSON requests from the page to services, commands and dialogs.
#include <gtest/gtest.h>

#include "app/base64.h"
#include "app/bridge.h"
#include "test_support.h"

namespace quorin {
namespace {

using testing::TempDir;

struct BridgeFixture : ::testing::Test {
  TempDir cache, tmp, empty;
  PageServices services{cache.path(), tmp.path()};
  CommandDispatcher commands{testing::converterEnv(empty.path())};
  Bridge bridge{services, commands};

  Answer answer(const std::string& request) {
    const auto routed = bridge.handle(request);
    EXPECT_TRUE(std::holds_alternative<Answer>(routed)) << request;
    return std::holds_alternative<Answer>(routed) ? std::get<Answer>(routed) : Answer{false, "dialog"};
  }
  static std::string quoted(const std::string& s) { return Json(s).dump(); }
};

TEST_F(BridgeFixture, FileServicesRoundTripThroughBase64) {
  const std::string path = cache / "in-1.mobi";
  const std::string bytes("\0\x01\xfe\xff mobi", 9);
  Answer a = answer(R"({"op":"writeBinaryFile","path":)" + quoted(path) + R"(,"contents":")" + base64Encode(bytes) +
                    "\"}");
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, "null");
  a = answer(R"({"op":"readBinaryFile","path":)" + quoted(path) + "}");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value, quoted(base64Encode(bytes)));
  a = answer(R"({"op":"removeFile","path":)" + quoted(path) + "}");
  EXPECT_TRUE(a.ok);
  a = answer(R"({"op":"removeFile","path":)" + quoted(path) + "}");
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.value.find("(os error 2)"), std::string::npos);
}

TEST_F(BridgeFixture, PathsAndRefusals) {
  EXPECT_EQ(answer(R"({"op":"appCacheDir"})").value, quoted(cache.path()));
  EXPECT_EQ(answer(R"({"op":"join","parts":["/a/b","in-1.mobi"]})").value, quoted("/a/b/in-1.mobi"));
  const Answer refused = answer(R"({"op":"writeBinaryFile","path":"/etc/quorin-test","contents":"eA=="})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "path not allowed on the configured scope: /etc/quorin-test");
  EXPECT_FALSE(answer(R"({"op":"writeBinaryFile","path":)" + quoted(cache / "x") + R"(,"contents":"e"})").ok);
  EXPECT_FALSE(testing::exists(cache / "x"));
}

TEST_F(BridgeFixture, CommandsGoToTheDispatcher) {
  Answer a = answer(R"({"op":"invoke","cmd":"ebook_Convert","args":{"input":"a","output":"b"}})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "command ebook_Convert not found");
  // The converter runs off the main thread: the bridge hands it back to be run.
  auto routed = bridge.handle(R"({"op":"invoke","cmd":"ebook_convert","args":{"input":"a","output":"b"}})");
  ASSERT_TRUE(std::holds_alternative<BackgroundRequest>(routed));
  a = answer(R"({"op":"invoke","cmd":"ebook_convert","args":{"input":"a","output":"b"}})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, kConversionBusy);
  a = std::get<BackgroundRequest>(routed).run(Cancellation(), Progress());
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "No se pudo lanzar ebook-convert del PATH: program not found");
}

TEST_F(BridgeFixture, DialogsAreHandedToThePlatform) {
  const auto routed = bridge.handle(R"({"op":"confirm","text":"¿Reanudar desde el último punto guardado?"})");
  ASSERT_TRUE(std::holds_alternative<DialogRequest>(routed));
  EXPECT_EQ(std::get<DialogRequest>(routed).kind, DialogRequest::Kind::Confirm);
  EXPECT_EQ(std::get<DialogRequest>(routed).text, "¿Reanudar desde el último punto guardado?");
  const auto message = bridge.handle(R"({"op":"message","text":"línea 1\nlínea 2"})");
  ASSERT_TRUE(std::holds_alternative<DialogRequest>(message));
  EXPECT_EQ(std::get<DialogRequest>(message).kind, DialogRequest::Kind::Message);
  EXPECT_EQ(std::get<DialogRequest>(message).text, "línea 1\nlínea 2");
}

TEST_F(BridgeFixture, MalformedRequestsAreRejectedNotCrashed) {
  for (const char* req : {"", "null", "[1]", "{", R"({"op":3})", R"({"op":"shell","cmd":"ls"})",
                          R"({"op":"join","parts":[1]})", R"({"op":"readBinaryFile"})",
                          "{\"op\":\"message\"}"}) {
    EXPECT_FALSE(answer(req).ok) << req;
  }
}

TEST(JsonAndBase64, RoundTrips) {
  const auto parsed = Json::parse(R"({"a":"\u00f1\ud83d\ude00\n\"","b":[1,-2.5e3,true,null],"c":{}})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->find("a")->asString(), "ñ\xF0\x9F\x98\x80\n\"");
  EXPECT_EQ(parsed->find("b")->asArray()[1].asNumber(), -2500);
  EXPECT_EQ(Json::parse(parsed->dump()).value().dump(), parsed->dump());
  EXPECT_EQ(Json(std::string("\x01")).dump(), "\"\\u0001\"");

  for (size_t n = 0; n < 7; ++n) {
    const std::string bytes = std::string("\xff\x00\x80xyz\x10", 7).substr(0, n);
    const auto back = base64Decode(base64Encode(bytes));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), bytes);
  }
  EXPECT_EQ(base64Encode("Man"), "TWFu");
  EXPECT_EQ(base64Encode("Ma"), "TWE=");
  for (const char* bad : {"TWF", "TW=u", "T@Fu", "===="}) EXPECT_FALSE(base64Decode(bad).ok()) << bad;
}

}  // namespace
}  // namespace quorin
