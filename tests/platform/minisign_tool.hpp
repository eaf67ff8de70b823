// Key pairs and signatures made at test time with the `minisign` tool, so no key is ever
// committed. Header only: shared by the verifier's and the updater's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "testkit/testkit.hpp"

namespace kavrin::platform::testing_keys {

inline bool have_minisign() {
  return find_in_path("minisign").has_value();
}

struct KeyPair {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string public_text;  // the key file
};

inline KeyPair make_key_pair(const std::filesystem::path& dir, const std::string& name) {
  KeyPair k{dir / (name + ".pub"), dir / (name + ".key"), ""};
  auto run =
      run_capture({"minisign",
                   {"-G", "-W", "-f", "-p", k.public_file.string(), "-s", k.secret_file.string()},
                   dir,
                   {}});
  EXPECT_TRUE(run && run->exit.ok()) << (run ? run->err : run.error());
  k.public_text = testkit::read_file(k.public_file);
  return k;
}

// The signature file's text for `file`; `legacy` signs the whole file, not its digest.
inline std::string sign(const KeyPair& key, const std::filesystem::path& file,
                        const std::string& trusted_comment, bool legacy = false) {
  std::filesystem::path sig = file.string() + ".minisig";
  std::vector<std::string> args{"-S",         "-s",          key.secret_file.string(),
                                "-m",         file.string(), "-x",
                                sig.string(), "-t",          trusted_comment};
  if (legacy) args.insert(args.begin() + 1, "-l");
  auto run = run_capture({"minisign", args, {}, {}});
  EXPECT_TRUE(run && run->exit.ok()) << (run ? run->err : run.error());
  return testkit::read_file(sig);
}

}  // namespace kavrin::platform::testing_keys
