// Which volumes the drive box offers, and the word each is shown with.

#include "platform/volume_rules.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

// The braces fill MountFacts by position, so a reordered or inserted field there must be matched
// here. The defaults describe an unlabelled disk partition that is not removable, and a case
// spells out only what differs.
MountFacts Mount(std::string root, std::string type, std::string device = "/dev/sda1",
                 std::string label = "", bool removable = false) {
  return {std::move(root), std::move(type), std::move(device), std::move(label), removable, false};
}

TEST(VolumeTypeWord, FromTheFileSystemAndTheDevice) {
  EXPECT_EQ(VolumeTypeWord(Mount("/", "ext4")), "Fixed");
  EXPECT_EQ(VolumeTypeWord(Mount("/media/u/STICK", "vfat", "/dev/sdb1", "", true)), "Removable");
  EXPECT_EQ(VolumeTypeWord(Mount("/mnt/nas", "nfs4", "nas:/export")), "Remote");
  EXPECT_EQ(VolumeTypeWord(Mount("/mnt/box", "fuse.sshfs", "u@box:")), "Remote");
  EXPECT_EQ(VolumeTypeWord(Mount("/media/cd", "iso9660", "/dev/sr0")), "CDROM");
  EXPECT_EQ(VolumeTypeWord(Mount("/mnt/ram", "tmpfs", "tmpfs")), "RAM");
  // The removable argument stays false, so "Removable" cannot come from that flag here.
  MountFacts floppy = Mount("/media/floppy", "vfat", "/dev/fd0");
  floppy.floppy = true;
  EXPECT_EQ(VolumeTypeWord(floppy), "Removable");
}

TEST(DriveItems, UserVolumesInPathOrderWithLabelOrTypeWord) {
  // Listed out of path order on purpose (/media before /home, /srv before /run/media), so the
  // expected texts also prove the sorting. The overlay at / is kept while the one under
  // /var/lib/docker is dropped: the type alone does not decide.
  const std::vector<MountFacts> mounts = {
      Mount("/", "overlay", "overlay"),
      Mount("/proc", "proc", "proc"),
      Mount("/sys", "sysfs", "sysfs"),
      Mount("/run/user/1000", "tmpfs", "tmpfs"),
      Mount("/boot/efi", "vfat", "/dev/sda1"),
      Mount("/media/u/STICK", "vfat", "/dev/sdb1", "STICK", true),
      Mount("/home", "ext4", "/dev/sda3"),
      Mount("/mnt/nas", "nfs4", "nas:/roms"),
      Mount("/srv/share", "cifs", "//nas/share"),
      Mount("/run/media/u/DISC", "iso9660", "/dev/sr0"),
      Mount("/var/lib/docker/overlay2/x/merged", "overlay", "overlay"),
      Mount("/media", "tmpfs", "tmpfs"),  // the folder itself is not a volume of the user
  };
  std::vector<std::string> texts;
  for (const DriveItem& item : DriveItems(mounts, "/home")) texts.push_back(item.text);
  // Six of the twelve mounts remain. STICK shows its label, while the unlabelled DISC falls back
  // to its type word.
  EXPECT_EQ(texts, (std::vector<std::string>{"/ [Fixed]", "/home [Fixed]", "/media/u/STICK [STICK]",
                                             "/mnt/nas [Remote]", "/run/media/u/DISC [CDROM]",
                                             "/srv/share [Remote]"}));
  const auto items = DriveItems(mounts, "/home");
  // Index 2 relies on the sorted order: /, /home, then the stick.
  EXPECT_EQ(items[2].type_word, "Removable");  // shown under its label, kind kept
  EXPECT_EQ(FindDriveItem(items, "/home [Fixed]"), 1);
  // The whole text must match: / is listed, but as "/ [Fixed]".
  EXPECT_EQ(FindDriveItem(items, "/ [System]"), -1);
}

TEST(DriveItems, AFolderMountedTwiceShowsOnce) {
  // Both entries share one root, and the later one wins.
  const std::vector<MountFacts> mounts = {Mount("/mnt/x", "ext4", "/dev/sdc1", "OLD"),
                                          Mount("/mnt/x", "vfat", "/dev/sdd1", "NEW", true)};
  const auto items = DriveItems(mounts, "");
  // The root, absent from the table, is added and sorts first, leaving /mnt/x at index 1.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].text, "/mnt/x [NEW]");
}

TEST(DriveItems, TheRootIsListedEvenWhenTheMountTableLacksIt) {
  // The only mount given is filtered out, so the single item left is the added root.
  const auto items = DriveItems({Mount("/proc", "proc", "proc")}, "");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "/ [Fixed]");
}

}  // namespace
}  // namespace kestrel
