// The bridge router: JSON requests from the page to services, commands and dialogs.
#include <gtest/gtest.h>

#include "app/bridge.h"
#include "app/host_error.h"
#include "test_support.h"

namespace quorin {
namespace {

using testing::TempDir;

// Feeds JSON request texts to a bridge built on temporary directories and checks which of three
// results comes back: an immediate Answer, a BackgroundRequest for the caller to run, or a
// DialogRequest for the platform. The members are initialised in the order they are declared, and
// that order matters: the services take the directories, the dispatcher takes the services' scope,
// and the bridge takes both. The last test leaves the bridge and checks the JSON functions,
// including the depth limit that the request tests also run into.
struct BridgeFixture : ::testing::Test {
  TempDir cache, tmp, empty;
  PageServices services{cache.path(), tmp.path()};
  CommandDispatcher commands{testing::converterEnv(empty.path()), services.scope()};
  Bridge bridge{services, commands};

  // A request that is handed back instead of answered fails the test here, yet the caller still
  // gets a failed Answer, so that the remaining checks run.
  Answer answer(const std::string& request) {
    const auto routed = bridge.handle(request);
    EXPECT_TRUE(std::holds_alternative<Answer>(routed)) << request;
    return std::holds_alternative<Answer>(routed) ? std::get<Answer>(routed) : Answer{false, "dialog"};
  }
  // Answer values are JSON text, so an expected path needs its quotes and escapes; the same form
  // can be spliced into a request.
  static std::string quoted(const std::string& s) { return Json(s).dump(); }
};

TEST_F(BridgeFixture, PathsRemovalAndRefusals) {
  EXPECT_EQ(answer(R"({"op":"appCacheDir"})").value, quoted(cache.path()));
  EXPECT_EQ(answer(R"({"op":"join","parts":["/a/b","in-1.mobi"]})").value, quoted("/a/b/in-1.mobi"));
  const std::string path = cache / "in-1.mobi";
  testing::writeFile(path, "book");
  Answer a = answer(R"({"op":"removeFile","path":)" + quoted(path) + "}");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, "null");
  // The file is already gone, so the system's own error, ENOENT (2), has to reach the page.
  a = answer(R"({"op":"removeFile","path":)" + quoted(path) + "}");
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.value.find("(os error 2)"), std::string::npos);
  // This path lies in neither of the two directories; the refusal names the scope and carries no
  // system error.
  const Answer refused = answer(R"({"op":"removeFile","path":"/etc/hostname"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "path not allowed on the configured scope: /etc/hostname");
  // File bytes never travel inside JSON requests.
  EXPECT_FALSE(answer(R"({"op":"writeBinaryFile","path":)" + quoted(cache / "x") + R"(,"contents":"eA=="})").ok);
  EXPECT_FALSE(testing::exists(cache / "x"));
}

TEST_F(BridgeFixture, CommandsGoToTheDispatcher) {
  Answer a = answer(R"({"op":"invoke","cmd":"ebook_Convert","args":{"input":"a","output":"b"}})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "command ebook_Convert not found");
  // The converter runs off the main thread: the bridge hands it back to be run, and a
  // second conversion meanwhile is refused at once.
  testing::writeFile(cache / "in.mobi", "book");
  const std::string convert = R"({"op":"invoke","cmd":"ebook_convert","args":{"input":)" + quoted(cache / "in.mobi") +
                              R"(,"output":)" + quoted(cache / "out.epub") + "}}";
  // The turn is taken when the request is routed, not when it is run: `routed` stays alive and
  // unstarted while the second request is refused as busy.
  auto routed = bridge.handle(convert);
  ASSERT_TRUE(std::holds_alternative<BackgroundRequest>(routed));
  a = answer(convert);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(errorCode(a.value), "convert_busy");
  a = std::get<BackgroundRequest>(routed).run(Cancellation(), Progress());
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, R"({"code":"convert_start_failed","packaged":false,"reason":"program not found"})");
}

TEST_F(BridgeFixture, DialogsAreHandedToThePlatform) {
  const auto routed = bridge.handle(R"({"op":"confirm","text":"¿Reanudar desde el último punto guardado?"})");
  ASSERT_TRUE(std::holds_alternative<DialogRequest>(routed));
  EXPECT_EQ(std::get<DialogRequest>(routed).kind, DialogRequest::Kind::Confirm);
  EXPECT_EQ(std::get<DialogRequest>(routed).text, "¿Reanudar desde el último punto guardado?");
  // In the raw string \n is two characters, a JSON escape; the dialog text must hold a real line
  // feed.
  const auto message = bridge.handle(R"({"op":"message","text":"línea 1\nlínea 2"})");
  ASSERT_TRUE(std::holds_alternative<DialogRequest>(message));
  EXPECT_EQ(std::get<DialogRequest>(message).kind, DialogRequest::Kind::Message);
  EXPECT_EQ(std::get<DialogRequest>(message).text, "línea 1\nlínea 2");
}

TEST_F(BridgeFixture, MalformedRequestsAreRejectedNotCrashed) {
  // Gives `levels` opened and closed arrays. As `args` they sit one level inside the request
  // object, so nested(63) makes 64 levels and is still parsed, while nested(64) makes 65 and is
  // rejected as a whole.
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const struct {
    std::string request;
    std::string error;
  } cases[] = {
      {"", "invalid bridge request"},
      {"null", "invalid bridge request"},
      {"[1]", "invalid bridge request"},
      {"{", "invalid bridge request"},
      {R"({"op":"join"} trailing)", "invalid bridge request"},
      {"{\"op\":\"join\",\"parts\":[\"\xff\"]}", "invalid bridge request"},
      {R"({"op":3})", "bridge: missing or invalid argument `op`"},
      {R"({"op":"shell","cmd":"ls"})", "service shell is not offered to the page"},
      {R"({"op":"__proto__"})", "service __proto__ is not offered to the page"},
      {R"({"__proto__":{"op":"appCacheDir"}})", "bridge: missing or invalid argument `op`"},
      {R"({"op":"join","parts":[1]})", "join: every part must be a string"},
      {R"({"op":"join","parts":{"0":"a"}})", "join: missing or invalid argument `parts`"},
      {R"({"op":"removeFile"})", "removeFile: missing or invalid argument `path`"},
      {R"({"op":"removeFile","path":["/tmp/x"]})", "removeFile: missing or invalid argument `path`"},
      {R"({"op":"message"})", "message: missing or invalid argument `text`"},
      {R"({"op":"invoke","cmd":"ebook_convert","args":[]})",
       "invalid args `input` for command `ebook_convert`: missing required key input"},
      {R"({"op":"invoke","cmd":"ebook_convert","args":{"input":"a","output":null}})",
       "invalid args `output` for command `ebook_convert`: expected a string"},
      {R"({"op":"invoke","cmd":"ebook_convert","args":)" + nested(63) + "}",
       "invalid args `input` for command `ebook_convert`: missing required key input"},
      {R"({"op":"invoke","cmd":"ebook_convert","args":)" + nested(64) + "}", "invalid bridge request"},
      {nested(100000), "invalid bridge request"},
  };
  for (const auto& c : cases) {
    const Answer a = answer(c.request);
    EXPECT_FALSE(a.ok) << c.request;
    EXPECT_EQ(a.value, c.error) << c.request;
  }
}

TEST_F(BridgeFixture, RequestsAboveTheSizeLimitAreRefusedUnread) {
  // A well-formed dialog request one byte over the limit.
  std::string request = R"({"op":"message","text":")";
  // Padding ends one byte short of the limit and the two closing characters follow: 1048575 + 2 =
  // 1048577 bytes against a limit of 1048576.
  request.resize(kMaxRequestBytes - 1, 'a');
  request += "\"}";
  const Answer a = answer(request);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, R"({"code":"request_too_large","limit":1048576})");
}

TEST(Json, RoundTrips) {
  // The key `a` comes twice and the later value wins. -2.5e3 is a floating-point number, so it is
  // written back as -2500.0.
  const auto parsed = parseJson(R"({"a":"\u00f1\ud83d\ude00\n\"","b":[1,-2.5e3,true,null],"c":{},"a":"x"})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->dump(), R"({"a":"x","b":[1,-2500.0,true,null],"c":{}})");
  EXPECT_EQ(parseJson(R"(["\u00f1\ud83d\ude00\n\""])")->at(0), "ñ\xF0\x9F\x98\x80\n\"");
  EXPECT_EQ(Json(std::string("\x01")).dump(), "\"\\u0001\"");
  // Looking for a member in something that is not an object gives null, so callers need no type
  // check first.
  EXPECT_EQ(findMember(Json::array({1}), "a"), nullptr);
  const std::string deepest = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(parseJson(deepest).ok());
  // One level above the limit is refused whether the outer level is an array or, as below, an
  // object.
  EXPECT_EQ(parseJson("[" + deepest + "]").error(), "invalid JSON: nesting too deep");
  EXPECT_EQ(parseJson(R"({"a":)" + deepest + "}").error(), "invalid JSON: nesting too deep");
}

}  // namespace
}  // namespace quorin
