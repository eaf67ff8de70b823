// The install payload and sync file decoders: shapes, defaults and the exact messages.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "installer/payload.hpp"
#include "sync/records.hpp"

namespace kavrin {
namespace {

// Runs JSON texts through the install payload decoder and the sync list decoder and compares the
// outcome with an exact message or with decoded fields. A table row goes from text through `parse`
// into a decoder and ends in one comparison, where an empty expected message stands for success.
// Payload rows start from one complete object and change only what they test, so that the message
// can be traced to the patched member. Parsing keeps repeated keys, because the two decoders treat
// them differently: the payload takes the last value, the sync list refuses them.
json parse(std::string_view text) {
  auto p = parse_keep_duplicates(text);
  EXPECT_TRUE(p) << p.error << " in " << text;
  // Text that does not parse has already failed the test above; returning null lets the test go on
  // without reading an empty value.
  return p ? *p.value : json();
}

// A complete payload object with `patch` merged over it (null members removed).
std::string payload_with(std::string_view patch) {
  // Nine of the ten members are given. `isManual` is absent, so a row that does not patch it also
  // relies on its default.
  json base = parse(R"({
    "urls": {"base": "https://cdn/x.zip"},
    "inventory": [{"path": "a.txt", "hash": "h", "type": "TEXT"}],
    "filters": {"text": true, "audio": false, "art": true},
    "gameExePath": "C:/Games/G/g.exe", "modType": "FULL_TR", "teamInfo": "Ekip",
    "versionName": "v1", "versionId": 7, "serverTime": "2026-01-01T00:00:00Z"})");
  json p = parse(patch);
  // The merge is shallow: a patched `urls` replaces the whole object, so
  // {"urls":{"versionPatches":null}} leaves no `base` behind.
  for (auto& [k, v] : p.items()) {
    // Only the marker string `<absent>` removes a member. A JSON null is stored as null, so
    // {"isManual":null} reaches the decoder as an explicit null and gives a type error, not a
    // missing field.
    if (v.is_string() && v == "<absent>")
      base.erase(k);
    else
      base[k] = v;
  }
  // Text, not a value, so that a caller can splice in what the merge cannot produce, such as a
  // second `versionId`.
  return base.dump();
}

struct Case {
  std::string input;
  std::string error;  // "" when it must decode
};

TEST(InstallPayloadDecoder, Messages) {
  // The u32 range is pinned from both sides: 0 and 4294967295 decode, while -1 and 4294967296 are
  // invalid values and 1.5 is an invalid type. Records may also come as arrays by position, where
  // too short and too long give different messages: two filters report the expected 3 elements,
  // four report "fewer elements". The eight-element payload is told 10, although nine are enough
  // because `isManual` has a default.
  const Case cases[] = {
      {"{}", "missing field `urls`"},
      {payload_with(R"({"serverTime":"<absent>"})"), "missing field `serverTime`"},
      {payload_with(R"({"isManual":null})"), "invalid type: null, expected a boolean"},
      {payload_with(R"({"urls":{"versionPatches":null}})"),
       "invalid type: null, expected a sequence"},
      {payload_with(R"({"versionId":1.5})"), "invalid type: floating point `1.5`, expected u32"},
      {payload_with(R"({"versionId":-1})"), "invalid value: integer `-1`, expected u32"},
      {payload_with(R"({"versionId":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {payload_with(R"({"versionId":4294967295})"), ""},
      {payload_with(R"({"versionId":0})"), ""},
      {payload_with(R"({"serverTime":12})"), "invalid type: integer `12`, expected a string"},
      {payload_with(R"({"inventory":{}})"), "invalid type: map, expected a sequence"},
      {payload_with(R"({"inventory":[{"path":"a","type":"TEXT"}]})"), "missing field `hash`"},
      {payload_with(R"({"inventory":[["a","h","TEXT"]]})"), ""},
      {payload_with(R"({"inventory":[["a","h"]]})"),
       "invalid length 2, expected struct InventoryFile with 3 elements"},
      {payload_with(R"({"filters":[true,false]})"),
       "invalid length 2, expected struct InstallFilters with 3 elements"},
      {payload_with(R"({"filters":[true,false,true,true]})"),
       "invalid length 4, expected fewer elements in array"},
      {payload_with(R"({"filters":"all"})"),
       "invalid type: string \"all\", expected struct InstallFilters"},
      {"null", "invalid type: null, expected struct InstallPayload"},
      {"7", "invalid type: integer `7`, expected struct InstallPayload"},
      {payload_with(R"({"urls":[null,["p"],["h"],"extra"]})"),
       "invalid length 4, expected fewer elements in array"},
      {payload_with(R"({"urls":[]})"),
       "invalid length 0, expected struct InstallUrls with 3 elements"},
      // Members are examined in key order: `filters` sorts before `versionId`.
      {payload_with(R"({"versionId":"x","filters":7})"),
       "invalid type: integer `7`, expected struct InstallFilters"},
      // A type error wins over a missing member.
      {R"({"teamInfo":5})", "invalid type: integer `5`, expected a string"},
      {R"([{}, [], {"text":true,"audio":true,"art":true}, "g", "m", "t", "v", 1])",
       "invalid length 8, expected struct InstallPayload with 10 elements"},
  };
  for (const auto& c : cases) {
    auto r = installer::decode_install_payload(parse(c.input));
    // The text streamed after a check is evaluated only when the check fails, so `error()` is not
    // read from a decoded result. A row that decodes against expectation shows up as `<decoded>`.
    if (c.error.empty())
      EXPECT_TRUE(r) << c.input << " -> " << r.error();
    else
      EXPECT_EQ(r ? "<decoded>" : r.error(), c.error) << c.input;
  }
}

TEST(InstallPayloadDecoder, DefaultsAndForms) {
  // An empty `urls` object is enough, and the unknown member `x-extra` is ignored.
  auto r = installer::decode_install_payload(parse(payload_with(R"({"urls":{}, "x-extra": 1})")));
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->isManual);
  EXPECT_FALSE(r->urls.base.has_value());
  EXPECT_TRUE(r->urls.versionPatches.empty());
  EXPECT_TRUE(r->urls.hotfixes.empty());

  r = installer::decode_install_payload(parse(
      payload_with(R"({"urls":{"base":null,"hotfixes":["https://h/1.zip"]},"isManual":true})")));
  ASSERT_TRUE(r) << r.error();
  // Null for `base` means the same as leaving it out, unlike null for `isManual` or
  // `versionPatches`, which the table above rejects.
  EXPECT_FALSE(r->urls.base.has_value());
  EXPECT_EQ(r->urls.hotfixes, std::vector<std::string>{"https://h/1.zip"});
  EXPECT_TRUE(r->isManual);

  // Nine elements by position: isManual defaults to false; nested records by position too.
  r = installer::decode_install_payload(parse(
      R"([[null], [["a.txt","h","TEXT"]], [true,false,true], "C:/g.exe", "FULL_TR", "T", "v2", 9, "now"])"));
  // `[null]` is a `urls` record with only `base` given: the two lists after it may be left off,
  // but the empty array in the table above fails.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->versionId, 9u);
  EXPECT_EQ(r->inventory.at(0).type, "TEXT");
  EXPECT_TRUE(r->filters.art);
  EXPECT_FALSE(r->isManual);

  // A repeated key keeps its last value.
  r = installer::decode_install_payload(
      parse(payload_with("{}").insert(1, R"("versionId":"bad",)")));
  // The splice lands right after the opening brace, so "bad" is the earlier `versionId` and 7 the
  // later one. Success shows that the earlier string is not held against the u32 type.
  EXPECT_TRUE(r) << r.error();
}

TEST(SyncFileDecoder, Messages) {
  // `fileId` takes any JSON value, here an object, and a zero size and empty strings are valid.
  const std::string ok =
      R"({"fileId":{"any":[1]},"fileName":"a.opus","folderPath":"x/y","fileSize":0,"createdAt":"","url":"https://s/a"})";
  // Two rows show the order of checks. With `fileId` null the message names `fileSize`, so null
  // counts as a present id. The row with `fileId` twice also lacks other members, yet the
  // duplicate is what gets reported. A size of 10.0 is refused although it is a whole number.
  const Case cases[] = {
      {"[" + ok + "]", ""},
      {R"([[1,"a","",5,"t","u"]])", ""},
      {R"([[1,"a","",5,"t"]])", "invalid length 5, expected struct SyncFile with 6 elements"},
      {R"([[1,"a","",5,"t","u",7]])", "invalid length 7, expected fewer elements in array"},
      {R"([{"fileName":"a"}])", "missing field `fileId`"},
      {R"([{"fileId":null,"fileName":"a","folderPath":"","createdAt":"","url":""}])",
       "missing field `fileSize`"},
      {R"([{"fileId":1,"fileId":2,"fileName":"a"}])", "duplicate field `fileId`"},
      {R"([{"fileId":1,"fileName":"a","folderPath":"","fileSize":-1,"createdAt":"","url":""}])",
       "invalid value: integer `-1`, expected u64"},
      {R"([{"fileId":1,"fileName":"a","folderPath":"","fileSize":10.0,"createdAt":"","url":""}])",
       "invalid type: floating point `10.0`, expected u64"},
      {R"([{"fileId":1,"fileName":null,"folderPath":"","fileSize":1,"createdAt":"","url":""}])",
       "invalid type: null, expected a string"},
      {R"({})", "invalid type: map, expected a sequence"},
      {R"([5])", "invalid type: integer `5`, expected struct SyncFile"},
      // One bad element fails the whole list.
      {"[" + ok + ",[]]", "invalid length 0, expected struct SyncFile with 6 elements"},
  };
  for (const auto& c : cases) {
    auto r = sync::decode_sync_files(parse(c.input));
    if (c.error.empty())
      EXPECT_TRUE(r) << c.input << " -> " << r.error();
    else
      EXPECT_EQ(r ? "<decoded>" : r.error(), c.error) << c.input;
  }
}

TEST(SyncFileDecoder, RoundTripKeepsFileIdAndKeyOrder) {
  // The size is the largest u64, which a detour through a double would round. The members arrive
  // in another order, with the unknown `zzz` among them.
  auto r = sync::decode_sync_files(parse(
      R"([{"url":"https://s/a","zzz":1,"createdAt":"c","fileSize":18446744073709551615,"folderPath":"f","fileName":"n","fileId":{"b":1,"a":[true]}}])"));
  ASSERT_TRUE(r) << r.error();
  // Output follows the record's own member order and drops `zzz`, but the inside of `fileId` stays
  // as it came, with `b` before `a`.
  EXPECT_EQ(
      dump_compact(sync::to_json(r->at(0))),
      R"({"fileId":{"b":1,"a":[true]},"fileName":"n","folderPath":"f","fileSize":18446744073709551615,"createdAt":"c","url":"https://s/a"})");
}

}  // namespace
}  // namespace kavrin
