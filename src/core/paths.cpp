/*
 * Vets and tidies relative path text by lexical rules, then turns it into std::filesystem paths
 * and back. safe_join is the full route: normalize_relative splits the name, resolves its dots and
 * passes the result to has_unsafe_component, and path_from_utf8 converts what is left before it is
 * joined to the base. Nothing here looks at the disk or keeps state, and text results are owned
 * copies except the views from split_components, which point into the caller's text.
 */
#include "core/paths.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace kavrin {

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::vector<std::string_view> split_components(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last character so the final component is flushed like the rest. In
  // "a//b\" the second slash finds i equal to start and adds nothing.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_separator(text[i])) {
      if (i > start) parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool is_absolute_like(std::string_view text) {
  if (text.empty()) return false;
  if (is_separator(text[0])) return true;
  // A single letter before a colon counts as a drive on Linux too: "a:b" is absolute-like, "ab:c"
  // is not.
  return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':';
}

namespace {

// On Windows a ':' anywhere names a drive ("1:x" joined to a base replaces it) or a stream.
bool has_colon_here(std::string_view text) {
#ifdef _WIN32
  return text.find(':') != std::string_view::npos;
#else
  (void)text;
  return false;
#endif
}

}  // namespace

bool has_unsafe_component(std::string_view text) {
  if (is_absolute_like(text) || text.find('\0') != std::string_view::npos) return true;
  if (has_colon_here(text)) return true;
  auto parts = split_components(text);
  return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

std::optional<std::string> normalize_relative(std::string_view text) {
  if (is_absolute_like(text) || text.find('\0') != std::string_view::npos) return std::nullopt;
  if (has_colon_here(text)) return std::nullopt;
  std::vector<std::string_view> kept;
  for (auto part : split_components(text)) {
    if (part == ".") continue;
    if (part == "..") {
      // Tested at each step, not at the end: "a/../../b" is refused when the second ".." finds
      // nothing left to cancel.
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  // "." and "a/.." would name the base itself.
  if (kept.empty()) return std::nullopt;
  std::string out;
  for (auto part : kept) {
    if (!out.empty()) out += '/';
    out += part;
  }
  // What comes out is checked again, not only what went in: "x/../C:y" loses its first
  // component and would name a drive.
  if (has_unsafe_component(out)) return std::nullopt;
  return out;
}

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base,
                                               std::string_view relative_text) {
  auto normal = normalize_relative(relative_text);
  if (!normal) return std::nullopt;
  // operator/ drops the base when its right side is absolute, so the name must be normalised
  // first.
  return base / path_from_utf8(*normal);  // a narrow path is the ANSI code page on Windows
}

std::filesystem::path backup_path_for(const std::filesystem::path& path) {
  // replace_extension() would drop the old extension; earlier installs' backups are only
  // found again by this exact text rule.
  const auto& native = path.native();
  if (native.empty() || native.back() == '/') return {};
#ifdef _WIN32
  if (native.back() == '\\') return {};
#endif
  // A copy, as filename() returns a temporary whose text must not be referred to afterwards.
  const auto name = path.filename().native();
  if (path.filename() == "." || path.filename() == "..") return {};
  const auto dot = name.rfind('.');
  const bool has_extension = dot != name.npos && dot != 0;
  std::filesystem::path backup = path.parent_path() / name;
  // += adds text to the last component, where / would start a new one: "a.b" becomes
  // "a.b.kavrin.bak".
  backup += has_extension ? ".kavrin.bak" : "..kavrin.bak";
  return backup;
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
#ifdef _WIN32
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
#else
  return std::filesystem::path(std::string(utf8));
#endif
}

std::string utf8_of(const std::filesystem::path& path) {
#ifdef _WIN32
  std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
#else
  return path.string();
#endif
}

std::string lossy_utf8_of(const std::filesystem::path& path) {
#ifdef _WIN32
  // UTF-16 by hand: the library's conversion throws on a lone surrogate.
  const std::wstring& w = path.native();
  std::string out;
  out.reserve(w.size());
  auto put = [&](char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < w.size(); ++i) {
    const char32_t c = static_cast<char16_t>(w[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 &&
        w[i + 1] <= 0xDFFF) {
      // For the pair D83D DE00, 0x3D shifted by 10 is 0xF400, the low half adds 0x200, and with
      // 0x10000 the sum is 0x1F600.
      put(0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(w[i + 1]) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A high half with no partner is replaced alone; the unit after it is read on its own next
      // turn.
      put(0xFFFD);
    } else {
      put(c);
    }
  }
  return out;
#else
  return lossy_utf8(path.native());
#endif
}

std::string to_forward_slashes(std::string_view text) {
  // Just the characters are swapped; doubled separators and ".." stay.
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace kavrin
