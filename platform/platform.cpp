/*
 * Answers the program's questions to the desktop: which volumes are mounted and how they are
 * labelled, where a window may go, and which helper programs exist. The drive functions start from
 * the kernel's mount table, let DriveItems choose and word the entries, and ask the devices
 * themselves only about the chosen ones. The launch functions search for the first installed
 * candidate and return a command line without starting it. Nothing is cached here, so each call
 * sees the mounts and programs of that moment.
 */
#include "platform/platform.h"

#include <mntent.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>
#include <QWidget>
#include <fstream>
#include <system_error>

namespace kestrel {
namespace fs = std::filesystem;

namespace {

// A file that is missing or unreadable gives an empty string, so an absent attribute simply does
// not equal "1".
std::string ReadFirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The block device says it can be taken out, or hangs off USB or an SD slot.
bool IsRemovableDevice(const std::string& device) {
  // Sources such as "tmpfs" or "server:/share" are not block devices and have no entry in sysfs to
  // ask.
  if (!device.starts_with("/dev/")) return false;
  std::error_code ec;
  // Resolves links such as those under /dev/disk or /dev/mapper, since sysfs lists devices by the
  // kernel's own names.
  const fs::path real = fs::canonical(device, ec);
  if (ec) return false;
  const fs::path sys = fs::path("/sys/class/block") / real.filename();
  // The class entry is itself a link; resolved, it is the path through the device tree, with the
  // buses the disk hangs on. The search for "/usb" below depends on that.
  fs::path disk = fs::canonical(sys, ec);
  if (ec) return false;
  // The removable attribute belongs to the whole disk. For sdb1 the resolved path ends in
  // sdb/sdb1, which has a "partition" file, so the parent sdb is asked.
  if (fs::exists(disk / "partition", ec)) disk = disk.parent_path();
  if (ReadFirstLine(disk / "removable") == "1") return true;
  const std::string where = disk.string();
  // Many external USB disks report 0 as removable because their medium is fixed, so the bus in the
  // path decides for them.
  return where.find("/usb") != std::string::npos || real.filename().string().starts_with("mmcblk");
}

}  // namespace

std::vector<MountFacts> MountedVolumes() {
  std::vector<MountFacts> mounts;
  FILE* table = setmntent("/proc/self/mounts", "r");
  if (!table) return mounts;
  mntent entry{};
  char buffer[4096];
  // The strings of entry point into buffer, which the next round overwrites; whatever is kept must
  // be copied out before then.
  while (getmntent_r(table, &entry, buffer, sizeof buffer)) {
    MountFacts m;
    m.root = entry.mnt_dir;
    m.fs_type = entry.mnt_type;
    m.device = entry.mnt_fsname;
    m.floppy = m.device.starts_with("/dev/fd");
    mounts.push_back(std::move(m));
  }
  endmntent(table);
  return mounts;
}

// DriveItems runs twice. The first pass, without labels or removable flags, only shows which roots
// get an entry; the second builds the result from the facts completed in between.
std::vector<DriveItem> DriveList() {
  std::vector<MountFacts> mounts = MountedVolumes();
  const std::string home = VolumeRootOf(QDir::homePath().toStdString());
  std::vector<DriveItem> probe = DriveItems(mounts, home);
  // Labels and the removable test touch the devices: only for the volumes shown.
  for (MountFacts& m : mounts) {
    const bool shown = std::any_of(probe.begin(), probe.end(),
                                   [&m](const DriveItem& item) { return item.root == m.root; });
    if (!shown) continue;
    m.removable = IsRemovableDevice(m.device);
    m.label = GetDriveLabel(m.root);
  }
  return DriveItems(mounts, home);
}

std::string VolumeRootOf(const fs::path& path) {
  const QStorageInfo info(QString::fromStdString(path.string()));
  // The fallback keeps the result usable as a root even for a path that Qt can place on no volume.
  if (!info.isValid()) return "/";
  return info.rootPath().toStdString();
}

// Gives the same text the drive list shows for the volume holding the path, or an empty one when
// that volume is not listed. Each call builds the whole list anew, device tests included.
std::string DriveItemTextOf(const fs::path& path) {
  const std::string root = VolumeRootOf(path);
  for (const DriveItem& item : DriveList())
    if (item.root == root) return item.text;
  return {};
}

std::string GetDriveLabel(const std::string& root) {
  const QStorageInfo info(QString::fromStdString(root));
  // QStorageInfo takes any path and answers for the volume around it. Without the comparison,
  // "/home/user" would get the label of the volume mounted at "/home".
  if (!info.isValid() || info.rootPath().toStdString() != root) return {};
  std::string label = info.name().toStdString();
  if (label.size() > 255) label.resize(255);
  if (const auto nul = label.find('\0'); nul != std::string::npos) label.resize(nul);
  return label;
}

// The result tells whether the resource could be opened, not whether it held a usable font. That
// shows in family, which is cleared first and stays empty if no font was registered.
bool LoadFontResource(const QString& name, const QString& type, QString* family) {
  if (family) family->clear();
  QFile resource(QStringLiteral(":/") + type + QLatin1Char('/') + name);
  if (!resource.open(QIODevice::ReadOnly)) return false;
  const int id = QFontDatabase::addApplicationFontFromData(resource.readAll());
  if (id >= 0 && family) {
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) *family = families.front();
  }
  return true;
}

QRect WorkArea(const QWidget* window) {
  // Without a window the primary screen counts; with no screen at all the rectangle is empty,
  // which callers must expect.
  const QScreen* screen = window ? window->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

bool StartDetached(const QString& program, const QStringList& arguments) {
  if (program.isEmpty()) return false;
  return QProcess::startDetached(program, arguments);
}

bool OpenUrl(const QString& url) { return QDesktopServices::openUrl(QUrl(url)); }

// The order of the candidates is the order of preference: the first one found wins, and an empty
// string means none is installed.
QString FindProgram(const QStringList& candidates) {
  for (const QString& name : candidates) {
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty()) return found;
  }
  return {};
}

namespace {

// How each terminal is told "run this program with these arguments".
struct TerminalKind {
  const char* name;
  const char* run_option;
};
// Also the search order when TERMINAL names nothing that can be found.
constexpr TerminalKind kTerminals[] = {
    {"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"konsole", "-e"},
    {"xfce4-terminal", "-x"},      {"mate-terminal", "-x"},  {"lxterminal", "-e"},
    {"qterminal", "-e"},           {"alacritty", "-e"},      {"kitty", "--"},
    {"xterm", "-e"}};

// Prints its arguments one per line, then becomes the user's shell. The text is fixed;
// what it prints comes in as positional parameters, so nothing is ever parsed.
constexpr const char* kBannerScript = "clear; printf '%s\\n' \"$@\"; exec \"${SHELL:-sh}\"";

std::optional<ProgramLaunch> FirstOf(const QStringList& names) {
  const QString program = FindProgram(names);
  if (program.isEmpty()) return std::nullopt;
  return ProgramLaunch{program, {}};
}

}  // namespace

std::optional<ProgramLaunch> TerminalLaunch(const QStringList& lines) {
  QString program;
  const auto option_of = [](const QString& path) {
    // Only the last part of the path is compared, so /usr/bin/gnome-terminal gets "--". A terminal
    // not in the table gets "-e".
    const QString name = path.section(QLatin1Char('/'), -1);
    for (const TerminalKind& kind : kTerminals)
      if (name == QLatin1String(kind.name)) return QString::fromLatin1(kind.run_option);
    return QStringLiteral("-e");
  };
  const QString chosen = qEnvironmentVariable("TERMINAL");
  // The whole value is taken as one program name. If it is not found, program stays empty and the
  // table is tried.
  if (!chosen.isEmpty()) program = FindProgram({chosen});
  for (const TerminalKind& kind : kTerminals) {
    if (!program.isEmpty()) break;
    program = FindProgram({QString::fromLatin1(kind.name)});
  }
  if (program.isEmpty()) return std::nullopt;
  // The second "sh" becomes $0 of the script. Without it the first line would take that place and
  // be missing from "$@". For the lines a and b, xterm gets: -e sh -c, the script, sh a b.
  QStringList arguments = {option_of(program), QStringLiteral("sh"), QStringLiteral("-c"),
                           QString::fromLatin1(kBannerScript), QStringLiteral("sh")};
  arguments += lines;
  return ProgramLaunch{program, arguments};
}

std::optional<ProgramLaunch> CalculatorLaunch() {
  return FirstOf({QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),
                  QStringLiteral("galculator"), QStringLiteral("mate-calc"),
                  QStringLiteral("qalculate-gtk"), QStringLiteral("qalculate-qt"),
                  QStringLiteral("xcalc")});
}

std::optional<ProgramLaunch> TextEditorLaunch() {
  return FirstOf({QStringLiteral("gnome-text-editor"), QStringLiteral("gedit"),
                  QStringLiteral("kwrite"), QStringLiteral("kate"), QStringLiteral("mousepad"),
                  QStringLiteral("pluma"), QStringLiteral("xed"), QStringLiteral("featherpad"),
                  QStringLiteral("leafpad"), QStringLiteral("xedit")});
}

}  // namespace kestrel
