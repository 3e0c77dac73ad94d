#pragma once
// A PanelHost without the window, for testing one tool panel alone: the panels' boxes
// sit in a real parent widget, shown offscreen; the listing is read from the test's
// folder as the window reads it; dialogs are answered by `dialogs` (a dialog without an
// answer fails the test); errors are collected; what the panels asked of the host is
// counted.
//
//   FakePanelHost host;
//   auto& map = host.Make<BankMapPanel>();
//   host.Open(dir.path());
//   host.Select("Game");
//   host.Run(WindowCommand::BinaryMap);

#include <QStringList>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "shell/panel.h"

namespace kestrel::test {

class FakePanelHost final : public PanelHost {
 public:
  FakePanelHost();
  ~FakePanelHost();
  FakePanelHost(const FakePanelHost&) = delete;
  FakePanelHost& operator=(const FakePanelHost&) = delete;

  // A panel of class P on this host; it registers its commands here.
  template <class P>
  P& Make() {
    auto panel = std::make_unique<P>(*this);
    P& made = *panel;
    panels_.push_back(std::move(panel));
    return made;
  }

  // Lists `folder` as the current folder, nothing selected before.
  void Open(const std::filesystem::path& folder);
  // Selects the row of `name` (the listing's name, without extension) and refreshes the
  // details, as a click on it does.
  void Select(const std::string& name);
  // Runs the panel command a window control would, under the guard.
  void Run(WindowCommand command);
  // Esc while a panel is shown, as the window takes it: a shown panel that closes itself
  // on it, else the panels close.
  void Escape();
  // The window resized so that the list lies at `list`: every panel hears it.
  void ResizeList(const layout::ListArea& list);

  // The boxes' parent, standing in for the window.
  QWidget* window() const { return window_.get(); }
  Listing listing;
  DialogHooks dialogs;
  QStringList errors;    // ShowError, and what Guarded caught
  std::vector<TaskState> work_progress;  // what ShowWorkProgress was given
  QStringList messages;  // ShowMessage without a hook
  // What the panels asked for.
  int listing_runs = 0;     // RunListing, also through ReturnToList and ClosePanels
  int returns_to_list = 0;  // ReturnToList
  int closes = 0;           // ClosePanels

  // ---- PanelHost ------------------------------------------------------------------
  const Listing& CurrentListing() const override { return listing; }
  const tf_list* SelectedEntry() const override;
  int SelectedRow() const override { return selected_row_; }
  void SelectRow(int row) override { selected_row_ = row; }
  // Hides the boxes, tells the panels the main controls are back and runs the listing
  // on the selected row, as the window does.
  void RunListing(bool keep) override;
  void ReturnToList() override;
  const std::filesystem::path& CurrentFolder() const override { return listing.folder; }
  // The listed folder only: the process's working folder stays.
  void SetCurrentFolder(const std::filesystem::path& folder) override;
  void ShowCurrentFolder() override {}
  layout::ListArea ListArea() const override { return list_; }
  // The window's box and close button, without the drag and collapse.
  PanelParts MakePanelBox(const PanelLook& look) override;
  void OpenPanel(PanelBox* box) override;
  void DisableMainControls() override;
  void ShowWorkProgress(const TaskState& state) override { work_progress.push_back(state); }
  void ClosePanels(QObject* sender) override;
  void OnCommand(WindowCommand command, std::function<void()> run) override;
  QString RunFileDialog(QFileDialog& dialog) override;
  void ShowMessage(const QString& text) override;
  bool AskQuestion(const QString& text) override;
  void ShowError(const QString& message) override { errors << message; }
  void Guarded(const std::function<void()>& handler) override;
  std::mt19937& Random() override { return random_; }

 private:
  std::unique_ptr<QWidget> window_;
  std::vector<std::unique_ptr<Panel>> panels_;
  std::vector<PanelBox*> boxes_;
  std::array<std::function<void()>, kWindowCommandCount> commands_;
  int selected_row_ = -1;
  layout::ListArea list_{46, 600, 380};
  std::mt19937 random_{19};
};

}  // namespace kestrel::test
