// What the window does to a panel and what a panel gets from the window: a probe panel
// records the window's calls.

#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>

#include "browser/list_view_widgets.h"
#include "core/io_error.h"
#include "shell/widgets.h"
#include "tests/support/gui_test_support.h"

namespace kestrel::test {
namespace {

// Counts or stores what the window tells it and otherwise does as little as possible, so a test
// can tell the window's part from the panel's.
class ProbePanel : public Panel {
 public:
  explicit ProbePanel(PanelHost& host)
      : Panel(host, {"ProbeBox", QStringLiteral("Probe"), QColor(0, 255, 0), {200, 100}}) {
    // Parented to the panel's content, so Qt deletes it; the edit member is only a pointer for the
    // tests.
    edit = new QLineEdit(content());
  }
  void OpenIt() { Open(); }
  // A handler that fails, run as a signal would run it.
  void Fail() { throw IoError("probe.nes", "broken"); }
  // Returns the callable that a signal would be connected to, not the result of running it; the
  // caller still has to invoke it.
  std::function<void()> FailingHandler() { return Handler(&ProbePanel::Fail); }

  void MainControlsDisabled() override {
    ++disabled;
    // Without these two overrides the edit would not follow the protocol: each panel switches its
    // own controls.
    edit->setEnabled(false);
  }
  void MainControlsEnabled() override {
    ++enabled;
    edit->setEnabled(true);
  }
  void WindowResized(const layout::ListArea& list) override {
    last_list = list;
    // The base still has to get the call, or the panel would lose the standard handling of a
    // resize.
    Panel::WindowResized(list);
  }
  void TimerTick() override { ++ticks; }
  bool MouseWheel(QWheelEvent& event) override {
    // Keeps the sign, so the sum shows which turns arrived: one turn of -120 alone leaves -120.
    wheel += event.angleDelta().y();
    return true;
  }
  bool EscapePressed() override {
    ++escapes;
    // False leaves the closing to the window; the Esc test below relies on it.
    return false;
  }
  void Closing(QObject* sender) override {
    senders.push_back(sender);
    ++stopped_work;  // a real panel cancels its running work here
  }

  QLineEdit* edit;
  int disabled = 0, enabled = 0, ticks = 0, wheel = 0, escapes = 0, stopped_work = 0;
  layout::ListArea last_list;
  // Only compared with the window's buttons, never used as an owner.
  std::vector<QObject*> senders;
};

class PanelHostTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // The form takes ownership and hands back a reference to the base class. The cast is valid
    // because the object was made as a ProbePanel on this very line, and the pointer is good only
    // while the form lives.
    probe = static_cast<ProbePanel*>(&form->AddPanel(std::make_unique<ProbePanel>(*form)));
  }
  void Wheel(int delta) {
    QWidget* target = win().ListBox1->viewport();
    const QPointF at(10, 10);
    // 120 is one notch of an ordinary wheel. The event needs both the local and the screen
    // position, so the second is mapped from the first.
    QWheelEvent event(at, target->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so an event on the stack is enough and the result can
    // be checked at once.
    QApplication::sendEvent(target, &event);
  }
  ProbePanel* probe = nullptr;
};

TEST_F(PanelHostTest, TheProtocolReachesThePanelsOwnControls) {
  EXPECT_EQ(probe->box()->objectName(), QStringLiteral("ProbeBox"));
  EXPECT_EQ(probe->close_button()->objectName(), QStringLiteral("ProbeBoxCloseButton"));
  EXPECT_FALSE(probe->box()->isVisible());
  const auto boxes = form->Panels();  // the listing hides these
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), probe->box()), boxes.end());

  probe->OpenIt();
  EXPECT_TRUE(probe->box()->isVisible());
  EXPECT_FALSE(win().ListPanel->isEnabled());
  EXPECT_EQ(probe->disabled, 1);
  EXPECT_FALSE(probe->edit->isEnabled());
  // Called by hand so that the test does not have to wait for the timer.
  form->Timer1Timer();
  EXPECT_EQ(probe->ticks, 1);

  QTest::mouseClick(probe->close_button(), Qt::LeftButton);
  EXPECT_FALSE(probe->box()->isVisible());
  ASSERT_EQ(probe->senders.size(), 1u);
  EXPECT_EQ(probe->senders[0], probe->close_button());
  EXPECT_EQ(probe->stopped_work, 1);
  // At least once, since the test does not fix how often the window repeats the call; disabling,
  // above, is expected exactly once.
  EXPECT_GE(probe->enabled, 1);
  EXPECT_TRUE(probe->edit->isEnabled());
  EXPECT_TRUE(win().ListPanel->isEnabled());
}

TEST_F(PanelHostTest, EscClosesAPanelThatDoesNotCloseItselfAsAboutDoes) {
  probe->OpenIt();
  Escape();
  EXPECT_EQ(probe->escapes, 1);
  EXPECT_FALSE(probe->box()->isVisible());
  ASSERT_FALSE(probe->senders.empty());
  // The probe returned false from EscapePressed, so the window closed it by way of the About
  // panel's button, which therefore appears as the sender.
  EXPECT_EQ(probe->senders.back(), win().AboutBoxCloseButton);
  // Every close is heard by every panel, whoever sent it.
  form->DiskBoxChange();
  EXPECT_EQ(probe->senders.back(), win().DiskBox);
}

TEST_F(PanelHostTest, OnlyAShownPanelIsOfferedTheWheel) {
  Wheel(120);
  EXPECT_EQ(probe->wheel, 0);
  probe->OpenIt();
  Wheel(-120);
  // Exactly -120: the first turn of +120 was not kept for later either, or the sum would be 0.
  EXPECT_EQ(probe->wheel, -120);
}

TEST_F(PanelHostTest, AResizeCentresThePanelOverTheList) {
  form->resize(800, 600);
  const layout::ListArea list = form->ListArea();
  // The area handed to the panel during the resize has to equal what the form reports afterwards,
  // or panels would be centred over an outdated list.
  EXPECT_EQ(probe->last_list.height, list.height);
  EXPECT_EQ(probe->last_list.width, list.width);
  const layout::Point centre = layout::CenterOverList(list, 200, 100);
  EXPECT_EQ(probe->box()->pos(), QPoint(centre.x, centre.y));
}

TEST_F(PanelHostTest, DialogHooksAnswerByTheDialogsKindAndTheGuardReports) {
  // The hooks answer in place of real dialogs, which would block the test while waiting for a
  // user. Each returns its own word, so the result shows which one was chosen.
  form->dialogs.open_file = [](QFileDialog&) { return QStringLiteral("open"); };
  form->dialogs.save_file = [](QFileDialog&) { return QStringLiteral("save"); };
  form->dialogs.folder = [](QFileDialog&) { return QStringLiteral("folder"); };
  QString said;
  form->dialogs.message = [&](const QString& text) { said = text; };
  // Says yes to one text only, so both the question and the answer have to pass through unchanged.
  form->dialogs.question = [](const QString& text) { return text == QStringLiteral("Go?"); };
  // Calls go through the interface that a panel holds, not through the form's own type.
  PanelHost& host = *form;

  // Left as made, the dialog opens files: it needs neither the save mode nor the directory mode
  // set on the two below.
  QFileDialog open(form.get());
  EXPECT_EQ(host.RunFileDialog(open), QStringLiteral("open"));
  QFileDialog save(form.get());
  save.setAcceptMode(QFileDialog::AcceptSave);
  EXPECT_EQ(host.RunFileDialog(save), QStringLiteral("save"));
  QFileDialog folder(form.get());
  folder.setFileMode(QFileDialog::Directory);
  EXPECT_EQ(host.RunFileDialog(folder), QStringLiteral("folder"));
  host.ShowMessage(QStringLiteral("Done"));
  EXPECT_EQ(said, QStringLiteral("Done"));
  EXPECT_TRUE(host.AskQuestion(QStringLiteral("Go?")));
  EXPECT_FALSE(host.AskQuestion(QStringLiteral("Stop?")));

  // The first pair of brackets builds the handler, the second runs it. The IoError has to be
  // caught inside and reported; if it got out, it would end the test here.
  probe->FailingHandler()();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("broken")));
  // The error was expected, so it is taken off the list once checked.
  errors.clear();
}

}  // namespace
}  // namespace kestrel::test
