#include "core/json.hpp"

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "testkit/testkit.hpp"

namespace kavrin {
namespace {

TEST(StrictJson, RefusesWhatLenientReadersAccept) {
  for (std::string_view bad : {"\xEF\xBB\xBF{}", R"({"a":1,"a":2})", R"({"x":{"a":1,"a":1}})",
                               "{} x", "{}{}", "\"\xC3\x28\"", "", "{"}) {
    EXPECT_FALSE(parse_strict(bad)) << bad;
  }
  auto ok = parse_strict(" {\"b\":1,\"a\":[1,2.5,\"ü\"]} \r\n\t");
  ASSERT_TRUE(ok) << ok.error;
  EXPECT_EQ(dump_compact(*ok.value), R"({"b":1,"a":[1,2.5,"ü"]})");  // text order kept
}

TEST(JsonKeepingDuplicates, LastWinsAndSortedView) {
  auto p = parse_keep_duplicates(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p.value->size(), 3u);
  EXPECT_EQ(*find_last(*p.value, "b"), 3);
  auto sorted = members_sorted(*p.value);
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0].first, "a");
  EXPECT_EQ(*sorted[1].second, 3);
  // The services' argument reader takes the first of repeated keys and never throws.
  EXPECT_EQ(*member(*p.value, "b"), 1);
  EXPECT_EQ(member(*p.value, "c"), nullptr);
  EXPECT_EQ(member(json::array({1}), "b"), nullptr);
}

// The kitchen's reader: objects sorted, the last of repeated keys kept, as the library's own
// parse would give, but with the nesting limit and a refusal that says what it was.
TEST(SortedJson, SortedLastWinsAndDeepTextsRefused) {
  auto p = parse_sorted("\xEF\xBB\xBF {\"b\":1,\"a\":{\"y\":[1,2.5],\"x\":null},\"b\":3}");
  ASSERT_TRUE(p) << p.error;
  EXPECT_EQ(p.value->dump(), R"({"a":{"x":null,"y":[1,2.5]},"b":3})");
  EXPECT_EQ(*member(*p.value, "b"), 3);
  EXPECT_EQ(member(*p.value, "c"), nullptr);
  EXPECT_EQ(member(sorted_json::array({1}), "b"), nullptr);

  auto bad = parse_sorted("{\"a\":");
  EXPECT_FALSE(bad);
  EXPECT_FALSE(bad.too_deep);
  EXPECT_FALSE(parse_sorted("1e400"));
  for (const std::string& deep :
       {std::string(100000, '[') + std::string(100000, ']'),
        "{\"a\":" + std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']') + "}"}) {
    auto refused = parse_sorted(deep);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(refused.too_deep);
    EXPECT_EQ(refused.error, "nesting deeper than 512 levels");
  }
  auto deepest = parse_sorted(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'));
  ASSERT_TRUE(deepest) << deepest.error;
}

// The streamed array's elements arrive in order, whatever their type, and not in the tree; a
// key on its way read again starts the elements over, as its last value wins in the tree.
TEST(SortedJson, StreamedArrayHandsOverItsElements) {
  struct Case {
    const char* text;
    const char* tree;
    const char* handed;  // "|" for each restart, each element followed by ","
  } cases[] = {
      {R"({"d":{"l":[{"b":1,"a":[2]},3,[4,{"c":5}],"s"],"k":1},"l":[9]})",
       R"({"d":{"k":1,"l":[]},"l":[9]})", R"(||{"a":[2],"b":1},3,[4,{"c":5}],"s",)"},
      {R"({"d":{"l":[1,2],"l":[3]}})", R"({"d":{"l":[]}})", "||1,2,|3,"},
      {R"({"d":{"l":[1,2],"l":"x"}})", R"({"d":{"l":"x"}})", "||1,2,|"},
      {R"({"d":{"l":[1]},"d":{"m":[2]}})", R"({"d":{"m":[2]}})", "||1,|"},
      {R"({"d":[{"l":[1]}],"x":{"d":{"l":[2]}}})", R"({"d":[{"l":[1]}],"x":{"d":{"l":[2]}}})", "|"},
      {R"([{"d":{"l":[1]}}])", R"([{"d":{"l":[1]}}])", ""},
  };
  for (const auto& c : cases) {
    std::string handed;
    SortedElementStream stream{
        {"d", "l"}, [&] { handed += "|"; }, [&](sorted_json&& e) { handed += e.dump() + ","; }};
    auto p = parse_sorted(c.text, &stream);
    ASSERT_TRUE(p) << c.text << ": " << p.error;
    EXPECT_EQ(p.value->dump(), c.tree) << c.text;
    EXPECT_EQ(handed, c.handed) << c.text;
  }
  // Elements count toward the nesting limit as they would in the tree.
  SortedElementStream stream{{"l"}, {}, [](sorted_json&&) {}};
  const std::string deep =
      std::string(kMaxJsonDepth - 2, '[') + std::string(kMaxJsonDepth - 2, ']');
  EXPECT_TRUE(parse_sorted("{\"l\":[" + deep + "]}", &stream));
  auto refused = parse_sorted("{\"l\":[[" + deep + "]]}", &stream);
  EXPECT_FALSE(refused);
  EXPECT_TRUE(refused.too_deep);
}

// Every reader of outside input goes through these two: a nesting limit far above any real
// file keeps the recursive copy, dump and walks of a value off the end of the stack.
TEST(JsonNesting, DeepDocumentsAreRefusedLikeAnyMalformedText) {
  auto nested = [](std::size_t depth) {  // `depth` containers in all, the object included
    return R"({"a":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + R"(,"b":0})";
  };
  auto objects = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
    return text + "0" + std::string(depth, '}');
  };
  const std::string found = nested(75001);  // about 150 KB, once a crash
  for (auto parse : {parse_strict, parse_keep_duplicates}) {
    for (const std::string& text : {found, nested(kMaxJsonDepth + 1), objects(100000)}) {
      auto refused = parse(text);
      EXPECT_FALSE(refused);
      EXPECT_EQ(refused.error, "nesting deeper than 512 levels");
    }
    auto deepest = parse(nested(kMaxJsonDepth));
    ASSERT_TRUE(deepest) << deepest.error;
    EXPECT_EQ(dump_compact(*deepest.value), nested(kMaxJsonDepth));
    json copy = *deepest.value;
    EXPECT_EQ(copy, *deepest.value);
  }
}

// Members are moved, never copied, as an object grows: many members each holding a deep value
// stay cheap, and repeated keys are all kept in text order.
TEST(JsonNesting, WideObjectsOfDeepValuesKeepEveryMember) {
  std::string text = "{";
  const std::string deep = std::string(500, '[') + std::string(500, ']');
  for (int i = 0; i < 300; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(i % 150) + "\":" + deep;
  text += "}";
  auto kept = parse_keep_duplicates(text);
  ASSERT_TRUE(kept) << kept.error;
  EXPECT_EQ(kept.value->size(), 300u);
  EXPECT_EQ(members_sorted(*kept.value).size(), 150u);
  EXPECT_EQ(parse_strict(text).error, "duplicate key `k0`");
}

TEST(JsonDescriptions, MatchTheReader) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"-5", "integer `-5`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"5.0", "floating point `5.0`"},
      {"1e3", "floating point `1000.0`"},
      {"-0.25", "floating point `-0.25`"},
      {"1e-7", "floating point `0.0000001`"},
      {"\"a\\\"b\"", "string \"a\\\"b\""},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (auto [text, want] : cases) EXPECT_EQ(describe(*parse_strict(text).value), want) << text;
}

TEST(PrettyJson, TwoSpacesNoFinalNewlineUnescapedUtf8) {
  json v = json::object();
  v["yol"] = "C:/Oyunlar/Çay \"1\"";
  v["boş"] = json::object();
  v["liste"] = json::array({1, "\x01"});
  EXPECT_EQ(dump_pretty(v),
            "{\n  \"yol\": \"C:/Oyunlar/Çay \\\"1\\\"\",\n  \"boş\": {},\n  \"liste\": [\n    1,\n "
            "   \"\\u0001\"\n  ]\n}");
}

// Event lines written without a json value must read exactly as the library writes them,
// invalid UTF-8 replaced as there.
TEST(JsonStringLiteral, IsTheLibrarysCompactForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"düz", R"("düz")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(C:\Oyun\x.txt)", R"("C:\\Oyun\\x.txt")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"/ 日本 🎮 İı", "\"/ 日本 🎮 İı\""},
  };
  for (const auto& [text, want] : cases) {
    std::string out = "önce:";
    append_json_string(out, text);
    EXPECT_EQ(out, "önce:" + want) << text;
    EXPECT_EQ(out.substr(6), dump_compact(json(text))) << text;
  }
  // Broken UTF-8 of every kind: the library's own replacement characters, byte for byte.
  for (std::string_view bad :
       {"\xff", "a\xc3(", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
        "son\xe2\x82", "\xf0\x9f\x8e", "\x80\x80x\"", "\xf8\x88\x80\x80\x80"}) {
    std::string out;
    append_json_string(out, bad);
    EXPECT_EQ(out, dump_compact(json(std::string(bad))));
  }
}

TEST(AtomicWrite, ReplacesWholeAndLeavesNoTemporary) {
  testkit::TempDir dir;
  auto target = dir / "game_paths.json";
  ASSERT_EQ(write_file_atomic(target, "old"), "");
  ASSERT_EQ(write_file_atomic(target, "new contents", 0600), "");
  EXPECT_EQ(*read_file(target), "new contents");
#ifndef _WIN32  // Windows files take their folder's access rules
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
  EXPECT_NE(write_file_atomic(dir / "missing" / "x.json", "x"), "");
  // The code says what went wrong whatever language the message is in.
  auto refused = replace_file_atomic(dir / "missing" / "x.json", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), write_file_atomic(dir / "missing" / "x.json", "x"));
#ifndef _WIN32
  EXPECT_EQ(refused.code(), std::errc::no_such_file_or_directory);
#else
  EXPECT_TRUE(refused.code());
#endif
  std::string err;
  EXPECT_FALSE(read_file(dir / "nope", &err));
#ifdef _WIN32
  EXPECT_EQ(err, "File not found.");
#else
  EXPECT_EQ(err, "No such file or directory");
#endif
}

}  // namespace
}  // namespace kavrin
