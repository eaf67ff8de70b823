// Minisign signatures, checked with libsodium (Ed25519): the public-key file, the signature
// file with its trusted comment, the plain ("Ed") and the pre-hashed ("ED", BLAKE2b-512) forms.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kavrin::platform {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;                      // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// A public-key file ("untrusted comment: …" then the base64 key line), the key line alone,
// or either of them in base64 (the configured form).
Result<MinisignKey> parse_minisign_key(std::string_view text);

// A signature file (four lines), or the same in base64 (as an update feed carries it).
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Checks `message` against `sig`: key id, signature, then the trusted comment's global
// signature. Empty when all hold, else what failed.
Status verify_minisign(const MinisignKey& key, const MinisignSignature& sig,
                       std::string_view message);
// Only the key id and the trusted comment's global signature: whether the comment is the
// signer's own, before the file it covers is at hand.
Status verify_trusted_comment(const MinisignKey& key, const MinisignSignature& sig);
// The same over the bytes read from `fd`, from its start; a pre-hashed signature never holds
// the file in memory.
Status verify_minisign_fd(const MinisignKey& key, const MinisignSignature& sig, int fd);

// The key id as minisign prints it: 16 upper-case hex digits, most significant byte first.
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

// Standard base64 (with padding) both ways; decoding refuses anything else.
std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

}  // namespace kavrin::platform
