#pragma once
// Which mounted volumes the drive box lists and how it names them. No Qt: the facts
// about a mount come from the platform layer (volumes.h) or from a test.

#include <string>
#include <vector>

namespace kestrel {

struct MountFacts {
  std::string root;     // mount point, "/" or "/media/user/STICK"
  std::string fs_type;  // "ext4", "vfat", "nfs4", "iso9660", "tmpfs", "fuse.sshfs"
  std::string device;   // "/dev/sdb1", "server:/export", ""
  std::string label;    // volume label, may be empty
  bool removable = false;  // the block device says it can be taken out (USB, SD)
  bool floppy = false;
};

struct DriveItem {
  std::string root;
  std::string type_word;  // "Removable", "Fixed", "Remote", "CDROM" or "RAM"
  std::string text;       // root + " [" + label or type word + "]"
  bool floppy = false;
};

// "Removable", "Fixed", "Remote", "CDROM" or "RAM".
std::string VolumeTypeWord(const MountFacts& mount);

// Whether the drive box offers this mount: the root, the volume of the home folder,
// what is mounted under /media, /mnt or /run/media, and network mounts; never the
// system's own mounts.
bool IsListedMount(const MountFacts& mount, const std::string& home_root);

std::string DriveItemText(const std::string& root, const std::string& label,
                          const std::string& type_word);

// The drive box rows for these mounts, in path order, each root once; "/" is always
// among them.
std::vector<DriveItem> DriveItems(const std::vector<MountFacts>& mounts,
                                  const std::string& home_root);

// Row of `items` whose text equals `text`, or -1.
int FindDriveItem(const std::vector<DriveItem>& items, const std::string& text);

}  // namespace kestrel
