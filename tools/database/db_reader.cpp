/*
 * Gives the database readers their common groundwork: finding the line of a parsed node, telling
 * an XML text's root element without a parse, and turning attribute text into numbers and hashes.
 * PeekRootName steps over the prolog by hand; After and AfterDoctype hand it the next position, or
 * npos, which ends its loop. Bad input comes back as false or an empty view.
 */
#include "tools/database/db_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <pugixml.hpp>

namespace kestrel::db::reader {

LineCounter::LineCounter(std::string_view text) {
  for (const char *p = text.data(), *end = p + text.size();
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));
       ++p)
    newlines_.push_back(static_cast<std::uint32_t>(p - text.data()));
}

std::uint32_t LineCounter::At(std::size_t offset) const {
  const auto before = std::lower_bound(newlines_.begin(), newlines_.end(), static_cast<std::uint64_t>(offset));
  return static_cast<std::uint32_t>(before - newlines_.begin()) + 1;
}

std::uint32_t LineCounter::Of(const pugi::xml_node& node) const {
  const std::ptrdiff_t offset = node.offset_debug();
  // A negative offset cast to size_t would become huge and yield the last line; 0 cannot be
  // mistaken for a real line, as At starts from 1.
  return offset < 0 ? 0 : At(static_cast<std::size_t>(offset));
}

namespace {

bool IsNameByte(char c) {
  return c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0';
}

// Past the end of `mark` after `at`, or npos.
std::size_t After(std::string_view text, std::size_t at, std::string_view mark) {
  const std::size_t found = text.find(mark, at);
  return found == std::string_view::npos ? found : found + mark.size();
}

// Past the document type that starts at `at`: its internal subset may hold quoted
// text, comments and declarations of its own.
std::size_t AfterDoctype(std::string_view text, std::size_t at) {
  int depth = 0;
  for (std::size_t i = at + 2; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      // Jumps to the closing quote, so a ">" or "]" inside the literal is not counted.
      i = text.find(c, i + 1);
      if (i == std::string_view::npos) return i;
    } else if (text.compare(i, 4, "<!--") == 0) {
      i = After(text, i + 4, "-->");
      if (i == std::string_view::npos) return i;
      // After gives the position past the comment, and the loop's own increment would skip a
      // character there.
      --i;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (c == '>' && depth <= 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view PeekRootName(std::string_view text) {
  std::size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++at;
    } else if (text.compare(at, 4, "<!--") == 0) {
      at = After(text, at + 4, "-->");
    } else if (text.compare(at, 2, "<?") == 0) {
      at = After(text, at + 2, "?>");
    } else if (text.compare(at, 9, "<!DOCTYPE") == 0) {
      at = AfterDoctype(text, at);
    } else if (c == '<' && at + 1 < text.size() && text[at + 1] != '!') {
      std::size_t end = at + 1;
      while (end < text.size() && IsNameByte(text[end])) ++end;
      // The result is a view into `text`. For "<?xml?><datafile>", `at` is 7 and `end` 16, giving
      // the 8 characters of "datafile".
      return text.substr(at + 1, end - at - 1);
    } else {
      return {};
    }
  }
  return {};
}

bool ParseNumber(std::string_view text, std::uint64_t max, std::uint64_t& out) {
  if (text.empty()) return false;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit without an error, so "12a" is caught only by the end
  // check. `out` keeps its old value on failure.
  if (error != std::errc() || end != text.data() + text.size() || value > max) return false;
  out = value;
  return true;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool ReadHashes(std::string_view crc, std::string_view sha1, std::string_view crc_name,
                bool& has_crc, std::uint32_t& crc_out, bool& has_sha1, Sha1& sha1_out,
                std::string& why) {
  // A good CRC followed by a bad sha1 returns false with has_crc already set, so go by the return
  // value first.
  has_crc = has_sha1 = false;
  if (!crc.empty()) {
    if (!ParseCrc(crc, crc_out)) {
      why = std::string(crc_name) + " " + Quoted(crc) + " is not 8 hex digits";
      return false;
    }
    has_crc = true;
  }
  if (!sha1.empty()) {
    if (!ParseSha1(sha1, sha1_out)) {
      why = "sha1 " + Quoted(sha1) + " is not 40 hex digits";
      return false;
    }
    has_sha1 = true;
  }
  if (!has_crc && !has_sha1) {
    why = "no " + std::string(crc_name) + " or sha1";
    return false;
  }
  return true;
}

}  // namespace kestrel::db::reader
