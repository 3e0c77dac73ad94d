#include "tools/database/db_reader.h"

#include <algorithm>
#include <charconv>

namespace kestrel::db::reader {

std::uint32_t LineCounter::At(std::size_t offset) {
  const std::size_t to = std::min(offset, text_.size());
  if (to < pos_) {  // out of order: count from the start
    pos_ = 0;
    line_ = 1;
  }
  line_ += static_cast<std::uint32_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                                 text_.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
  pos_ = to;
  return line_;
}

bool ParseNumber(std::string_view text, std::uint64_t max, std::uint64_t& out) {
  if (text.empty()) return false;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max) return false;
  out = value;
  return true;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool ReadHashes(std::string_view crc, std::string_view sha1, std::string_view crc_name,
                bool& has_crc, std::uint32_t& crc_out, bool& has_sha1, Sha1& sha1_out,
                std::string& why) {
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
