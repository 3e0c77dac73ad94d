/*
 * Lets a path such as games.zip/dir/a.nes stand for a file inside an archive, and unpacks the
 * files that lie beside such a member. FileOrMember asks SplitMemberPath whether a path names a
 * member; if so, ReadMember loads its bytes and a BytesCopy gives them a path, otherwise the given
 * path is used. ReadMember and UnpackBeside each open the archive anew and walk its headers from
 * the start. libarchive reads as a stream, so ReadMemberData must take an entry's data before the
 * next header is requested.
 */
#include "tools/database/archive_member.h"

#include <archive.h>
#include <archive_entry.h>


#include "core/file_io.h"
#include "core/io_error.h"
#include "core/text.h"
#include "platform/os.h"

namespace kestrel::db {
namespace fs = std::filesystem;
namespace {

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

bool IsArchiveName(std::string_view name) {
  return EndsWithIgnoringCase(name, ".zip") || EndsWithIgnoringCase(name, ".7z");
}

}  // namespace

// Compares whole components, split at both kinds of slash: "a/../b" leads out, "a..b/c" does not.
// An empty name counts as leading out too.
bool LeavesArchive(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// The text belongs to the handle, so it is copied: the exceptions that carry it outlive the
// archive.
std::string ArchiveError(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

bool ReadMemberData(archive* a, archive_entry* entry, std::vector<std::uint8_t>& data,
                    std::string& why, bool& fatal) {
  if (archive_entry_is_encrypted(entry)) {
    why = "the member is encrypted";
    return false;
  }
  // Checked before the reserve below, so a false size in the header cannot ask for a huge
  // allocation. A negative size becomes a huge unsigned one and is refused as well.
  if (archive_entry_size_is_set(entry) &&
      static_cast<std::uint64_t>(archive_entry_size(entry)) > kMaxMemberBytes) {
    why = "larger than 32 MB (the member says it has " + std::to_string(archive_entry_size(entry)) +
          " bytes)";
    return false;
  }
  data.clear();
  if (archive_entry_size_is_set(entry))
    data.reserve(static_cast<std::size_t>(archive_entry_size(entry)));
  constexpr std::size_t kChunk = 1 << 16;
  for (;;) {
    const std::size_t old = data.size();
    data.resize(old + kChunk);
    // The buffer grows by a full chunk and is then cut to what arrived. A member of 70000 bytes
    // takes rounds of 65536, 4464 and 0, and the 0 ends the loop.
    const la_ssize_t got = archive_read_data(a, data.data() + old, kChunk);
    if (got < 0) {
      data.clear();
      why = ArchiveError(a);
      // After ARCHIVE_FATAL the handle can read nothing more; after a lesser error the next header
      // may still be tried. The flag is written only here, so the caller sets it to false first.
      fatal = got == ARCHIVE_FATAL;
      return false;
    }
    data.resize(old + static_cast<std::size_t>(got));
    // Catches members whose header gives no size or one too small. At most one chunk beyond the
    // limit is ever held.
    if (data.size() > kMaxMemberBytes) {
      data.clear();
      why = "larger than 32 MB";
      return false;
    }
    if (got == 0) return true;
  }
}

std::optional<MemberPath> SplitMemberPath(const fs::path& path) {
  const std::string text = path.string();
  std::error_code ec;
  // Only a path that names nothing can be a member's.
  if (text.empty() || fs::exists(path, ec)) return std::nullopt;
  // Tries each slash from the left, and the first head that is an archive file wins.
  // "/roms/a.zip/sub/b.nes" gives "/roms/a.zip" and "sub/b.nes"; a folder that happens to be
  // called x.zip is passed over.
  for (std::size_t slash = text.find('/'); slash != std::string::npos; slash = text.find('/', slash + 1)) {
    const std::string head = text.substr(0, slash);
    if (!IsArchiveName(head) || slash + 1 >= text.size()) continue;
    if (!RegularFileSize(head)) continue;
    return MemberPath{head, text.substr(slash + 1)};
  }
  return std::nullopt;
}

std::vector<std::uint8_t> ReadMember(const MemberPath& m) {
  const std::string shown = m.archive.string() + "/" + m.member;
  if (LeavesArchive(m.member)) throw IoError(shown, "the member's name leads out of the archive");
  RequireRegularFile(m.archive);
  const Utf8NamesOnThisThread names;  // member names as UTF-8, whatever the locale
  const std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  archive_read_support_format_zip(a.get());
  archive_read_support_format_7zip(a.get());
  if (archive_read_open_filename(a.get(), m.archive.c_str(), 1 << 16) != ARCHIVE_OK)
    throw IoError(m.archive, "not a readable archive: " + ArchiveError(a.get()));
  for (bool first = true;; first = false) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // ARCHIVE_RETRY is treated as the end too, so a header that keeps failing cannot loop forever.
    // An error on the very first header is blamed on the archive, a later one on the member.
    if (status == ARCHIVE_FATAL || status == ARCHIVE_RETRY)
      throw IoError(first ? m.archive : fs::path(shown),
                    (first ? "not a readable archive: " : "the archive cannot be read to the member: ") +
                        ArchiveError(a.get()));
    const char* raw = archive_entry_pathname_utf8(entry);
    if (!raw) raw = archive_entry_pathname(entry);
    // The name must match exactly, case included, and the first regular file that has it is taken.
    if (!raw || m.member != raw || archive_entry_filetype(entry) != AE_IFREG) continue;
    // Tested only after the name matched, so a damaged entry elsewhere does not stop the search.
    if (status == ARCHIVE_FAILED) throw IoError(shown, ArchiveError(a.get()));
    std::vector<std::uint8_t> data;
    std::string why;
    bool fatal = false;
    if (!ReadMemberData(a.get(), entry, data, why, fatal)) throw IoError(shown, why);
    return data;
  }
  throw IoError(shown, "no such member in the archive");
}

void UnpackBeside(const MemberPath& m, const std::string& prefix, const fs::path& into) {
  const std::string shown = m.archive.string() + "/" + m.member;
  RequireRegularFile(m.archive);
  const Utf8NamesOnThisThread names;
  const std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  archive_read_support_format_zip(a.get());
  archive_read_support_format_7zip(a.get());
  if (archive_read_open_filename(a.get(), m.archive.c_str(), 1 << 16) != ARCHIVE_OK)
    throw IoError(m.archive, "not a readable archive: " + ArchiveError(a.get()));
  const auto folder_of = [](const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
  };
  const std::string folder = folder_of(m.member);
  const std::string upper_prefix = UpperAscii(prefix);
  for (bool first = true;; first = false) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a.get(), &entry);
    if (status == ARCHIVE_EOF) return;
    if (status == ARCHIVE_FATAL || status == ARCHIVE_RETRY)
      throw IoError(first ? m.archive : fs::path(shown),
                    (first ? "not a readable archive: " : "the archive cannot be read to the end: ") +
                        ArchiveError(a.get()));
    const char* raw = archive_entry_pathname_utf8(entry);
    if (!raw) raw = archive_entry_pathname(entry);
    if (!raw || archive_entry_filetype(entry) != AE_IFREG) continue;
    const std::string name = raw;
    const std::string file = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    // For the member "set/game.nes" and the prefix "game", "set/GAME.sav" is unpacked, but
    // "game.sav" and "set/sub/game.sav" are not. The member itself is included if its own name has
    // the prefix.
    if (LeavesArchive(name) || folder_of(name) != folder || file.empty() ||
        !UpperAscii(file).starts_with(upper_prefix))
      continue;
    const std::string member_shown = m.archive.string() + "/" + name;
    if (status == ARCHIVE_FAILED) throw IoError(member_shown, ArchiveError(a.get()));
    std::vector<std::uint8_t> data;
    std::string why;
    bool fatal = false;
    if (!ReadMemberData(a.get(), entry, data, why, fatal)) throw IoError(member_shown, why);
    // Only the last component is joined to the target folder. Files committed before a later entry
    // fails stay there.
    AtomicFile out(into / file);
    out.Write(data);
    out.Commit();
  }
}

FileOrMember::FileOrMember(const fs::path& given) : given_(given) {
  const std::optional<MemberPath> member = SplitMemberPath(given);
  if (!member) return;
  const std::vector<std::uint8_t> bytes = ReadMember(*member);
  copy_ = std::make_unique<BytesCopy>(bytes);
}

FileOrMember::~FileOrMember() = default;

// The reference points into this object, so it must not be used after the FileOrMember is gone.
const fs::path& FileOrMember::path() const noexcept { return copy_ ? copy_->path() : given_; }

}  // namespace kestrel::db
