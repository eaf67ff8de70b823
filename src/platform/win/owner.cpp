// Owners of files and the process's own SIDs (GetSecurityInfo, GetTokenInformation, EqualSid).
#include "platform/win/owner.hpp"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <fmt/format.h>

#include "core/paths.hpp"
#include "platform/win/win_text.hpp"

namespace kavrin::win {
namespace {

// The bytes are copied because the pointer leads into a buffer the caller soon frees. A null or
// malformed SID gives an empty Sid, which same_sid matches with nothing.
Sid copy_sid(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return {};
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return Sid(bytes, bytes + GetLengthSid(sid));
}

// TokenUser and TokenOwner both begin with the SID pointer.
Sid token_sid(HANDLE token, TOKEN_INFORMATION_CLASS what) {
  DWORD size = 0;
  // Called without a buffer, this is expected to fail; it only reports the size needed, and a size
  // still 0 means a real failure.
  GetTokenInformation(token, what, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token, what, buffer.data(), size, &size)) return {};
  if (what == TokenUser) return copy_sid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  return copy_sid(reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner);
}

}  // namespace

Sid owner_of(const std::filesystem::path& path, std::string* error) {
  // Backup semantics opens a folder; the reparse flag keeps a link from being followed.
  HANDLE h =
      CreateFileW(win::long_path(path).c_str(), READ_CONTROL,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = system_message(GetLastError());
    return {};
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // On success `owner` points into `descriptor`, not to memory of its own, so it must be copied
  // before the LocalFree below.
  const DWORD code = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                     nullptr, nullptr, &descriptor);
  CloseHandle(h);
  Sid out;
  if (code == ERROR_SUCCESS) out = copy_sid(owner);
  if (descriptor != nullptr) LocalFree(descriptor);
  // A successful call can still yield no usable owner; ERROR_INVALID_SID then stands in, so that
  // an empty result does not come with the text for success.
  if (out.empty() && error)
    *error = system_message(code == ERROR_SUCCESS ? ERROR_INVALID_SID : code);
  return out;
}

// Both entries may be the same SID, which does no harm. If the token cannot be opened the list is
// empty, and owner_refusal then refuses every owner.
std::vector<Sid> own_sids() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::vector<Sid> out;
  for (auto what : {TokenUser, TokenOwner}) {
    Sid sid = token_sid(token, what);
    if (!sid.empty()) out.push_back(std::move(sid));
  }
  CloseHandle(token);
  return out;
}

// Two empty SIDs do not match either, so an owner that could not be read is not taken for our own.
bool same_sid(const Sid& a, const Sid& b) {
  if (a.empty() || b.empty()) return false;
  auto* pa = const_cast<unsigned char*>(a.data());
  auto* pb = const_cast<unsigned char*>(b.data());
  return IsValidSid(pa) && IsValidSid(pb) && EqualSid(pa, pb);
}

std::string sid_text(const Sid& sid) {
  if (sid.empty()) return "?";
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(const_cast<unsigned char*>(sid.data()), &text)) return "?";
  std::string out = narrow(text);
  // The conversion allocates the string with LocalAlloc, so it is freed here once narrowed.
  LocalFree(text);
  return out;
}

std::string owner_refusal(const Sid& owner, const std::vector<Sid>& own,
                          const std::filesystem::path& path) {
  // One match is enough; an empty `owner` matches none and is refused with "?" as its SID.
  for (const Sid& sid : own)
    if (same_sid(owner, sid)) return {};
  return fmt::format(
      "Geçici çalışma klasörü başka bir kullanıcının (SID {}) olduğu için kullanılmadı: {}",
      sid_text(owner), utf8_of(path));
}

}  // namespace kavrin::win
