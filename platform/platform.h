#pragma once
// The thin layer over the operating system that the window uses: volumes, the work
// area, the embedded font, starting programs and opening addresses.

#include <QRect>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/volume_rules.h"

class QWidget;

namespace kestrel {

// Every mounted file system, as the kernel lists it.
std::vector<MountFacts> MountedVolumes();

// The rows of the drive box.
std::vector<DriveItem> DriveList();

// The mount point of the volume that holds `path` ("/" when nothing else does).
std::string VolumeRootOf(const std::filesystem::path& path);

// The drive box row of the volume holding `path`, built as DriveList() builds rows.
std::string DriveItemTextOf(const std::filesystem::path& path);

// The label of the volume mounted at `root`; empty when it has none or is not there.
std::string GetDriveLabel(const std::string& root);

// Registers the program's resource `type`/`name` as a font for this process only.
// True when the resource exists, whether or not the registration worked; the family
// registered goes to `family` (empty when it did not).
bool LoadFontResource(const QString& name, const QString& type, QString* family = nullptr);

// The key in the backslash position of a US keyboard, by its hardware code, whatever
// the layout makes of it: X11 and Wayland number it 51 (its evdev code 43, plus 8).
inline bool IsUsBackslashPosition(unsigned native_scan_code) { return native_scan_code == 51; }

// The screen's area less its panels, for the screen that shows `window`.
QRect WorkArea(const QWidget* window);

// Starts `program` with `arguments` and does not wait for it; no shell is involved.
bool StartDetached(const QString& program, const QStringList& arguments);

// Opens a web address in the user's browser.
bool OpenUrl(const QString& url);

// The first of `candidates` found on PATH, or empty.
QString FindProgram(const QStringList& candidates);

// A program found and the arguments to start it with.
struct ProgramLaunch {
  QString program;
  QStringList arguments;
};

// A terminal emulator that shows `lines` and then the user's shell: $TERMINAL when set,
// else x-terminal-emulator, else the first common one on PATH. The lines reach the
// terminal as arguments of their own, never as part of a command text.
std::optional<ProgramLaunch> TerminalLaunch(const QStringList& lines);
// The first desktop calculator on PATH.
std::optional<ProgramLaunch> CalculatorLaunch();
// The first plain text editor with a window on PATH.
std::optional<ProgramLaunch> TextEditorLaunch();

}  // namespace kestrel
