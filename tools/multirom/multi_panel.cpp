/*
 * Feeds the panel's controls into a MultiBuilder and shows what it then holds, with two box
 * pictures and an animated dot image. A handler passes its control's value to builder_, and
 * ShowBuilder then copies the builder's state back into the widgets, so the builder and not a
 * widget is the authority. Buttons, combos and check boxes arrive through signals, the list
 * through eventFilter. Build makes the widgets before it connects them. TimerTick stands apart and
 * touches only the dots.
 */
#include "tools/multirom/multi_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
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
  int width;
  std::array<std::uint8_t, 5> rows;
};
// The space has to stay last: GlyphOf falls back on the final entry, so a character missing here
// is drawn as two blank columns.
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

const PixelGlyph& GlyphOf(char c) {
  for (const PixelGlyph& glyph : kFullTextGlyphs)
    if (glyph.c == c) return glyph;
  return kFullTextGlyphs.back();
}

// The columns from glyph i of `text` to the next: its width, and one more between two
// glyphs unless "=" joins "=" or a space lies between.
int Advance(std::string_view text, std::size_t i) {
  // The size test comes first because text[i + 1] is read after it. In ">==" the columns are 3 + 1
  // for ">", 2 for the joined "=" and 2 for the last glyph, 8 in all.
  const bool joined = i + 1 >= text.size() || text[i] == ' ' || text[i + 1] == ' ' ||
                      (text[i] == '=' && text[i + 1] == '=');
  return GlyphOf(text[i]).width + (joined ? 0 : 1);
}

// Draws `text` with its cell's top-left corner at (x, top), red on black.
void DrawFullText(QImage& image, int x, int top, std::string_view text) {
  int width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) width += Advance(text, i);
  // Clipped to the picture because setPixel takes only coordinates inside the image. The black
  // hides whatever boxes lie under the text.
  const QRect cell = QRect(x, top, width, kFullTextCellHeight).intersected(image.rect());
  for (int y = cell.top(); y <= cell.bottom(); ++y)
    for (int cx = cell.left(); cx <= cell.right(); ++cx) image.setPixel(cx, y, qRgb(0, 0, 0));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const PixelGlyph& glyph = GlyphOf(text[i]);
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < glyph.width; ++col) {
        const QPoint at(x + col, top + 1 + row);
        // The leftmost column is the highest bit: at width 3, column 0 shifts by 2, so 0b100
        // lights the left pixel alone. The bounds are tested per pixel, since only the black cell
        // was clipped above.
        if (((glyph.rows[static_cast<std::size_t>(row)] >> (glyph.width - 1 - col)) & 1) &&
            image.rect().contains(at))
          image.setPixel(at, qRgb(255, 0, 0));
      }
    x += Advance(text, i);
  }
}

// Fills the whole box with the outline colour, then all but a one-pixel rim with the fill. right
// and bottom are exclusive: a box from 10 to 20 covers columns 10 to 19, its inside 11 to 18.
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
  // Painted after the capacity boxes and placed by the same BoxAt, so a game's box replaces the
  // white one at its index.
  for (const GameBox& box : picture.game_boxes)
    PaintBox(painter, box.index, box.selected ? kSelectedFill : kGameFill,
             box.red ? kGameOutline : kRepeatOutline);
  // The painter must be done before DrawFullText, which writes the image's pixels directly. The
  // text comes last so that no box covers it.
  painter.end();
  if (picture.full) DrawFullText(image, kFullTextX, picture.full_text_y, kFullText);
  return image;
}

// Panel is constructed first, so box() and close_button() can fill the two const pointers. The
// command is registered after Build because its handler uses ListBox2.
MultiRomPanel::MultiRomPanel(PanelHost& host)
    : Panel(host, {"MultiBox", QStringLiteral("Make MultiROM"), QColor(255, 255, 0), {385, 275}}),
      MultiBox(box()),
      MultiBoxCloseButton(close_button()) {
  Build();
  host.OnCommand(WindowCommand::MultiRom, [this] { MultiButtonClick(); });
}

void MultiRomPanel::Build() {
  QWidget* c = content();
  c->setFont(PanelFont());

  MultiBoxListLabel =
      AddLabel(c, QStringLiteral("Game list of future Multi ROM"), {8, 20, 240, 14});
  MultiBoxListLabel->setObjectName(QStringLiteral("MultiBoxListLabel"));
  ListBox2 = new QListWidget(c);
  ListBox2->setObjectName(QStringLiteral("ListBox2"));
  ListBox2->setGeometry(8, 36, 250, 104);
  ListBox2->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox2->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Without tracking, Qt sends move events only while a button is held, and the tooltip would not
  // follow the pointer.
  ListBox2->viewport()->setMouseTracking(true);
  // Both objects are watched: keys go to the list itself, mouse events to its viewport.
  ListBox2->installEventFilter(this);
  ListBox2->viewport()->installEventFilter(this);

  const auto button = [c](const char* name, const char* text, int top) {
    return AddButton(c, name, QLatin1String(text), QString(), {264, top, 84, 20});
  };
  MultiBoxAddButton = button("MultiBoxAddButton", "Add ROM", 36);
  MultiBoxDelButton = button("MultiBoxDelButton", "Remove ROM", 64);
  MultiBoxMoveUpButton = button("MultiBoxMoveUpButton", "Move Up", 92);
  MultiBoxMoveDownButton = button("MultiBoxMoveDownButton", "Move Down", 120);

  MultiImage = new QLabel(c);
  MultiImage->setObjectName(QStringLiteral("MultiImage"));
  MultiImage->setToolTip(QStringLiteral("Random Generator"));
  MultiImage->setGeometry(354, 36, layout::kMultiImageWidth, layout::kMultiImageHeight);

  MultiBoxPRGLabel = AddLabel(c, QStringLiteral("PRG ROM"), {8, 146, 80, 16});
  MultiBoxPRGLabel->setObjectName(QStringLiteral("MultiBoxPRGLabel"));
  ComboBox2 = new QComboBox(c);
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  ComboBox2->setGeometry(8, 163, 180, 20);
  for (std::string_view chip : kPrgChipNames) ComboBox2->addItem(Q(chip));

  CheckBox7 = AddCheckBox(c, nullptr, "CheckBox7", {196, 146, 13, 16});
  CheckBox7->setChecked(true);
  MultiBoxCHRLabel =
      AddClickLabel(c, "MultiBoxCHRLabel", QStringLiteral("CHR ROM"), {211, 145, 80, 18});
  ComboBox3 = new QComboBox(c);
  ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
  ComboBox3->setGeometry(196, 163, 180, 20);
  for (std::string_view chip : kChrChipNames) ComboBox3->addItem(Q(chip));

  Image5 = new QLabel(c);
  Image5->setObjectName(QStringLiteral("Image5"));
  Image5->setGeometry(8, 188, kPictureWidth, kPictureHeight);
  Image6 = new QLabel(c);
  Image6->setObjectName(QStringLiteral("Image6"));
  Image6->setGeometry(196, 188, kPictureWidth, kPictureHeight);

  CheckBox8 = AddCheckBox(c, nullptr, "CheckBox8", {9, 251, 13, 16});
  AutoROMLabel =
      AddClickLabel(c, "AutoROMLabel", QStringLiteral("Auto ROM size"), {24, 250, 90, 18});
  // Kept for its state only; it takes no part in the sizes.
  CheckBox9 = AddCheckBox(c, nullptr, "CheckBox9", {120, 251, 13, 16});
  CheckBox9->setChecked(true);
  CheckBox9->hide();
  AutoBankLabel =
      AddClickLabel(c, "AutoBankLabel", QStringLiteral("Auto bank size"), {135, 250, 90, 18});
  AutoBankLabel->hide();
  MultiBoxMakeButton = AddButton(c, "MultiBoxMakeButton", QStringLiteral("Make multigame ROM"),
                                 QString(), {236, 248, 140, 20});

  connect(MultiBoxAddButton, &QPushButton::clicked, this,
          Handler(&MultiRomPanel::MultiBoxAddButtonClick));
  connect(MultiBoxDelButton, &QPushButton::clicked, this,
          Handler(&MultiRomPanel::MultiBoxDelButtonClick));
  connect(MultiBoxMoveUpButton, &QPushButton::clicked, this,
          Handler(&MultiRomPanel::MultiBoxMoveUpButtonClick));
  connect(MultiBoxMoveDownButton, &QPushButton::clicked, this,
          Handler(&MultiRomPanel::MultiBoxMoveDownButtonClick));
  connect(MultiBoxMakeButton, &QPushButton::clicked, this,
          Handler(&MultiRomPanel::MultiBoxMakeButtonClick));
  // activated is sent for a user's choice only, even of the entry already shown, so setting the
  // index in ShowBuilder does not call the handlers.
  connect(ComboBox2, &QComboBox::activated, this, Handler(&MultiRomPanel::ComboBox2Change));
  connect(ComboBox3, &QComboBox::activated, this, Handler(&MultiRomPanel::ComboBox3Change));
  // A label click toggles its box, and the box's own handler runs as for a click on it.
  connect(CheckBox7, &QCheckBox::toggled, this, Handler(&MultiRomPanel::CheckBox7Click));
  connect(CheckBox8, &QCheckBox::toggled, this, Handler(&MultiRomPanel::CheckBox8Click));
  connect(CheckBox9, &QCheckBox::toggled, this, Handler(&MultiRomPanel::CheckBox9Click));
  MultiBoxCHRLabel->on_click = [this] { CheckBox7->toggle(); };
  AutoROMLabel->on_click = [this] { CheckBox8->toggle(); };
  AutoBankLabel->on_click = [this] { CheckBox9->toggle(); };

  // setChecked above ran before the connects, so no handler passed the starting states on; they
  // are copied here, ahead of Open and the first ShowBuilder.
  builder_.chr_part = CheckBox7->isChecked();
  builder_.auto_rom_size = CheckBox8->isChecked();
  builder_.auto_bank_size = CheckBox9->isChecked();
  builder_.Open();
  ShowBuilder();
}

void MultiRomPanel::ShowBuilder() {
  const auto& games = builder_.games();
  QStringList paths;
  for (const MultiGame& game : games) paths << Q(game.path.string());
  {
    const QSignalBlocker list(ListBox2);
    // The items are replaced only when the paths or their order differ, since clear() would also
    // lose the scroll position. Picking another of three games keeps the items; swapping two
    // rebuilds them. Equal counts also keep paths[i] in range.
    bool same = ListBox2->count() == paths.size();
    for (int i = 0; same && i < ListBox2->count(); ++i)
      same = ListBox2->item(i)->text() == paths[i];
    if (!same) {
      ListBox2->clear();
      ListBox2->addItems(paths);
    }
    // Set in either case: clear() drops the current row, and the selection can change while the
    // paths stay the same.
    ListBox2->setCurrentRow(builder_.selected());
  }
  {
    const QSignalBlocker prg(ComboBox2), chr(ComboBox3);
    ComboBox2->setCurrentIndex(builder_.prg_choice());
    ComboBox3->setCurrentIndex(builder_.chr_choice());
  }
  ComboBox3->setEnabled(builder_.chr_choice_enabled());
  Image5->setPixmap(QPixmap::fromImage(PaintPartPicture(builder_.prg_picture())));
  Image6->setPixmap(QPixmap::fromImage(PaintPartPicture(builder_.chr_picture())));
  MultiBoxAddButton->setEnabled(builder_.add_enabled());
  MultiBoxDelButton->setEnabled(builder_.remove_enabled());
  MultiBoxMakeButton->setEnabled(builder_.make_enabled());
  MultiBoxMoveUpButton->setEnabled(builder_.move_up_enabled());
  MultiBoxMoveDownButton->setEnabled(builder_.move_down_enabled());
}

void MultiRomPanel::MultiButtonClick() {
  Open();
  ListBox2->setFocus();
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
    ~Finish() {
      p.ShowBuilder();
      p.ListBox2->setFocus();
    }
  } finish{*this};
  // finish is already alive here, so a cancelled dialog too refreshes the controls and returns the
  // focus to the list.
  if (chosen.isEmpty()) return;

  // The dialog's own answer holds every chosen file in its order; an answer that is
  // not among them stands alone.
  QStringList files = dialog.selectedFiles();
  if (!files.contains(chosen)) files = QStringList{chosen};
  // Paths are made absolute and then normalised as text, without resolving links: /roms/a/../b.nes
  // becomes /roms/b.nes. The builder gets them in the order of the dialog's answer.
  std::vector<std::filesystem::path> paths;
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

// The list moves its current row on the press, so by the release this already reads the new one.
// An empty list gives -1, which Select receives as it is.
void MultiRomPanel::ListBox2Click() {
  builder_.Select(ListBox2->currentRow());
  ShowBuilder();
}

// pos is in viewport coordinates, as itemAt expects. Off the items there is no item, and the empty
// text removes the tooltip of the last one.
void MultiRomPanel::ListBox2MouseMove(QPoint pos) {
  const QListWidgetItem* item = ListBox2->itemAt(pos);
  ListBox2->setToolTip(item ? item->text() : QString());
}

void MultiRomPanel::ComboBox2Change() {
  builder_.SetPrgChoice(ComboBox2->currentIndex());
  ShowBuilder();
}

void MultiRomPanel::ComboBox3Change() {
  builder_.SetChrChoice(ComboBox3->currentIndex());
  ShowBuilder();
}

// Sets the field directly and refreshes just the CHR choice; unlike CheckBox8Click it leaves the
// pictures and buttons as they are.
void MultiRomPanel::CheckBox7Click() {
  builder_.chr_part = CheckBox7->isChecked();
  ComboBox3->setEnabled(builder_.chr_choice_enabled());
}

void MultiRomPanel::CheckBox8Click() {
  builder_.SetAutoRomSize(CheckBox8->isChecked());
  ShowBuilder();
}

void MultiRomPanel::CheckBox9Click() {
  builder_.SetAutoBankSize(CheckBox9->isChecked());
  ShowBuilder();
}

void MultiRomPanel::MultiBoxMakeButtonClick() {
  if (!builder_.make_enabled()) return;
  builder_.Build(host().CurrentFolder());
  // Runs after Build so that the listing reads the folder as the build left it.
  host().RunListing(false);
}

// Reacts to the list's mouse and key events, then hands every event on, so the list still does its
// own work. Auto-repeated releases are left out: holding Down across ten rows updates the builder
// once, when the key is let go.
bool MultiRomPanel::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == ListBox2->viewport() && type == QEvent::MouseMove) {
    const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
    host().Guarded([&] { ListBox2MouseMove(pos); });
  } else if ((watched == ListBox2->viewport() && type == QEvent::MouseButtonRelease &&
              static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) ||
             (watched == ListBox2 && type == QEvent::KeyRelease &&
              !static_cast<QKeyEvent*>(event)->isAutoRepeat())) {
    host().Guarded([&] { ListBox2Click(); });
  }
  return Panel::eventFilter(watched, event);
}

void MultiRomPanel::TimerTick() {
  if (!MultiBox->isVisible()) return;
  QImage dots(layout::kMultiImageWidth, layout::kMultiImageHeight, QImage::Format_RGB32);
  dots.fill(QColor(30, 30, 30));
  // Taken by reference: a copy would leave the host's generator where it was, and the next tick
  // could repeat the same dots.
  std::mt19937& random = host().Random();
  const auto uniform = [&random](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
  };
  // MultiDots has already dropped dots outside the picture, so setPixel needs no test. The OR sets
  // the top byte to full alpha: 0x008000 becomes 0xFF008000. A later dot overwrites an earlier one
  // at the same place.
  for (const layout::Dot& dot : layout::MultiDots(uniform))
    dots.setPixel(dot.at.x, dot.at.y, 0xFF000000u | dot.rgb);
  MultiImage->setPixmap(QPixmap::fromImage(dots));
}

}  // namespace kestrel
