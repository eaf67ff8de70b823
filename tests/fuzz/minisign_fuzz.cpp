// The updater's signature check and its feed: base64, the minisign key and signature files,
// and the update feed. Accepted base64 re-encodes to itself; no input passes as signed by a
// key made here; an offered update is always newer than the running program.
#include <sodium.h>

#include <string>

#include "fuzz.hpp"
#include "platform/minisign.hpp"
#include "platform/updater.hpp"

using namespace kavrin;
using namespace kavrin::platform;

namespace {

MinisignKey own_key() {
  if (sodium_init() < 0) std::abort();
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  std::string raw = "Ed12345678";
  raw.append(reinterpret_cast<const char*>(pk), sizeof pk);
  auto key = parse_minisign_key("untrusted comment: minisign public key 3837363534333231\n" +
                                base64_encode(raw) + "\n");
  if (!key) std::abort();
  return *key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::text_of(data, size);
  static const MinisignKey key = own_key();

  if (auto bytes = base64_decode(text)) FUZZ_CHECK(base64_encode(*bytes) == text);

  if (auto k = parse_minisign_key(text)) key_id_text(k->key_id);
  if (auto sig = parse_minisign_signature(text)) {
    FUZZ_CHECK(!verify_minisign(key, *sig, text).empty());
    FUZZ_CHECK(!verify_minisign(key, *sig, "").empty());
  }

  auto update = read_update_feed(text, "0.1.0", "linux-x86_64");
  if (update && update->has_value()) {
    auto offered = parse_version((*update)->version);
    FUZZ_CHECK(offered);
    FUZZ_CHECK(compare_versions(*offered, *parse_version("0.1.0")) > 0);
    parse_minisign_signature((*update)->signature);
  }
  if (auto v = parse_version(text)) FUZZ_CHECK(compare_versions(*v, *v) == 0);
  return 0;
}
