// clrmamepro's text DATs: `clrmamepro ( ... )` (or `emulator ( ... )`) then blocks of
// `game ( name "..." rom ( name "..." size N crc X sha1 Y ) )`; values quoted, with \"
// and \\ escapes, or bare words.

#include "core/io_error.h"
#include "tools/database/db_reader.h"

namespace kestrel::db::reader {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

struct Token {
  enum Kind { End, Open, Close, Word, String } kind = End;
  std::string text;
  std::uint32_t line = 0;
};

class Lexer {
 public:
  Lexer(const std::filesystem::path& path, std::string_view text) : path_(path), text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }

  Token Next() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
    Token t;
    t.line = line_;
    if (pos_ == text_.size()) return t;
    const char c = text_[pos_];
    if (c == '(' || c == ')') {
      ++pos_;
      t.kind = c == '(' ? Token::Open : Token::Close;
      return t;
    }
    if (c == '"') {
      t.kind = Token::String;
      for (++pos_;; ++pos_) {
        if (pos_ == text_.size() || text_[pos_] == '\n')
          Fail(t.line, "the string that starts here is not closed on its line");
        const char s = text_[pos_];
        if (s == '"') break;
        if (s == '\\' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == '"' || text_[pos_ + 1] == '\\'))
          ++pos_;
        t.text += text_[pos_];
      }
      ++pos_;
      return t;
    }
    t.kind = Token::Word;
    while (pos_ < text_.size() && !IsBlank(text_[pos_]) && text_[pos_] != '(' && text_[pos_] != ')')
      t.text += text_[pos_++];
    return t;
  }

  [[noreturn]] void Fail(std::uint32_t line, const std::string& what) const {
    throw IoError(path_, "line " + std::to_string(line) + ": " + what);
  }

 private:
  const std::filesystem::path& path_;
  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
};

// A block's body after its "(": KEY VALUE pairs, a value a word, a string or a
// block of its own, up to the ")" that closes it.
class Parser {
 public:
  Parser(const std::filesystem::path& path, std::string_view text, ReadOut& out)
      : lex_(path, text), out_(out) {}

  void File() {
    for (;;) {
      const Token name = lex_.Next();
      if (name.kind == Token::End) return;
      if (name.kind == Token::Close) lex_.Fail(name.line, "\")\" without its \"(\"");
      if (name.kind != Token::Word)
        lex_.Fail(name.line, "a block's name was expected, not " + Shown(name));
      const Token open = lex_.Next();
      if (open.kind != Token::Open)
        lex_.Fail(open.line, "\"(\" was expected after " + Quoted(name.text) + ", not " + Shown(open));
      if (name.text == "game" || name.text == "machine" || name.text == "resource")
        Game(name.line);
      else
        Skip(name.line, 1);  // clrmamepro, emulator and blocks of other tools
    }
  }

 private:
  static std::string Shown(const Token& t) {
    switch (t.kind) {
      case Token::End: return "the end of the file";
      case Token::Open: return "\"(\"";
      case Token::Close: return "\")\"";
      case Token::Word: return Quoted(t.text);
      case Token::String: return "the string " + Quoted(t.text);
    }
    return {};
  }

  // The next pair of the block opened on `open_line`; false at its ")".
  bool Pair(std::uint32_t open_line, Token& key, Token& value) {
    key = lex_.Next();
    if (key.kind == Token::Close) return false;
    if (key.kind == Token::End) Unclosed(open_line);
    if (key.kind == Token::Open) lex_.Fail(key.line, "a key was expected, not \"(\"");
    value = lex_.Next();
    if (value.kind == Token::End) Unclosed(open_line);
    if (value.kind == Token::Close) lex_.Fail(value.line, Quoted(key.text) + " has no value");
    return true;
  }

  [[noreturn]] void Unclosed(std::uint32_t open_line) const {
    lex_.Fail(open_line, "the \"(\" here is not closed before the end of the file");
  }

  // The rest of a block, whatever it holds; `depth` blocks deep. A DAT nests two or
  // three: a bound keeps a made file from running the stack out.
  void Skip(std::uint32_t open_line, int depth) {
    if (depth > kMaxDepth)
      lex_.Fail(open_line, "blocks nested more than " + std::to_string(kMaxDepth) + " deep");
    for (Token key, value; Pair(open_line, key, value);)
      if (value.kind == Token::Open) Skip(value.line, depth + 1);
  }
  static constexpr int kMaxDepth = 16;

  struct PendingRom {
    DbEntry entry;
    std::uint32_t line;
    std::string why;  // empty for a ROM that can be used
  };

  void Game(std::uint32_t open_line) {
    const std::uint32_t game = games_++;
    std::string name;
    bool named = false;
    // A game's ROMs, kept until its name is known: the name may come after them.
    std::vector<PendingRom> roms;
    for (Token key, value; Pair(open_line, key, value);) {
      if (value.kind == Token::Open) {
        if (key.text == "rom")
          roms.push_back(RomBlock(value.line, game));
        else
          Skip(value.line, 2);  // disk, sample, and the like
      } else if (key.text == "name" && !named) {
        name = value.text;
        named = true;
      }
    }
    for (PendingRom& rom : roms) {
      if (!rom.why.empty()) {
        out_.ignored.push_back({rom.line, rom.why});
        continue;
      }
      rom.entry.title = name;
      out_.entries.push_back(std::move(rom.entry));
    }
  }

  PendingRom RomBlock(std::uint32_t open_line, std::uint32_t game) {
    PendingRom r{{}, open_line, {}};
    DbEntry& e = r.entry;
    e.game = game;
    std::string crc, sha1, size;
    bool has_size = false;
    for (Token key, value; Pair(open_line, key, value);) {
      if (value.kind == Token::Open) {
        Skip(value.line, 3);
        continue;
      }
      if (key.text == "name") e.rom_name = value.text;
      else if (key.text == "crc") crc = value.text;
      else if (key.text == "sha1") sha1 = value.text;
      else if (key.text == "size") {
        size = value.text;
        has_size = true;
      } else if (key.text == "status" || (key.text == "flags" && e.status.empty()))
        e.status = value.text;
      // md5, serial, date and the rest say nothing a ROM is found by.
    }
    e.dump = e.status == "baddump" ? DumpKind::Bad : DumpKind::Good;
    std::string why;
    if (!ReadHashes(crc, sha1, "crc", e.has_crc, e.crc, e.has_sha1, e.sha1, why)) {
      r.why = why;
    } else if (has_size) {
      e.has_size = ParseNumber(size, UINT64_MAX, e.size);
      if (!e.has_size) r.why = "size " + Quoted(size) + " is not a number";
      else if (e.size == 0) r.why = "size 0";  // its CRC32 would match every empty key
    }
    return r;
  }

  Lexer lex_;
  ReadOut& out_;
  std::uint32_t games_ = 0;
};

}  // namespace

bool LooksLikeClrmamepro(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  const std::size_t word = pos;
  while (pos < text.size() && ((text[pos] >= 'a' && text[pos] <= 'z') || (text[pos] >= 'A' && text[pos] <= 'Z') ||
                               text[pos] == '_'))
    ++pos;
  if (pos == word) return false;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  return pos < text.size() && text[pos] == '(';
}

void ReadClrmamepro(const std::filesystem::path& path, std::string_view text, ReadOut& out) {
  Parser(path, text, out).File();
}

}  // namespace kestrel::db::reader
