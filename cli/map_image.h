#pragma once
// `map --image`: the picture is drawn by kestrel-map-image, a small program of its own
// that links Qt Gui, so kestrel-cli itself loads no Qt and starts fast.

#include <filesystem>
#include <string>

namespace kestrel::cli {

inline constexpr const char* kMapImageProgram = "kestrel-map-image";

// Where kestrel-map-image is: in the installed place relative to this kestrel-cli
// (bin/../libexec/kestrel), else beside it (the build folder). Empty when neither has it.
std::filesystem::path FindMapImageProgram();

// Saves the map picture of `rom` as `out`, as the window's Save Map does. Throws the
// IoError the drawing program met, or one naming the program when it is missing or
// fails on its own.
void SaveMapImage(const std::filesystem::path& rom, const std::filesystem::path& out);

// What kestrel-map-image writes on its stdout about a failure, so that kestrel-cli reports
// it as its own: path, reason and detail, each ended by a NUL byte.
struct MapImageFailure {
  std::string path;
  std::string reason;
  std::string detail;
};
inline std::string EncodeFailure(const MapImageFailure& f) {
  return f.path + '\0' + f.reason + '\0' + f.detail + '\0';
}
// False unless `bytes` is exactly three such fields.
inline bool DecodeFailure(const std::string& bytes, MapImageFailure& f) {
  std::string* fields[] = {&f.path, &f.reason, &f.detail};
  std::size_t at = 0;
  for (std::string* field : fields) {
    const std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) return false;
    field->assign(bytes, at, end - at);
    at = end + 1;
  }
  return at == bytes.size();
}

}  // namespace kestrel::cli
