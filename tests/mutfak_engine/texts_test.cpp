// The text step of a packer run on real folders: each mode and route as a table of cases,
// every output tree compared byte for byte; then the injection walkers, the codecs and the
// CSV reader on their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/events.hpp"
#include "kitchen_events.hpp"
#include "mutfak_engine/csv.hpp"
#include "mutfak_engine/json_inject.hpp"
#include "mutfak_engine/run.hpp"
#include "mutfak_engine/stages.hpp"
#include "mutfak_engine/text_codec.hpp"
#include "mutfak_engine/texts.hpp"
#include "step_run.hpp"
#include "testkit/testkit.hpp"

// Table rows without warnings leave that last member out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kavrin::mutfak {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// UTF-16 bytes of a literal, written out here rather than by the codec under test.
std::string utf16(std::u16string_view units, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : units) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out.push_back(big_endian ? hi : lo);
    out.push_back(big_endian ? lo : hi);
  }
  return out;
}
std::string le(std::u16string_view units) {
  return utf16(units, false);
}
std::string be(std::u16string_view units) {
  return utf16(units, true);
}

// Every file with its bytes, and every empty folder as "name/".
Tree tree_of(const fs::path& root) {
  Tree out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (e.is_regular_file())
      out[rel] = testkit::read_file(e.path());
    else if (e.is_directory() && fs::is_empty(e.path()))
      out[rel + "/"] = "";
  }
  return out;
}

struct TextCase {
  const char* name;
  std::string recipe;                                        // JSON object
  std::string groups;                                        // the ingestion groups, JSON array
  Tree inputs;                                               // under the input folder
  std::vector<std::pair<std::int64_t, std::string>> assets;  // TEXT assets: id, relativePath
  Tree expected;                                             // the output folder afterwards
  std::vector<std::string> warnings;                         // lines after the step's first
};

// The project's lines, the same for every case.
const char* kLines = R"([
  {"key": "greet", "originalText": "Hello", "translatedText": "Merhaba $PLAYER"},
  {"originalText": " Good night ", "translatedText": "İyi geceler"},
  {"originalText": "Good morning my dear friend", "translatedText": "Günaydın canım dostum"},
  {"originalText": "ab", "translatedText": "X"},
  {"originalText": "abc", "translatedText": "Y $0 $$"},
  {"originalText": "Y", "translatedText": "first"},
  {"originalText": "Y", "translatedText": "Z"},
  {"originalText": "bcd", "translatedText": "W"},
  {"originalText": "Bye", "translatedText": " \u00a0\u3000 "},
  {"originalText": "", "translatedText": "never"},
  {"originalText": 5, "translatedText": "never"}
])";

Tree run_case(const TextCase& c, std::vector<std::string>& events) {
  testkit::TempDir tmp;
  for (const auto& [path, bytes] : c.inputs) testkit::write_file(tmp / "input" / path, bytes);
  fs::create_directories(tmp / "input");
  fs::create_directories(tmp / "output");
  sorted_json assets = sorted_json::array();
  for (const auto& [id, path] : c.assets)
    assets.push_back({{"id", id}, {"type", "TEXT"}, {"metadata", {{"relativePath", path}}}});
  StepRun step({{"authConfig", sorted_json::object()},
                {"databaseDump", {{"assets", assets}, {"lines", sorted_json::parse(kLines)}}},
                {"repackRecipe", sorted_json::parse(c.recipe)}},
               tmp.path());
  for (const sorted_json& g : sorted_json::parse(c.groups.empty() ? "[]" : c.groups))
    step.run.ingestion_groups.push_back(g);
  EXPECT_EQ(process_texts(step.run), "");
  events = kitchen_events(step.sink);
  return tree_of(tmp / "output");
}

void check_cases(const std::vector<TextCase>& cases, std::string_view mode_line) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> events;
    EXPECT_EQ(run_case(c, events), c.expected);
    std::vector<std::string> want{"log: 📝 Metinler işleniyor (Mod: " + std::string(mode_line) +
                                  ")..."};
    for (const auto& w : c.warnings) want.push_back("log:   ⚠️ " + w);
    EXPECT_EQ(events, want);
  }
}

const char* kUtf8Warning = "Metin dosyası geçerli UTF-8 değil, olduğu gibi kopyalandı: ";
const char* kUtf16Warning = "Metin dosyası geçerli UTF-16 değil, olduğu gibi kopyalandı: ";

TEST(TextStep, MirrorPlainRoute) {
  check_cases(
      {
          {"translations go in literally, leftmost-longest, in one pass",
           "{}",
           "",
           {{"Data/a.txt", "abcab Y abcde xbcde Hello $player Goodbye\n"}},
           {{1, "Data/a.txt"}},
           // "abc" wins over "ab" at the same place; the inserted "Y" is not translated again;
           // "Y" takes the later line's translation; "Bye" has only white space as its
           // translation, so it stays.
           {{"Data/a.txt", "Y $0 $$X Z Y $0 $$de xWe Merhaba $PLAYER $player Goodbye\n"}}},
          {"a file without an original is copied byte for byte",
           "{}",
           "",
           {{"Data/none.txt", "\xEF\xBB\xBFnothing here\r\n"}},
           {{1, "Data/none.txt"}},
           {{"Data/none.txt", "\xEF\xBB\xBFnothing here\r\n"}}},
          {"a file that is not UTF-8 is copied unchanged with a warning",
           "{}",
           "",
           {{"Data/bad.txt", "Hello \xFF\xFE\n"}},
           {{1, "Data/bad.txt"}},
           {{"Data/bad.txt", "Hello \xFF\xFE\n"}},
           {std::string(kUtf8Warning) + "Data/bad.txt"}},
          {"UTF-16 in either byte order is translated and written back in its own",
           "{}",
           "",
           {{"Data/le.txt", le(u"Hello \U0001F600\r\n")},
            {"Data/be.txt", be(u"Good night, abc\n")},
            {"Data/torn.txt", le(u"Hello") + "!"},
            {"Data/lone.txt", le(u"Hello \xD800 x")}},
           {{1, "Data/le.txt"}, {2, "Data/be.txt"}, {3, "Data/torn.txt"}, {4, "Data/lone.txt"}},
           {{"Data/le.txt", le(u"Merhaba $PLAYER \U0001F600\r\n")},
            {"Data/be.txt", be(u"İyi geceler, Y $0 $$\n")},
            {"Data/torn.txt", le(u"Hello") + "!"},
            {"Data/lone.txt", le(u"Hello \xD800 x")}},
           {std::string(kUtf16Warning) + "Data/torn.txt",
            std::string(kUtf16Warning) + "Data/lone.txt"}},
          {"JSON the manifest does not name, or named with a capital extension, is plain text",
           "{}",
           R"([{"files": ["menu.JSON"], "rules": [{"path": "a"}]}])",
           {{"Data/plain.json", R"({"Hello": "Hello", "n": 1.50})"},
            {"Data/menu.JSON", R"({"Hello":"x"})"}},
           {{1, "Data/plain.json"}, {2, "Data/menu.JSON"}},
           {{"Data/plain.json", R"({"Merhaba $PLAYER": "Merhaba $PLAYER", "n": 1.50})"},
            {"Data/menu.JSON", R"({"Merhaba $PLAYER":"x"})"}}},
      },
      "MIRROR");
}

TEST(TextStep, MirrorJsonRoute) {
  const std::string groups = R"([
    {"files": ["text_en.json", "bom.json", "u16.json", "broken.json", "nomatch.json",
               "double_bom.json"],
     "rules": [{"path": "dialogues[*].text"}, {"path": "dialogues[*].pieces"},
               {"path": "title", "mode": "REPLACE"}, {"path": "dialogues[*].id", "mode": 1},
               "not a rule"]},
    {"files": [3, "text_en.json"], "rules": [{"path": "extra"}]},
    {"files": [], "rules": [{"path": "n"}]}
  ])";
  check_cases(
      {
          {"rules translate along their paths; members sorted, two-space indent",
           "{}",
           groups,
           {{"Data/text_en.json",
             R"({"title":"Hello","dialogues":[{"text":"  Good night ","id":"Hello",)"
             R"("pieces":["Good morning","my dear friend"],"name":"Hello"}],"n":1.50,)"
             R"("extra":"ab","ctl":"a\u0001\"\\/"})"}},
           {{1, "Data/text_en.json"}},
           {{"Data/text_en.json", R"({
  "ctl": "a\u0001\"\\/",
  "dialogues": [
    {
      "id": "Merhaba $PLAYER",
      "name": "Hello",
      "pieces": [
        "Günaydın",
        "canım dostum"
      ],
      "text": "İyi geceler"
    }
  ],
  "extra": "X",
  "n": 1.5,
  "title": "Merhaba $PLAYER"
})"}}},
          {"a byte-order mark is taken off to parse and put back; UTF-16 big-endian stays so",
           "{}",
           groups,
           {{"Data/bom.json", "\xEF\xBB\xBF{\"title\": \" Hello\"}"},
            {"Data/u16.json", be(u"{\"title\":\"Hello\",\"z\":[]}")},
            {"Data/double_bom.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"title\": \"Hello\"}"}},
           {{1, "Data/bom.json"}, {2, "Data/u16.json"}, {3, "Data/double_bom.json"}},
           {{"Data/bom.json", "\xEF\xBB\xBF{\n  \"title\": \"Merhaba $PLAYER\"\n}"},
            {"Data/u16.json", be(u"{\n  \"title\": \"Merhaba $PLAYER\",\n  \"z\": []\n}")},
            {"Data/double_bom.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"title\": \"Hello\"}"}}},
          {"a file that does not parse is copied; one without a match is still rewritten",
           "{}",
           groups,
           {{"Data/broken.json", R"({"title":"Hello",})"},
            {"Data/nomatch.json", "{\"b\":1,\"a\":{\"y\":true,\"x\":null}} \r\n"}},
           {{1, "Data/broken.json"}, {2, "Data/nomatch.json"}},
           {{"Data/broken.json", R"({"title":"Hello",})"},
            {"Data/nomatch.json",
             "{\n  \"a\": {\n    \"x\": null,\n    \"y\": true\n  },\n  \"b\": 1\n}"}}},
          {"JSON text that is not UTF-8 is copied with a warning",
           "{}",
           groups,
           {{"Data/text_en.json", "{\"title\":\"Hello \xC0\"}"}},
           {{1, "Data/text_en.json"}},
           {{"Data/text_en.json", "{\"title\":\"Hello \xC0\"}"}},
           {std::string(kUtf8Warning) + "Data/text_en.json"}},
      },
      "MIRROR");
}

TEST(TextStep, MirrorCsvRoute) {
  const std::string groups = R"([{"files": ["strings.csv", "comma.csv", "bad.csv",
    "STRINGS.CSV", "bom.csv", "u16.csv"], "rules": [{"path": "rows.text"}, {"path": "Desc"},
    {"mode": "JOIN"}]}])";
  check_cases(
      {
          {"semicolons, quotes, embedded line breaks, ragged records, repeated columns",
           "{}",
           groups,
           {{"Data/strings.csv",
             "id;text;text;;note\r\n"
             "1; Hello ;Good night;Hello;\"a;b\"\r\n"
             "2;\"Hello\";x\r\n"
             "3;\"multi\r\nline \"\"q\"\"\";Hello;;n;extra\r\n"
             "\r\n"
             "4;Bye"}},
           {{1, "Data/strings.csv"}},
           {{"Data/strings.csv",
             "id;text;text;;note\n"
             "1;Merhaba $PLAYER;İyi geceler;Hello;\"a;b\"\n"
             "2;Merhaba $PLAYER;x\n"
             "3;\"multi\r\nline \"\"q\"\"\";Merhaba $PLAYER;;n;extra\n"
             "\n"
             "4;Bye\n"}}},
          {"a semicolon only inside a quoted header field leaves the comma",
           "{}",
           groups,
           {{"Data/comma.csv", "\"a;b\",Desc\nx;y,Hello\n"}},
           {{1, "Data/comma.csv"}},
           {{"Data/comma.csv", "\"a;b\",Desc\n\"x;y\",Merhaba $PLAYER\n"}}},
          {"capital extension, byte-order mark, UTF-16, and no rules at all",
           "{}",
           groups,
           {{"Data/STRINGS.CSV", "Desc\nHello\n"},
            {"Data/bom.csv",
             "\xEF\xBB\xBF"
             "Desc\nab\n"},
            {"Data/u16.csv", le(u"Desc\r\nHello\r\n")},
            {"Data/norules.csv", "Desc,b\r\n\"x\"\"y\",Hello\r\n"}},
           {{1, "Data/STRINGS.CSV"},
            {2, "Data/bom.csv"},
            {3, "Data/u16.csv"},
            {4, "Data/norules.csv"}},
           {{"Data/STRINGS.CSV", "Desc\nMerhaba $PLAYER\n"},
            {"Data/bom.csv",
             "\xEF\xBB\xBF"
             "Desc\nX\n"},
            {"Data/u16.csv", le(u"Desc\nMerhaba $PLAYER\n")},
            {"Data/norules.csv", "Desc,b\n\"x\"\"y\",Hello\n"}}},
          {"a CSV file that is not UTF-8 is copied unchanged",
           "{}",
           groups,
           {{"Data/bad.csv", "Desc\r\nHello \xFF\r\n"}},
           {{1, "Data/bad.csv"}},
           {{"Data/bad.csv", "Desc\r\nHello \xFF\r\n"}},
           {std::string(kUtf8Warning) + "Data/bad.csv"}},
      },
      "MIRROR");
}

TEST(TextStep, TargetsAndSources) {
  check_cases(
      {
          {"path rules place the files; a climbing target or a missing source leaves nothing",
           R"({"pathRules": {"Data/": "Localization/", "Evil/": "../../", "Abs/": "/etc/"}})",
           "",
           {{"Data/a.txt", "Hello"},
            {"Evil/x.txt", "Hello"},
            {"Abs/y.txt", "Hello"},
            {"Asset_7_Extra/Data/b.txt", "ab"},
            {"Asset_77_Other/Data/c.txt", "ab"}},
           {{1, "Data/a.txt"},
            {2, "Evil/x.txt"},
            {3, "Abs/y.txt"},
            {7, "Data/b.txt"},
            {7, "Data/c.txt"},
            {8, "Missing/m.txt"},
            {9, ""}},
           {{"Localization/a.txt", "Merhaba $PLAYER"}, {"Localization/b.txt", "X"}}},
      },
      "MIRROR");
  check_cases({{"an unknown mode writes no file, only the target folders",
                R"({"textMode": "mirror"})",
                "",
                {{"Data/a.txt", "Hello"}},
                {{1, "Data/a.txt"}},
                {{"Data/", ""}}}},
              "mirror");
}

TEST(TextStep, InjectionMode) {
  const std::string recipe = R"({"textMode": "INJECTION", "textInjectionPath": "TR"})";
  check_cases(
      {
          {"every object's first known text gets its translation beside it",
           recipe,
           R"([{"files": ["a.json"], "rules": [{"path": "title"}]}])",
           {{"Data/a.json",
             R"({"title":"Unknown","entries":[{"text":"Good night","id":"Hello","TR":5},)"
             R"({"meta":{"name":"Good night ","deeper":{"x":"Hello"}}},{"x":1}]})"},
            {"Data/known.json", R"({"b":{"x":"Hello"},"a":"ab"})"}},
           {{1, "Data/a.json"}, {2, "Data/known.json"}},
           // id sorts before text; an object with a known text is not searched further.
           {{"Data/a.json", R"({
  "entries": [
    {
      "TR": "Merhaba $PLAYER",
      "id": "Hello",
      "text": "Good night"
    },
    {
      "meta": {
        "TR": "İyi geceler",
        "deeper": {
          "x": "Hello"
        },
        "name": "Good night "
      }
    },
    {
      "x": 1
    }
  ],
  "title": "Unknown"
})"},
            {"Data/known.json",
             "{\n  \"TR\": \"X\",\n  \"a\": \"ab\",\n  \"b\": {\n    \"x\": "
             "\"Hello\"\n  }\n}"}}},
          {"other files are copied; UTF-16 and a byte-order mark come back as they were",
           recipe,
           "",
           {{"Data/b.csv", "Desc\nHello\n"},
            {"Data/c.json", le(u"{\"t\":\"Hello\"}")},
            {"Data/d.json", "\xEF\xBB\xBF[\"Hello\",{\"k\":\"Hello\"}]"},
            {"Data/e.json", "{\"t\":\"Hello\xFF\"}"}},
           {{1, "Data/b.csv"}, {2, "Data/c.json"}, {3, "Data/d.json"}, {4, "Data/e.json"}},
           {{"Data/b.csv", "Desc\nHello\n"},
            {"Data/c.json", le(u"{\n  \"TR\": \"Merhaba $PLAYER\",\n  \"t\": \"Hello\"\n}")},
            {"Data/d.json",
             "\xEF\xBB\xBF[\n  \"Hello\",\n  {\n    \"TR\": \"Merhaba $PLAYER\",\n"
             "    \"k\": \"Hello\"\n  }\n]"},
            {"Data/e.json", "{\"t\":\"Hello\xFF\"}"}},
           {std::string(kUtf8Warning) + "Data/e.json"}},
      },
      "INJECTION");
}

// Single-file mode has lines of its own: keys of every type, quotes, line breaks, markers.
struct SingleCase {
  const char* name;
  std::string recipe;
  std::vector<std::string> assets;
  Tree expected;
  std::vector<std::string> warnings = {};
};

TEST(TextStep, SingleFileMode) {
  const sorted_json lines = sorted_json::parse(R"([
    {"key": "greet", "originalText": "Hello", "translatedText": "Merhaba \"dostum\"\n\\ son"},
    {"key": 5, "originalText": "Bye", "translatedText": ""},
    {"key": "k{{TEXT}}", "translatedText": "T\u0001"},
    {"key": "n", "translatedText": null},
    {"translatedText": "\t"}
  ])");
  const SingleCase cases[] = {
      {"a JSON template: escaped as JSON strings, one piece per line, gathered once",
       R"({"textTemplate": "{\n{{LOOP_START}}  \"{{KEY}}\": \"{{TEXT}}\"{{LOOP_END}}\n}",
           "textOutputPath": "Loc/", "pathRules": {"Loc": "Localization"}})",
       {"Data/a.txt", "Data/b.txt"},
       {{"Data/", ""},
        {"Localization/loc.json",
         "{\n"
         "  \"greet\": \"Merhaba \\\"dostum\\\"\\n\\\\ son\",\n"
         "  \"\": \"\",\n"
         "  \"k{{TEXT}}\": \"T\\u0001\",\n"
         "  \"\": \"\\t\"\n"
         "}"}}},
      {"another format: quotation marks only; head and foot as they stand",
       R"({"textOutputName": "loc.txt", "textTemplate":
           "HEAD{{LOOP_END}}{{KEY}}\n{{LOOP_START}}{{KEY}}={{TEXT}}{{LOOP_END}}\nFOOT{{LOOP_END}}x{{LOOP_START}}y"})",
       {"Data/a.txt"},
       {{"Data/", ""},
        {"loc.txt",
         "HEAD{{LOOP_END}}{{KEY}}\n"
         "greet=Merhaba \\\"dostum\\\"\n\\ son\n=\nk{{TEXT}}=T\x01\n=\t"
         "\nFOOT"}}},
      {"no template: the entries as a JSON array, whatever the name",
       R"({"textOutputName": "strings.dat", "textTemplate": "{{LOOP_END}} no loop"})",
       {"Data/a.txt"},
       {{"Data/", ""}, {"strings.dat", R"([
  {
    "KEY": "greet",
    "ORIGINAL": "Hello",
    "TEXT": "Merhaba \"dostum\"\n\\ son"
  },
  {
    "KEY": 5,
    "ORIGINAL": "Bye",
    "TEXT": ""
  },
  {
    "KEY": "k{{TEXT}}",
    "ORIGINAL": null,
    "TEXT": "T\u0001"
  },
  {
    "KEY": null,
    "ORIGINAL": null,
    "TEXT": "\t"
  }
])"}}},
      {"a template whose result is not JSON is not written",
       R"({"textTemplate": "[{{LOOP_START}}{{TEXT}}{{LOOP_END}}]"})",
       {"Data/a.txt"},
       {{"Data/", ""}},
       {"Tek metin dosyası geçerli JSON olmadı, yazılmadı: loc.json"}},
      {"no end marker: the loop part repeats, no foot",
       R"({"textOutputName": "l.ini", "textTemplate": "[s]\n{{LOOP_START}}{{KEY}}"})",
       {"Data/a.txt"},
       {{"Data/", ""}, {"l.ini", "[s]\ngreet\n\nk{{TEXT}}\n"}}},
      {"no source found, or a folder outside the output: nothing",
       R"({"textOutputPath": "../up"})",
       {"Missing/a.txt", "Data/a.txt"},
       {{"Data/", ""}}},
      {"no source found at all", "{}", {"Missing/a.txt"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir tmp;
    testkit::write_file(tmp / "input/Data/a.txt", "Hello");
    testkit::write_file(tmp / "input/Data/b.txt", "Bye");
    fs::create_directories(tmp / "output");
    sorted_json assets = sorted_json::array();
    for (const auto& path : c.assets)
      assets.push_back({{"type", "TEXT"}, {"metadata", {{"relativePath", path}}}});
    sorted_json recipe = sorted_json::parse(c.recipe);
    recipe["textMode"] = "SINGLE_FILE";
    StepRun step({{"authConfig", sorted_json::object()},
                  {"databaseDump", {{"assets", assets}, {"lines", lines}}},
                  {"repackRecipe", recipe}},
                 tmp.path());
    EXPECT_EQ(process_texts(step.run), "");
    EXPECT_EQ(tree_of(tmp / "output"), c.expected);
    std::vector<std::string> want{"log: 📝 Metinler işleniyor (Mod: SINGLE_FILE)..."};
    for (const auto& w : c.warnings) want.push_back("log:   ⚠️ " + w);
    EXPECT_EQ(kitchen_events(step.sink), want);
    EXPECT_EQ(step.run.recipe, recipe);  // the later stages read it
  }
}

TEST(TextStep, NoTextAssetSendsNothing) {
  StepRun step(sorted_json::parse(R"({"authConfig": {}, "databaseDump": {"assets": [
    {"type": "AUDIO", "metadata": {"relativePath": "a.wav"}}]}, "repackRecipe": 5})"));
  EXPECT_EQ(process_texts(step.run), "");
  EXPECT_TRUE(step.sink.events().empty());
  EXPECT_EQ(step.run.recipe, sorted_json::object());
}

// ---- the walkers on their own ----

TranslationMap map_of(std::initializer_list<std::pair<const char*, const char*>> entries) {
  TranslationMap map;
  for (const auto& [k, v] : entries) map.emplace(k, v);
  return map;
}

TEST(JsonInject, RulePaths) {
  const std::pair<const char*, std::vector<std::string_view>> cases[] = {
      {"dialogues[*].text", {"dialogues", "[*]", "text"}},
      {"[*].lines[*]", {"[*]", "lines", "[*]"}},
      {"items[0].text", {"items[0]", "text"}},
      {"a..b.", {"a", "b"}},
      {"", {}},
  };
  for (const auto& [path, pieces] : cases) {
    const std::string widened = widen_wildcards(path);
    EXPECT_EQ(split_rule_path(widened), pieces) << path;
  }
}

TEST(JsonInject, AlongARulePath) {
  struct Case {
    const char* name;
    const char* document;
    const char* path;
    const char* mode;
    TranslationMap map;
    const char* expected;
  };
  const Case cases[] = {
      {"join: shares 1.2 and 1.8 give 1 and 2 words", R"({"l":["A B","C D E"]})", "l", "JOIN",
       map_of({{"A B C D E", "1 2 3"}}), R"({"l":["1","2 3"]})"},
      {"join: a share of 1.5 rounds up", R"({"l":["A","B"]})", "l", "JOIN",
       map_of({{"A B", "1 2 3"}}), R"({"l":["1 2","3"]})"},
      {"join: one word for three pieces", R"({"l":["A","B","C"]})", "l", "JOIN",
       map_of({{"A B C", "1"}}), R"({"l":["1","",""]})"},
      {"join: a number is an empty piece", R"({"l":["A",5,"B"]})", "l", "JOIN",
       map_of({{"A  B", "1 2"}}), R"({"l":["1","","2"]})"},
      {"join: a trailing empty piece takes the rest", R"({"l":["A","B","C",""]})", "l", "JOIN",
       map_of({{"A B C", "1 2 3 4"}}), R"({"l":["1","2","3","4"]})"},
      {"join: words split at every Unicode space", R"({"l":[" A\u00a0","B"]})", "l", "JOIN",
       map_of({{"A B", "1\u00a02\u30003"}}), R"({"l":["1 2","3"]})"},
      {"join: an empty array stays", R"({"l":[]})", "l", "JOIN", map_of({{"A", "1"}}),
       R"({"l":[]})"},
      {"join over the elements of a wildcard", R"({"d":[{"t":"Hello "},{"t":["A","B"]},{"u":1}]})",
       "d[*].t", "JOIN", map_of({{"Hello", "Merhaba"}, {"A B", "1 2"}}),
       R"({"d":[{"t":"Merhaba"},{"t":["1","2"]},{"u":1}]})"},
      {"other modes leave arrays alone", R"({"l":["A","B"],"s":"A B"})", "l", "join",
       map_of({{"A B", "1 2"}}), R"({"l":["A","B"],"s":"A B"})"},
      {"other modes replace strings", R"({"l":["A","B"],"s":"\u3000A B"})", "s", "REPLACE",
       map_of({{"A B", "1 2"}}), R"({"l":["A","B"],"s":"1 2"})"},
      {"a path ending in a wildcard changes nothing", R"({"l":["A"]})", "l[*]", "JOIN",
       map_of({{"A", "1"}}), R"({"l":["A"]})"},
      {"a wildcard meeting an object stops", R"({"l":{"x":"A"}})", "l[*].x", "JOIN",
       map_of({{"A", "1"}}), R"({"l":{"x":"A"}})"},
      {"a name meeting an array stops", R"({"l":[{"x":"A"}]})", "l.x", "JOIN", map_of({{"A", "1"}}),
       R"({"l":[{"x":"A"}]})"},
      {"a missing member creates nothing", R"({"l":{}})", "l.x.y", "JOIN", map_of({{"A", "1"}}),
       R"({"l":{}})"},
      {"an index is part of a name", R"({"items[0]":{"t":"A"}})", "items[0].t", "JOIN",
       map_of({{"A", "1 $0"}}), R"({"items[0]":{"t":"1 $0"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sorted_json doc = sorted_json::parse(c.document);
    const std::string widened = widen_wildcards(c.path);
    const auto pieces = split_rule_path(widened);
    inject_at_json_path(doc, pieces, c.mode, c.map);
    EXPECT_EQ(doc.dump(), c.expected);
  }
}

// A document far deeper than the walkers go: they stop, and never run out of stack.
TEST(JsonInject, WalkersStopAtTheirDepth) {
  sorted_json doc = sorted_json::array();
  sorted_json* at = &doc;
  for (int i = 0; i < 200000; ++i) {
    if (i == 10 || i == 100000) at->push_back({{"t", "A"}});
    at->push_back(sorted_json::array());
    at = &at->back();
  }
  std::size_t count = 0;
  inject_translations(doc, "TR", map_of({{"A", "1"}}), count);
  EXPECT_EQ(count, 1u);
  std::string path;
  for (int i = 0; i < 100000; ++i) path += "[*]";
  const std::string widened = widen_wildcards(path + "t");
  inject_at_json_path(doc, split_rule_path(widened), "JOIN", map_of({{"A", "1"}}));
  // Deeper than a document the text step would accept at all.
  std::string deep(100000, '[');
  deep.append(100000, ']');
  EXPECT_FALSE(parse_text_document(deep));
  EXPECT_TRUE(parse_text_document("[[[1]]]"));
  EXPECT_FALSE(parse_text_document("[1e400]"));
  EXPECT_FALSE(parse_text_document("\xEF\xBB\xBF{}"));
  EXPECT_FALSE(parse_text_document("{} x"));
}

// ---- plain replacement against a slow reference ----

std::string reference_replace(std::string_view text, const TranslationMap& map) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t best_start = std::string::npos, best_len = 0;
    const std::string_view* best = nullptr;
    for (std::size_t s = pos; s < text.size() && best == nullptr; ++s) {
      for (const auto& [k, v] : map) {
        if (text.compare(s, k.size(), k) == 0 && k.size() > best_len) {
          best_start = s, best_len = k.size(), best = &v;
        }
      }
    }
    if (best == nullptr) break;
    out.append(text.substr(pos, best_start - pos)).append(*best);
    pos = best_start + best_len;
  }
  return out.append(text.substr(pos));
}

TEST(PlainReplace, MatchesTheReferenceWhateverTheMapOrder) {
  std::mt19937 random(20260516);
  auto word = [&](std::size_t max) {
    std::string w(1 + random() % max, 'a');
    for (char& c : w) c = "abc"[random() % 3];
    return w;
  };
  for (int round = 0; round < 400; ++round) {
    TranslationMap map, reversed;
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0, n = 1 + random() % 8; i < n; ++i) entries.emplace_back(word(5), word(3));
    for (const auto& [k, v] : entries) map.insert_or_assign(k, v);
    for (const auto& [k, v] : map) reversed.emplace(k, v);  // another bucket order
    const std::string text = word(40);
    bool changed = false, changed_again = false;
    const std::string got = OriginalMatcher(map).replace_all(text, changed);
    EXPECT_EQ(got, reference_replace(text, map)) << text;
    EXPECT_EQ(OriginalMatcher(reversed).replace_all(text, changed_again), got);
  }
  bool changed = false;
  EXPECT_EQ(OriginalMatcher(map_of({{"on", "ON"}})).replace_all("Monster", changed), "MONster");
  EXPECT_TRUE(changed);
  changed = false;
  EXPECT_EQ(OriginalMatcher(map_of({{"a", "a"}})).replace_all("bab", changed), "bab");
  EXPECT_TRUE(changed);  // a translation equal to its original still counts
  changed = false;
  EXPECT_EQ(OriginalMatcher(TranslationMap{}).replace_all("abc", changed), "abc");
  EXPECT_FALSE(changed);
}

// The originals sorted by their bytes and searched at each place: letter case, separators,
// white space inside an original and multi-byte letters count byte for byte; a longer
// original that shares the beginning of the text but not its rest falls back to a shorter one.
TEST(PlainReplace, TableOfOriginals) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const TranslationMap map = map_of({{"Hello", "Merhaba"},
                                     {"Data/a", "Veri/a"},
                                     {"ab", "1"},
                                     {"abca", "2"},
                                     {"abd", "3"},
                                     {"x", "X"},
                                     {"Işık", "Light"},
                                     {"the end", "son"},
                                     {"\xFF\xFE", "bom"}});
  const Case cases[] = {
      {"Hello hello HELLO", "Merhaba hello HELLO"},
      {"Data/a Data\\a Data/ab", "Veri/a Data\\a Veri/ab"},
      {"abcb abca abd abc", "1cb 2 3 1c"},
      {"xabx", "X1X"},
      {"ışık Işık IŞIK", "ışık Light IŞIK"},
      {"the end the  end theend", "son the  end theend"},
      {"a\xFF\xFE\xFF", "abom\xFF"},
      {"", ""},
      {"zzz", "zzz"},
  };
  const OriginalMatcher matcher(map);
  for (const auto& c : cases) {
    bool changed = false;
    EXPECT_EQ(matcher.replace_all(c.text, changed), c.expected) << c.text;
    EXPECT_EQ(changed, std::string_view(c.text) != c.expected) << c.text;
    EXPECT_EQ(reference_replace(c.text, map), c.expected) << c.text;
  }
}

// ---- codecs ----

TEST(TextCodec, TrimAndWords) {
  const std::pair<const char*, const char*> trims[] = {
      {" \t\r\n\v\fa b ", "a b"},
      {"\u00a0\u3000\u0085\u2028x\u2009\u202f", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not white space
      {"\ufeffx", "\ufeffx"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& [in, out] : trims) EXPECT_EQ(trim_white_space(in), out) << in;
  EXPECT_EQ(count_words("  a\u00a0b\u3000\u3000c  "), 3u);
  EXPECT_EQ(count_words(" \u00a0 "), 0u);
}

TEST(TextCodec, Utf16) {
  EXPECT_EQ(utf16_units_from_bytes(std::string_view("a\0b\0c", 5), false),
            u"ab");  // the odd byte is ignored
  EXPECT_EQ(utf16_units_from_bytes(std::string_view("\0a\0b", 4), true), u"ab");
  EXPECT_EQ(encode_utf16le_text("a\u00e7\U0001F600"), std::string_view("a\0\xe7\0=\xd8\0\xde", 8));
  EXPECT_EQ(encode_utf16_text("\U0001F600", true), std::string("\xd8=\xde\0", 4));
  EXPECT_EQ(utf8_from_utf16(u"\xD83D\xDE00"), "\U0001F600");
  EXPECT_FALSE(utf8_from_utf16(u"\xDE00\xD83D"));
  EXPECT_FALSE(utf8_from_utf16(u"a\xD83D"));
  auto decoded = decode_text_file(be(u"\u00e7"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->encoding, TextEncoding::Utf16BE);
  EXPECT_EQ(decoded->text, "\u00e7");
  EXPECT_EQ(encode_text_file("\u00e7", TextEncoding::Utf16BE, false), be(u"\u00e7"));
  EXPECT_FALSE(
      decode_text_file("\xFF\xFE"
                       "a"));  // a torn last unit
  EXPECT_EQ(decode_text_file("\xFF\xFE")->text, "");
  EXPECT_FALSE(decode_text_file("\xED\xA0\x80"));  // an encoded surrogate is not UTF-8
}

TEST(Csv, ReadAndWrite) {
  struct Case {
    const char* text;
    char delimiter;
    std::vector<CsvRecord> records;
    const char* written;
  };
  const Case cases[] = {
      {"a;b\nc;d", ';', {{"a", "b"}, {"c", "d"}}, "a;b\nc;d\n"},
      {"a,b\r\n\"c,\"\"d\"\"\r\ne\",\r\n",
       ',',
       {{"a", "b"}, {"c,\"d\"\r\ne", ""}},
       "a,b\n\"c,\"\"d\"\"\r\ne\",\n"},
      {"\"a;b\",c\n", ',', {{"a;b", "c"}}, "\"a;b\",c\n"},
      {"\"x\nx;y\",c;d\n", ';', {{"x\nx;y,c", "d"}}, "\"x\nx;y,c\";d\n"},
      {"a\n\n\"\"\n", ',', {{"a"}, {""}, {""}}, "a\n\n\n"},
      {"a\rb,c\n", ',', {{"a\rb", "c"}}, "\"a\rb\",c\n"},
      {"\"open", ',', {{"open"}}, "open\n"},
      {"", ',', {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detect_csv_delimiter(c.text), c.delimiter);
    auto records = parse_csv(c.text, c.delimiter);
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(write_csv(records, c.delimiter), c.written);
  }
}

}  // namespace
}  // namespace kavrin::mutfak
