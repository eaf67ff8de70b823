// Who owns a folder, against who we are: the work base must belong to the user running us.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kavrin::win {

// A security identifier as its bytes.
using Sid = std::vector<unsigned char>;

// The owner in the security descriptor of `path` (a link itself, not what it points to);
// empty, with the system's message in `error`, when it cannot be read.
Sid owner_of(const std::filesystem::path& path, std::string* error);

// The owners our own new files and folders get: the process's user, and the token's default
// owner (an elevated administrator's new files belong to the Administrators group).
std::vector<Sid> own_sids();

bool same_sid(const Sid& a, const Sid& b);

// "S-1-5-18" and the like, for messages.
std::string sid_text(const Sid& sid);

// Empty when `owner` is one of `own`, else why the folder at `path` is refused.
std::string owner_refusal(const Sid& owner, const std::vector<Sid>& own,
                          const std::filesystem::path& path);

}  // namespace kavrin::win
