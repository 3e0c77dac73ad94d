/*
 * Ties the form's controls to a MultiBuilder and paints what the builder holds. The handlers for
 * the games, the chips and the automatic sizes pass the event to builder_ and then call
 * ShowBuilder, which refills the list, combos, pictures and buttons from it. Build runs once, from
 * the constructor, and has to come before any handler, since they all reach the controls through
 * ui_. The part pictures are drawn into plain QImages, and the dots of TimerTick have nothing to
 * do with the builder.
 */
#include "tools/multirom/multi_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <array>
#include <cstdint>
#include <string_view>

#include "core/chips.h"
#include "shell/panel_controls.h"
#include "shell/widgets.h"
#include "tools/multirom/multi_layout.h"
#include "ui_multi_panel.h"

namespace kestrel {
namespace {

constexpr const char* kAddFilter = "iNES files|*.nes|Binary files|*.bin|All files|*.*";

const QColor kCapacityFill(255, 255, 255);
const QColor kCapacityOutline(192, 192, 192);  // silver
const QColor kSelectedFill(0, 255, 255);       // aqua
const QColor kGameFill(0, 0, 0);
const QColor kGameOutline(255, 0, 0);
const QColor kRepeatOutline(0, 0, 255);

// The FULL text's own pixel face, 5 rows high: narrow enough for the whole line between
// x = 100 and the picture's right edge, and drawn pixel by pixel, so nothing blurs it.
// Each row's bits are read from the left; "=" is 2 wide and joins its neighbours.
struct PixelGlyph {
  char c;
  // Columns in use, taken from the low bits of each row: a glyph 3 wide uses bits 2 to 0, with bit
  // 2 leftmost.
  int width;
  std::array<std::uint8_t, 5> rows;
};
// The space has to stay last, because GlyphOf falls back on the last entry.
constexpr std::array<PixelGlyph, 7> kFullTextGlyphs = {{
    {'>', 3, {0b100, 0b010, 0b001, 0b010, 0b100}},
    {'<', 3, {0b001, 0b010, 0b100, 0b010, 0b001}},
    {'=', 2, {0b00, 0b11, 0b00, 0b11, 0b00}},
    {'F', 3, {0b111, 0b100, 0b110, 0b100, 0b100}},
    {'U', 3, {0b101, 0b101, 0b101, 0b101, 0b111}},
    {'L', 3, {0b100, 0b100, 0b100, 0b100, 0b111}},
    {' ', 2, {0, 0, 0, 0, 0}},
}};
constexpr int kFullTextCellHeight = 7;  // a row above the glyphs and one below

// A character without a glyph comes out as the space, a gap 2 columns wide.
const PixelGlyph& GlyphOf(char c) {
  for (const PixelGlyph& glyph : kFullTextGlyphs)
    if (glyph.c == c) return glyph;
  return kFullTextGlyphs.back();
}

// The columns from glyph i of `text` to the next: its width, and one more between two
// glyphs unless "=" joins "=" or a space lies between.
int Advance(std::string_view text, std::size_t i) {
  // The end of the text is tested first, so text[i + 1] is not read past it. For "==>" the
  // advances are 2 (joined), 3 (2 and a gap) and 3 (last), 8 columns in all.
  const bool joined = i + 1 >= text.size() || text[i] == ' ' || text[i + 1] == ' ' ||
                      (text[i] == '=' && text[i + 1] == '=');
  return GlyphOf(text[i]).width + (joined ? 0 : 1);
}

// Draws `text` with its cell's top-left corner at (x, top), red on black.
void DrawFullText(QImage& image, int x, int top, std::string_view text) {
  int width = 0;
  // Measured with the same Advance that moves the pen below, so the black cell ends exactly with
  // the last glyph.
  for (std::size_t i = 0; i < text.size(); ++i) width += Advance(text, i);
  // Clipped to the image because setPixel needs a position inside it. QRect's bottom and right are
  // inclusive, hence the <= in the loops; an empty intersection runs neither.
  const QRect cell = QRect(x, top, width, kFullTextCellHeight).intersected(image.rect());
  for (int y = cell.top(); y <= cell.bottom(); ++y)
    for (int cx = cell.left(); cx <= cell.right(); ++cx) image.setPixel(cx, y, qRgb(0, 0, 0));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const PixelGlyph& glyph = GlyphOf(text[i]);
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < glyph.width; ++col) {
        // The glyph's five rows go to top + 1 up to top + 5, which leaves the cell's first and
        // last rows black.
        const QPoint at(x + col, top + 1 + row);
        // The shift brings column col's bit to the bottom. In the middle row of F, 0b110 at width
        // 3, the shifts 2, 1 and 0 give 1, 1 and 0: two red pixels, then a black one.
        if (((glyph.rows[static_cast<std::size_t>(row)] >> (glyph.width - 1 - col)) & 1) &&
            image.rect().contains(at))
          image.setPixel(at, qRgb(255, 0, 0));
      }
    x += Advance(text, i);
  }
}

// Capacity boxes and game boxes both get their place from BoxAt, so equal indexes cover the same
// spot. The outline colour fills the whole box first and the inner fill leaves a 1-pixel rim of
// it: a 10 x 8 box keeps an 8 x 6 inside.
void PaintBox(QPainter& painter, int index, const QColor& fill, const QColor& outline) {
  const BoxRect r = BoxAt(index);
  const QRect box(r.left, r.top, r.right - r.left, r.bottom - r.top);
  painter.fillRect(box, outline);
  painter.fillRect(box.adjusted(1, 1, -1, -1), fill);
}

}  // namespace

QImage PaintPartPicture(const PartPicture& picture) {
  QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  for (int i = 0; i < picture.capacity_boxes; ++i)
    PaintBox(painter, i, kCapacityFill, kCapacityOutline);
  for (const GameBox& box : picture.game_boxes)
    PaintBox(painter, box.index, box.selected ? kSelectedFill : kGameFill,
             box.red ? kGameOutline : kRepeatOutline);
  // The painter lets go of the image before DrawFullText writes its pixels directly; the text
  // comes last so that no box covers it.
  painter.end();
  if (picture.full) DrawFullText(image, kFullTextX, picture.full_text_y, kFullText);
  return image;
}

// ---- The game list ---------------------------------------------------------------------

int GameListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a row has no rows below it, so a valid parent gives 0.
  return parent.isValid() ? 0 : static_cast<int>(paths_.size());
}

QVariant GameListModel::data(const QModelIndex& index, int role) const {
  // checkIndex turns away an index outside the rows before it is used to read paths_.
  if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  return Q(paths_[static_cast<std::size_t>(index.row())].string());
}

void GameListModel::SetPaths(std::vector<std::filesystem::path> paths) {
  // A reset makes the view drop its current row and selection. An equal list skips it, so a click
  // that merely selects another game does not disturb the view.
  if (paths == paths_) return;
  beginResetModel();
  paths_ = std::move(paths);
  endResetModel();
}

// ---- The panel -------------------------------------------------------------------------

MultiRomPanel::MultiRomPanel(PanelHost& host)
    : Panel(host, {"MultiBox", QStringLiteral("Make MultiROM"), QColor(255, 255, 0), {385, 275}}),
      MultiBox(box()),
      MultiBoxCloseButton(close_button()),
      ui_(std::make_unique<Ui::MultiRomPanel>()) {
  // The command is registered after Build, so MultiButtonClick finds the controls and the model in
  // place.
  Build();
  host.OnCommand(WindowCommand::MultiRom, [this] { MultiButtonClick(); });
}

// Defined here because the header only declares Ui::MultiRomPanel, and unique_ptr needs the
// complete type to delete it.
MultiRomPanel::~MultiRomPanel() = default;

void MultiRomPanel::Build() {
  QWidget* c = content();
  c->setFont(PanelFont());
  ui_->setupUi(c);
  Ui::MultiRomPanel& f = *ui_;
  // What the form leaves to the code: the model, the chips, the look, the handlers.
  games_ = new GameListModel(f.ListBox2);
  // The view does not take ownership of its model; the model is deleted with ListBox2, its parent.
  f.ListBox2->setModel(games_);
  // Without tracking, Qt sends mouse moves only while a button is held, and the tooltip would not
  // follow the pointer.
  f.ListBox2->viewport()->setMouseTracking(true);
  // Both filters are needed: key events arrive at the list itself, mouse events at its viewport.
  f.ListBox2->installEventFilter(this);
  f.ListBox2->viewport()->installEventFilter(this);
  // Items are added in the order of the chip names, so a combo's index is the index of the chip's
  // name, and that is the number SetPrgChoice and SetChrChoice receive.
  for (std::string_view chip : kPrgChipNames) f.ComboBox2->addItem(Q(chip));
  for (std::string_view chip : kChrChipNames) f.ComboBox3->addItem(Q(chip));
  // Naming QLabel* lets labels of different classes share one list.
  for (QLabel* label : std::initializer_list<QLabel*>{f.MultiBoxListLabel, f.MultiBoxPRGLabel,
                                                      f.MultiBoxCHRLabel, f.AutoROMLabel,
                                                      f.AutoBankLabel})
    SetTextColour(label, kLabelText);
  for (QCheckBox* box : {f.CheckBox7, f.CheckBox8, f.CheckBox9}) box->setStyleSheet(kCheckBoxStyle);
  for (QPushButton* button : {f.MultiBoxAddButton, f.MultiBoxDelButton, f.MultiBoxMoveUpButton,
                              f.MultiBoxMoveDownButton, f.MultiBoxMakeButton})
    button->setStyleSheet(kButtonStyle);
  // Kept for its state only; it takes no part in the sizes.
  f.CheckBox9->hide();
  f.AutoBankLabel->hide();

  connect(f.MultiBoxAddButton, &QPushButton::clicked, this,
          Handler(&MultiRomPanel::MultiBoxAddButtonClick));
  connect(f.MultiBoxDelButton, &QPushButton::clicked, this,
          Handler(&MultiRomPanel::MultiBoxDelButtonClick));
  connect(f.MultiBoxMoveUpButton, &QPushButton::clicked, this,
          Handler(&MultiRomPanel::MultiBoxMoveUpButtonClick));
  connect(f.MultiBoxMoveDownButton, &QPushButton::clicked, this,
          Handler(&MultiRomPanel::MultiBoxMoveDownButtonClick));
  connect(f.MultiBoxMakeButton, &QPushButton::clicked, this,
          Handler(&MultiRomPanel::MultiBoxMakeButtonClick));
  // activated comes only from a user's choice, not from setCurrentIndex, so ShowBuilder does not
  // set off these two handlers.
  connect(f.ComboBox2, &QComboBox::activated, this, Handler(&MultiRomPanel::ComboBox2Change));
  connect(f.ComboBox3, &QComboBox::activated, this, Handler(&MultiRomPanel::ComboBox3Change));
  // A label click toggles its box, and the box's own handler runs as for a click on it.
  connect(f.CheckBox7, &QCheckBox::toggled, this, Handler(&MultiRomPanel::CheckBox7Click));
  connect(f.CheckBox8, &QCheckBox::toggled, this, Handler(&MultiRomPanel::CheckBox8Click));
  connect(f.CheckBox9, &QCheckBox::toggled, this, Handler(&MultiRomPanel::CheckBox9Click));
  f.MultiBoxCHRLabel->on_click = [this] { ui_->CheckBox7->toggle(); };
  f.AutoROMLabel->on_click = [this] { ui_->CheckBox8->toggle(); };
  f.AutoBankLabel->on_click = [this] { ui_->CheckBox9->toggle(); };

  // setupUi ran before the connects, so no handler has told the builder how the boxes start. Their
  // states are copied here, ahead of Open.
  builder_.chr_part = f.CheckBox7->isChecked();
  builder_.auto_rom_size = f.CheckBox8->isChecked();
  builder_.auto_bank_size = f.CheckBox9->isChecked();
  builder_.Open();
  ShowBuilder();
}

void MultiRomPanel::ShowBuilder() {
  Ui::MultiRomPanel& f = *ui_;
  std::vector<std::filesystem::path> paths;
  // Taken in the builder's order, so builder_.selected() is also the list's row. The rows must be
  // in the model before that index is looked up.
  for (const MultiGame& game : builder_.games()) paths.push_back(game.path);
  games_->SetPaths(std::move(paths));
  // As a click selects it: the current row and the only one selected.
  f.ListBox2->selectionModel()->setCurrentIndex(games_->index(builder_.selected()),
                                                QItemSelectionModel::ClearAndSelect);
  {
    const QSignalBlocker prg(f.ComboBox2), chr(f.ComboBox3);
    f.ComboBox2->setCurrentIndex(builder_.prg_choice());
    f.ComboBox3->setCurrentIndex(builder_.chr_choice());
  }
  f.ComboBox3->setEnabled(builder_.chr_choice_enabled());
  f.Image5->setPixmap(QPixmap::fromImage(PaintPartPicture(builder_.prg_picture())));
  f.Image6->setPixmap(QPixmap::fromImage(PaintPartPicture(builder_.chr_picture())));
  f.MultiBoxAddButton->setEnabled(builder_.add_enabled());
  f.MultiBoxDelButton->setEnabled(builder_.remove_enabled());
  f.MultiBoxMakeButton->setEnabled(builder_.make_enabled());
  f.MultiBoxMoveUpButton->setEnabled(builder_.move_up_enabled());
  f.MultiBoxMoveDownButton->setEnabled(builder_.move_down_enabled());
}

void MultiRomPanel::MultiButtonClick() {
  Open();
  ui_->ListBox2->setFocus();
  builder_.Open();
  ShowBuilder();
}

void MultiRomPanel::MultiBoxAddButtonClick() {
  QFileDialog dialog(box()->window(), QString(), Q(host().CurrentFolder().string()));
  SetUpOpenDialog(dialog, kAddFilter, 0, true);
  const QString chosen = host().RunFileDialog(dialog);
  // Whatever the add did, the list and the buttons show it afterwards.
  struct Finish {
    MultiRomPanel& p;
    // Runs on every way out from here on, be it a cancelled dialog, a finished add or an
    // exception. After a refused add, ShowMessage is called before the list is refilled.
    ~Finish() {
      p.ShowBuilder();
      p.ui_->ListBox2->setFocus();
    }
  } finish{*this};
  if (chosen.isEmpty()) return;

  // The dialog's own answer holds every chosen file in its order; an answer that is
  // not among them stands alone.
  QStringList files = dialog.selectedFiles();
  if (!files.contains(chosen)) files = QStringList{chosen};
  std::vector<std::filesystem::path> paths;
  // Normalising works on the text alone, without following links: "/roms/a/../b.nes" becomes
  // "/roms/b.nes".
  for (const QString& file : files)
    paths.push_back(std::filesystem::absolute(file.toStdString()).lexically_normal());
  const AddResult added = builder_.Add(paths);
  if (!added.reason.empty()) host().ShowMessage(Q(added.Message()));
}

void MultiRomPanel::MultiBoxDelButtonClick() {
  builder_.Remove();
  ShowBuilder();
}

void MultiRomPanel::MultiBoxMoveUpButtonClick() {
  builder_.MoveUp();
  ShowBuilder();
}

void MultiRomPanel::MultiBoxMoveDownButtonClick() {
  builder_.MoveDown();
  ShowBuilder();
}

void MultiRomPanel::ListBox2Click() {
  // With no current row the index is invalid and Select is given -1.
  builder_.Select(ui_->ListBox2->currentIndex().row());
  ShowBuilder();
}

void MultiRomPanel::ListBox2MouseMove(QPoint pos) {
  const QModelIndex game = ui_->ListBox2->indexAt(pos);
  ui_->ListBox2->setToolTip(game.isValid() ? game.data().toString() : QString());
}

void MultiRomPanel::ComboBox2Change() {
  // ShowBuilder reads the choice back, so the combo ends up showing what the builder kept.
  builder_.SetPrgChoice(ui_->ComboBox2->currentIndex());
  ShowBuilder();
}

void MultiRomPanel::ComboBox3Change() {
  builder_.SetChrChoice(ui_->ComboBox3->currentIndex());
  ShowBuilder();
}

void MultiRomPanel::CheckBox7Click() {
  // Sets the field directly and refreshes only ComboBox3's enabled state; the list, pictures and
  // buttons stay as they are.
  builder_.chr_part = ui_->CheckBox7->isChecked();
  ui_->ComboBox3->setEnabled(builder_.chr_choice_enabled());
}

void MultiRomPanel::CheckBox8Click() {
  builder_.SetAutoRomSize(ui_->CheckBox8->isChecked());
  ShowBuilder();
}

void MultiRomPanel::CheckBox9Click() {
  builder_.SetAutoBankSize(ui_->CheckBox9->isChecked());
  ShowBuilder();
}

void MultiRomPanel::MultiBoxMakeButtonClick() {
  // Tested again because this public method can be called without the button, whose enabled state
  // dates from the last ShowBuilder.
  if (!builder_.make_enabled()) return;
  builder_.Build(host().CurrentFolder());
  host().RunListing(false);
}

// Acts on releases because the press has already moved the list's current row, which ListBox2Click
// reads. Releases from auto-repeat are passed over, so holding Down across five rows selects once,
// at the end. The event still goes on to Panel's filter.
bool MultiRomPanel::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == ui_->ListBox2->viewport() && type == QEvent::MouseMove) {
    const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
    host().Guarded([&] { ListBox2MouseMove(pos); });
  } else if ((watched == ui_->ListBox2->viewport() && type == QEvent::MouseButtonRelease &&
              static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) ||
             (watched == ui_->ListBox2 && type == QEvent::KeyRelease &&
              !static_cast<QKeyEvent*>(event)->isAutoRepeat())) {
    host().Guarded([&] { ListBox2Click(); });
  }
  return Panel::eventFilter(watched, event);
}

void MultiRomPanel::TimerTick() {
  // While hidden, no dots are made and the host's random generator is not advanced.
  if (!MultiBox->isVisible()) return;
  QImage dots(layout::kMultiImageWidth, layout::kMultiImageHeight, QImage::Format_RGB32);
  dots.fill(QColor(30, 30, 30));
  // A reference, since a copy would start from the same state and leave the host's generator
  // unmoved.
  std::mt19937& random = host().Random();
  const auto uniform = [&random](int n) {
    // The bounds are inclusive, so n must be at least 1: uniform(6) gives 0 to 5.
    return std::uniform_int_distribution<int>(0, n - 1)(random);
  };
  // MultiDots leaves out dots beyond the picture, so at needs no check here. RGB32 wants the top
  // byte set: 0x00FF00 is stored as 0xFF00FF00.
  for (const layout::Dot& dot : layout::MultiDots(uniform))
    dots.setPixel(dot.at.x, dot.at.y, 0xFF000000u | dot.rgb);
  ui_->MultiImage->setPixmap(QPixmap::fromImage(dots));
}

}  // namespace kestrel
