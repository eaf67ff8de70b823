/*
 * Parses minisign public keys and signatures and checks Ed25519 signatures over a message in
 * memory or in a file. Parsing fixes the size of each binary field, so the checks work on whole
 * arrays. Verification compares key ids, then checks the signature over the message or its BLAKE2b
 * digest, and last the global signature, which covers the first signature and the trusted comment.
 * A Status is an error text, empty on success, and the first failure ends the check.
 */
#include "platform/minisign.hpp"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/files.hpp"

namespace kavrin::platform {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
// Two bytes of algorithm, eight of key id and 32 of public key make 42; a signature has 64 bytes
// in the last place and makes 74.
constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSigBytes = 2 + 8 + 64;

constexpr std::string_view kBadKey =
    "Programdaki güncelleme anahtarı geçerli bir minisign açık anahtarı değil; güncellemeler "
    "doğrulanamıyor. Programın son sürümünü web sitesinden indirin.";
constexpr std::string_view kNotASignature =
    "Güncellemenin imzası okunamadı: geçerli bir minisign imzası değil. Güncelleme kurulmadı.";

// The static runs sodium_init once, on the first call; other threads calling at that moment wait
// for it.
void sodium_ready() {
  static const int ready = sodium_init();
  (void)ready;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The views point into text, which has to outlive them. Blank lines inside are kept, so the
// parsers can count on positions, but a final newline adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Copies N bytes without testing the length; callers have checked it already.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

Result<MinisignKey> key_from_line(std::string_view line) {
  auto bytes = base64_decode(trim(line));
  // With the length exactly 42, the two cuts below, bytes 2 to 9 and 10 to 41, are full.
  if (!bytes || bytes->size() != kKeyBytes || !bytes->starts_with("Ed"))
    return Result<MinisignKey>::fail(std::string(kBadKey));
  MinisignKey key;
  copy_into(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_into(key.public_key, std::string_view(*bytes).substr(10, 32));
  return key;
}

// Rebuilds the signed bytes: the 64 of the signature, then the comment without its "trusted
// comment: " prefix. Covering both ties the comment to this signature, so one taken from another
// signature fails. libsodium returns 0 for a match.
Status check_global(const MinisignKey& key, const MinisignSignature& sig) {
  std::string signed_part(reinterpret_cast<const char*>(sig.signature.data()),
                          sig.signature.size());
  signed_part += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()),
                                  signed_part.size(), key.public_key.data()) != 0)
    return "Güncellemenin imzası doğrulanamadı: imzadaki güvenilir açıklama değiştirilmiş. "
           "Güncelleme kurulmadı.";
  return "";
}

// The id only names the key used. Comparing it first gives a signature from another key its own
// message instead of the one for a damaged file.
Status check_key_id(const MinisignKey& key, const MinisignSignature& sig) {
  if (key.key_id != sig.key_id)
    return fmt::format(
        "Güncelleme başka bir anahtarla imzalanmış ({}, beklenen {}). Güncelleme kurulmadı.",
        key_id_text(sig.key_id), key_id_text(key.key_id));
  return "";
}

constexpr std::string_view kBadSignature =
    "Güncellemenin imzası indirilen dosyayla eşleşmiyor; dosya bozuk ya da değiştirilmiş olabilir. "
    "Güncelleme kurulmadı, tekrar deneyebilirsiniz.";

}  // namespace

std::string base64_encode(std::string_view bytes) {
  sodium_ready();
  // The length macro counts the closing NUL: 2 bytes encode to 4 characters and need 5. The resize
  // below cuts back to the text itself.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  // libsodium reads the bytes 0x80 to 0xFF as digits: check the alphabet here first.
  auto is_digit = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
  };
  // When text is empty or all '=', find_last_not_of gives npos and the + 1 wraps to 0, so digits
  // is empty.
  std::string_view digits = text.substr(0, text.find_last_not_of('=') + 1);
  if (text.size() - digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), is_digit))
    return Result<std::string>::fail("geçerli bir base64 metni değil");
  sodium_ready();
  // Room enough whatever the padding: 8 characters get 8 / 4 * 3 + 3 = 9 bytes and decode to at
  // most 6.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given somewhere to store end, libsodium can report success after stopping early, so end must
  // also have reached the end of text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return Result<std::string>::fail("geçerli bir base64 metni değil");
  out.resize(len);
  return out;
}

// The id is stored lowest byte first, so it is printed from the back: bytes 01 02 03 04 05 06 07
// 08 give "0807060504030201".
std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  std::string out;
  for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  text = trim(text);
  if (text.starts_with(kUntrusted)) {
    auto lines = lines_of(text);
    if (lines.size() < 2)
      return Result<MinisignKey>::fail(
          "Programdaki güncelleme anahtarı dosyasında anahtar yok; güncellemeler "
          "doğrulanamıyor. Programın son sürümünü web sitesinden indirin.");
    // The first line is the comment and the second the key; later lines are ignored.
    return key_from_line(lines[1]);
  }
  // Without the comment, text is either the bare key line, known by its 42 decoded bytes, or a
  // whole key file encoded once more. The decoded file starts with the comment, so the recursion
  // goes one level deep.
  auto decoded = base64_decode(text);
  if (decoded && decoded->size() == kKeyBytes) return key_from_line(text);
  if (decoded && trim(*decoded).starts_with(kUntrusted)) return parse_minisign_key(*decoded);
  return Result<MinisignKey>::fail(std::string(kBadKey));
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  using R = Result<MinisignSignature>;
  text = trim(text);
  // Owns the bytes that text and lines point into after decoding, so it has to live until the
  // fields are copied into out.
  std::string decoded;
  if (!text.starts_with(kUntrusted)) {
    auto d = base64_decode(text);
    if (!d) return R::fail(std::string(kNotASignature));
    decoded = std::move(*d);
    text = trim(decoded);
  }
  auto lines = lines_of(text);
  // Four lines in fixed order: comment, signature, trusted comment, global signature. The count is
  // tested first because the other tests index into lines.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return R::fail(std::string(kNotASignature));
  auto sig = base64_decode(trim(lines[1]));
  auto global = base64_decode(trim(lines[3]));
  if (!sig || sig->size() != kSigBytes || !global || global->size() != 64)
    return R::fail(std::string(kNotASignature));
  MinisignSignature out;
  // "ED" marks a signature over the message's digest, "Ed" one over the message itself.
  if (sig->starts_with("ED"))
    out.prehashed = true;
  else if (!sig->starts_with("Ed"))
    return R::fail("Güncellemenin imzası bilinmeyen bir yöntemle atılmış. Güncelleme kurulmadı.");
  copy_into(out.key_id, std::string_view(*sig).substr(2, 8));
  copy_into(out.signature, std::string_view(*sig).substr(10, 64));
  // Not trimmed: the global signature covers these bytes, and losing even a trailing space would
  // make check_global fail.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(out.global_signature, *global);
  return out;
}

// Covers the key id and the comment only. It says nothing about the message, which needs
// verify_minisign or verify_minisign_fd.
Status verify_trusted_comment(const MinisignKey& key, const MinisignSignature& sig) {
  if (auto bad = check_key_id(key, sig); !bad.empty()) return bad;
  return check_global(key, sig);
}

Status verify_minisign(const MinisignKey& key, const MinisignSignature& sig,
                       std::string_view message) {
  sodium_ready();
  if (auto bad = check_key_id(key, sig); !bad.empty()) return bad;
  int rc = 0;
  const auto* m = reinterpret_cast<const unsigned char*>(message.data());
  if (sig.prehashed) {
    // The prehashed form signs the 64-byte digest. BLAKE2b mixes the output length into the hash,
    // so a shorter one would not be a prefix of this and would not match.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, m, message.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest,
                                     key.public_key.data());
  } else {
    rc =
        crypto_sign_verify_detached(sig.signature.data(), m, message.size(), key.public_key.data());
  }
  if (rc != 0) return std::string(kBadSignature);
  // A matching message is not enough; the result still depends on the trusted comment.
  return check_global(key, sig);
}

// Reads with pread from offset 0, so the descriptor's own position is neither used nor moved. A
// prehashed signature needs only a 64 KiB buffer, while the plain form holds the whole file in
// memory.
Status verify_minisign_fd(const MinisignKey& key, const MinisignSignature& sig, int fd) {
  sodium_ready();
  if (auto bad = check_key_id(key, sig); !bad.empty()) return bad;
  std::vector<unsigned char> buffer(1 << 16);
  // Leaves got at 0 at the end of the file. A short read is no error: both loops advance by got
  // and ask again.
  auto read_at = [&](off_t at, std::size_t& got) -> Status {
    for (;;) {
      ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fmt::format("İndirilen güncelleme okunamadı: {}", os_message(errno));
      got = static_cast<std::size_t>(n);
      return "";
    }
  };
  if (!sig.prehashed) {
    // The plain form signs the whole message at once.
    std::string whole;
    off_t at = 0;
    for (;;) {
      std::size_t got = 0;
      if (auto err = read_at(at, got); !err.empty()) return err;
      if (got == 0) break;
      whole.append(reinterpret_cast<const char*>(buffer.data()), got);
      at += static_cast<off_t>(got);
    }
    return verify_minisign(key, sig, whole);
  }
  crypto_generichash_state state;
  // No key and the full digest length, as in verify_minisign, so hashing in pieces gives the same
  // digest as hashing at once.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  off_t at = 0;
  for (;;) {
    std::size_t got = 0;
    if (auto err = read_at(at, got); !err.empty()) return err;
    if (got == 0) break;
    crypto_generichash_update(&state, buffer.data(), got);
    at += static_cast<off_t>(got);
  }
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, digest, sizeof digest);
  if (crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest,
                                  key.public_key.data()) != 0)
    return std::string(kBadSignature);
  return check_global(key, sig);
}

}  // namespace kavrin::platform
