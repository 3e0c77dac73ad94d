/*
 * Turns raw mount facts into the rows of the drive box. DriveItems filters the mounts with
 * IsListedMount, words each one through VolumeTypeWord and DriveItemText, then sorts them by root.
 * FindDriveItem goes the other way, from a row's text to its index.
 */
#include "platform/volume_rules.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kestrel {
namespace {

// The slash test keeps the match on whole path components: "/mnt/usb" is under "/mnt", "/mntdata"
// is not.
bool IsUnder(const std::string& path, std::string_view folder) {
  return path == folder ||
         (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

bool IsNetworkType(const std::string& type) {
  static constexpr std::array<std::string_view, 14> kNetwork = {
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p",
      "davfs", "fuse.davfs2", "afs", "ceph", "glusterfs", "fuse.rclone"};
  return std::find(kNetwork.begin(), kNetwork.end(), type) != kNetwork.end();
}

}  // namespace

// The file system type is tested before the device flags, so an iso9660 volume on a removable
// device is "CDROM", not "Removable".
std::string VolumeTypeWord(const MountFacts& m) {
  if (m.fs_type == "tmpfs" || m.fs_type == "ramfs") return "RAM";
  if (m.fs_type == "iso9660" || m.fs_type == "udf") return "CDROM";
  if (IsNetworkType(m.fs_type)) return "Remote";
  if (m.removable || m.floppy) return "Removable";
  return "Fixed";
}

// The order of the tests decides: "/run/media/user/STICK" must be accepted before "/run" refuses
// it, and a network mount below a system place is refused before its type is looked at. The bare
// "/media" or "/mnt" falls through to the type test.
bool IsListedMount(const MountFacts& m, const std::string& home_root) {
  if (m.root == "/" || (!home_root.empty() && m.root == home_root)) return true;
  for (std::string_view user_place : {"/media", "/mnt", "/run/media"})
    if (IsUnder(m.root, user_place) && m.root != user_place) return true;
  for (std::string_view system_place : {"/boot", "/run", "/dev", "/sys", "/proc", "/snap",
                                        "/var/lib/docker", "/var/lib/containers"})
    if (IsUnder(m.root, system_place)) return false;
  return IsNetworkType(m.fs_type);
}

// For root "/mnt/a" and type "Fixed", an empty label gives "/mnt/a [Fixed]" and the label DATA
// gives "/mnt/a [DATA]".
std::string DriveItemText(const std::string& root, const std::string& label,
                          const std::string& type_word) {
  return root + " [" + (label.empty() ? type_word : label) + "]";
}

std::vector<DriveItem> DriveItems(const std::vector<MountFacts>& mounts,
                                  const std::string& home_root) {
  std::vector<DriveItem> items;
  for (const MountFacts& m : mounts) {
    if (!IsListedMount(m, home_root)) continue;
    // A folder mounted twice shows what was mounted last, as the file system does.
    std::erase_if(items, [&m](const DriveItem& item) { return item.root == m.root; });
    const std::string word = VolumeTypeWord(m);
    items.push_back({m.root, word, DriveItemText(m.root, m.label, word), m.floppy});
  }
  // A chroot or an unusual container may not list its root: the root is always a place.
  if (std::none_of(items.begin(), items.end(), [](const DriveItem& i) { return i.root == "/"; }))
    items.push_back({"/", "Fixed", DriveItemText("/", "", "Fixed"), false});
  // Plain string order, which puts "/" first because every other absolute path is longer and
  // begins with it.
  std::stable_sort(items.begin(), items.end(),
                   [](const DriveItem& a, const DriveItem& b) { return a.root < b.root; });
  return items;
}

// The match is exact, so a text built with another label or type word gives -1.
int FindDriveItem(const std::vector<DriveItem>& items, const std::string& text) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].text == text) return static_cast<int>(i);
  return -1;
}

}  // namespace kestrel
