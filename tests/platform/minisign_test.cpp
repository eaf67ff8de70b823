// The minisign verifier against signatures the real tool made at test time.
#include "platform/minisign.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "minisign_tool.hpp"

namespace kavrin::platform {
namespace {

using testing_keys::KeyPair;

constexpr const char* kMismatch =
    "Güncellemenin imzası indirilen dosyayla eşleşmiyor; dosya bozuk ya da değiştirilmiş olabilir. "
    "Güncelleme kurulmadı, tekrar deneyebilirsiniz.";

// Each test gets its own fixture object, so both key pairs and the signed file are made anew and a
// test may overwrite the file freely.
class Minisign : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so no test sees the
    // empty keys left behind here.
    if (!testing_keys::have_minisign()) GTEST_SKIP() << "the minisign tool is not installed";
    key_ = testing_keys::make_key_pair(dir_.path(), "release");
    other_ = testing_keys::make_key_pair(dir_.path(), "other");
    message_ = std::string(300'000, '\0');
    // 131 is odd, so the low byte runs through all 256 values before it repeats: 0, 131, then 262
    // - 256 = 6.
    for (std::size_t i = 0; i < message_.size(); ++i) message_[i] = static_cast<char>(i * 131);
    testkit::write_file(dir_ / "kavrin", message_);
  }

  // Returns the first failure, with a bad key reported ahead of a bad signature; an empty Status
  // means the file was accepted. The file is read from disk at each call, so what a test last
  // wrote there is what gets verified.
  Status verify_file(const std::string& key_text, const std::string& sig_text) {
    auto key = parse_minisign_key(key_text);
    auto sig = parse_minisign_signature(sig_text);
    if (!key) return key.error();
    if (!sig) return sig.error();
    int fd = ::open((dir_ / "kavrin").c_str(), O_RDONLY | O_CLOEXEC);
    Status streamed = verify_minisign_fd(*key, *sig, fd);
    ::close(fd);
    // The whole-message check agrees with the streamed one.
    EXPECT_EQ(verify_minisign(*key, *sig, testkit::read_file(dir_ / "kavrin")), streamed);
    return streamed;
  }

  testkit::TempDir dir_;
  KeyPair key_, other_;
  std::string message_;
};

TEST_F(Minisign, AcceptsBothFormsAndTheConfiguredBase64Key) {
  const std::string prehashed = testing_keys::sign(key_, dir_ / "kavrin", "kavrin 0.2.0");
  // Both calls write the same .minisig path, but sign() returns the text it read back, so the
  // prehashed signature survives this second run.
  const std::string legacy = testing_keys::sign(key_, dir_ / "kavrin", "kavrin 0.2.0", true);
  EXPECT_TRUE(parse_minisign_signature(prehashed)->prehashed);
  EXPECT_FALSE(parse_minisign_signature(legacy)->prehashed);
  EXPECT_EQ(parse_minisign_signature(prehashed)->trusted_comment, "kavrin 0.2.0");

  const std::string configured = base64_encode(key_.public_text);  // the build setting's form
  // 152 characters are 38 groups of four, so the key file holds 112 to 114 bytes.
  EXPECT_EQ(configured.size(), 152u);
  for (const auto& key_text : {key_.public_text, configured}) {
    EXPECT_EQ(verify_file(key_text, prehashed), "");
    EXPECT_EQ(verify_file(key_text, legacy), "");
    EXPECT_EQ(verify_file(key_text, base64_encode(prehashed)), "");  // as a feed carries it
  }
  auto key = parse_minisign_key(configured);
  ASSERT_TRUE(key);
  // The tool writes the id in its comment line without leading zeros.
  std::string id = key_id_text(key->key_id);
  // "00A1" loses two characters and becomes "A1". For an id of zeros alone the search gives npos,
  // and the min with size - 1 leaves one "0".
  id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
  // The space before and the newline after make the whole id match, not just the tail of a longer
  // one.
  EXPECT_NE(key_.public_text.find(" " + id + "\n"), std::string::npos) << key_.public_text;
}

TEST_F(Minisign, RefusesAlteredBytesAnotherKeyAndAnAlteredTrustedComment) {
  const std::string sig = testing_keys::sign(key_, dir_ / "kavrin", "kavrin 0.2.0");
  const std::string legacy = testing_keys::sign(key_, dir_ / "kavrin", "kavrin 0.2.0", true);

  std::string flipped = message_;
  // One bit changes and the length stays the same, so only the content can give the change away.
  flipped[123'456] ^= 0x01;
  testkit::write_file(dir_ / "kavrin", flipped);
  EXPECT_EQ(verify_file(key_.public_text, sig), kMismatch);
  EXPECT_EQ(verify_file(key_.public_text, legacy), kMismatch);
  // The original bytes must be back before the checks below, which expect other refusals, and
  // before the other key signs this file.
  testkit::write_file(dir_ / "kavrin", message_);

  // The refusal names both key ids, as the tool prints them.
  const std::string ours_id = key_id_text(parse_minisign_key(key_.public_text)->key_id);
  // The signature's own key id comes first in the message, then the id of the key it was checked
  // against.
  const std::string other_id = key_id_text(parse_minisign_key(other_.public_text)->key_id);
  EXPECT_EQ(verify_file(other_.public_text, sig), "Güncelleme başka bir anahtarla imzalanmış (" +
                                                      ours_id + ", beklenen " + other_id +
                                                      "). Güncelleme kurulmadı.");

  std::string tampered = sig;
  // "untrusted comment: " contains "trusted comment: " too, so the search includes the comment's
  // text. The 29 characters replaced are 17 of label and 12 of "kavrin 0.2.0".
  auto at = tampered.find("trusted comment: kavrin 0.2.0");
  ASSERT_NE(at, std::string::npos);
  tampered.replace(at, 29, "trusted comment: kavrin 9.9.9");
  EXPECT_EQ(verify_file(key_.public_text, tampered),
            "Güncellemenin imzası doğrulanamadı: imzadaki güvenilir açıklama değiştirilmiş. "
            "Güncelleme kurulmadı.");

  // A signature by the other key, relabelled with our key id, still fails on its bytes.
  std::string forged = testing_keys::sign(other_, dir_ / "kavrin", "kavrin 0.2.0");
  auto ours = parse_minisign_signature(sig);
  auto theirs = parse_minisign_signature(forged);
  // Without this the refusal would be the one about another key, and the signature bytes would not
  // be what is tested.
  theirs->key_id = ours->key_id;
  EXPECT_EQ(verify_minisign(*parse_minisign_key(key_.public_text), *theirs, message_), kMismatch);
}

// A plain TEST without the fixture, so it runs even where the minisign tool is not installed.
TEST(MinisignFormat, RefusesWhatIsNotAKeyOrASignature) {
  // The key is the program's own: the user is told to fetch a sound build.
  const std::string bad_key =
      "Programdaki güncelleme anahtarı geçerli bir minisign açık anahtarı değil; güncellemeler "
      "doğrulanamıyor. Programın son sürümünü web sitesinden indirin.";
  const std::string no_key =
      "Programdaki güncelleme anahtarı dosyasında anahtar yok; güncellemeler doğrulanamıyor. "
      "Programın son sürümünü web sitesinden indirin.";
  // The list's type is deduced from the first element, which is why only that one spells out
  // std::pair. A lone comment line gives the "no key" message, while empty text counts as a
  // malformed key.
  for (auto [text, error] : {std::pair{"", bad_key},
                             {"not base64!", bad_key},
                             {"untrusted comment: x\n", no_key},
                             {"RWQ=", bad_key},
                             {"untrusted comment: x\nAAAA\n", bad_key}})
    EXPECT_EQ(parse_minisign_key(text).error(), error) << text;
  for (const char* text : {"", "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n",
                           "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"})
    EXPECT_EQ(parse_minisign_signature(text).error(),
              "Güncellemenin imzası okunamadı: geçerli bir minisign imzası değil. Güncelleme "
              "kurulmadı.")
        << text;
  // The explicit length 3 is needed because the text starts with a zero byte, where a C string
  // would end.
  EXPECT_EQ(*base64_decode(base64_encode(std::string("\0\xff\x10", 3))),
            std::string("\0\xff\x10", 3));
  EXPECT_FALSE(base64_decode("abc"));
}

TEST(Base64, RefusesEveryByteOutsideTheAlphabet) {
  using namespace std::string_literals;
  // The s suffix keeps the zero byte in "QUJD\0", making it five characters. "QR==" has valid
  // characters, but two of them carry 12 bits for one byte, and the 4 spare bits are not zero as
  // they are in "QQ==".
  for (const std::string& text :
       {"\x80\x80\x80\x80"s, "QUJD\xff"s, "QU\xc3\xa7="s, "QUJD\0"s, "QU J"s, "QUJD\n"s, "QQ=A"s,
        "Q==="s, "===="s, "QUJ-"s, "QUJ_"s, "QR=="s})
    EXPECT_FALSE(base64_decode(text)) << testing::PrintToString(text);
  // Four copies of one byte have a valid length and need no padding, so the byte alone decides the
  // result. '=' counts as refused here, since it is padding and not a digit.
  for (int byte = 0; byte < 256; ++byte) {
    char c = static_cast<char>(byte);
    bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '+' || c == '/';
    EXPECT_EQ(base64_decode(std::string(4, c)).ok(), digit) << byte;
  }
  EXPECT_EQ(*base64_decode("QUJD"), "ABC");
  EXPECT_EQ(*base64_decode("QQ=="), "A");
  // Empty text is a successful decode to nothing, not an error.
  EXPECT_EQ(*base64_decode(""), "");
}

}  // namespace
}  // namespace kavrin::platform
