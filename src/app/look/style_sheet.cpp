/*
 * Produces the text of the application style sheet, the small tick picture its checked boxes use,
 * and an event filter that recolours placeholder text. The rules are a template with names in
 * braces; fill() swaps in the palette colours, the font list for this machine and the picture's
 * path. ensure_check_png() returns a path that can go straight into app_style_sheet(), and it
 * should run first so that the picture is in place when the rules refer to it. The placeholder
 * filter works apart from the template and takes only TEXT_LIGHT from the shared palette.
 */
#include "app/look/style_sheet.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "app/look/fonts.h"
#include "app/look/palette.h"

namespace tramelo::app {

namespace {

// Substitutes {NAME} placeholders with palette colours, keeping the rules
// readable as they are written below.
QString fill(QString css, const QString& check_png) {
  // Each key includes both braces, so {TEXT} cannot match inside {TEXT_MUTED} and the order of the
  // pairs does not matter. The values are plain hex colours without braces, so a replaced value is
  // never replaced again. A new palette colour needs a pair here before a rule can name it; an
  // unknown name would stay in the text as written and spoil its rule.
  const std::pair<const char*, const char*> colours[] = {
      {"{BRAND_DARK}", BRAND_DARK},
      {"{BRAND_LIGHT}", BRAND_LIGHT},
      {"{BRAND}", BRAND},
      {"{ACCENT}", ACCENT},
      {"{SURFACE_MUTED}", SURFACE_MUTED},
      {"{SURFACE_DARK}", SURFACE_DARK},
      {"{SURFACE}", SURFACE},
      {"{TEXT_MUTED}", TEXT_MUTED},
      {"{TEXT_LIGHT}", TEXT_LIGHT},
      {"{TEXT}", TEXT},
      {"{BORDER_LIGHT}", BORDER_LIGHT},
      {"{BORDER}", BORDER},
      {"{SUCCESS_BG}", SUCCESS_BG},
      {"{SUCCESS}", SUCCESS},
      {"{WARNING_BG}", WARNING_BG},
      {"{WARNING}", WARNING},
      {"{DANGER_BG}", DANGER_BG},
      {"{DANGER}", DANGER},
  };
  // Every occurrence is replaced: "color: {TEXT_MUTED};" becomes "color: #64748B;" wherever it
  // stands.
  for (const auto& [key, value] : colours) css.replace(key, value);
  // The font list is asked for at run time because it depends on the installed families, so it
  // cannot sit in the table of constants. The picture path goes in last of all: a folder name that
  // happens to contain something like {TEXT} is then left as it is.
  css.replace("{FONT_SANS}", font_sans_css());
  // Style sheets read URLs with forward slashes, also on Windows.
  css.replace("{CHECK_PNG}", QString(check_png).replace('\\', '/'));
  return css;
}

// Placeholders have no space inside the braces, while rule blocks have a space or line break after
// the opening one, so fill() cannot confuse the two. Names after # match a widget's objectName,
// and such a rule outranks a type rule: a QLineEdit named LoginInput gets padding 9px 12px, not
// 4px 8px. Selectors such as [active="true"] read a dynamic property when the widget is polished,
// so code that changes the property must have the widget polished again. The radio indicator is
// 14px plus a 1px border on each side, 16 in all, which makes its 8px radius a full circle.
const char* const RULES = R"QSS(
* { font-family: {FONT_SANS}; outline: none; }
QLabel { color: {TEXT}; background: transparent; }

QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox {
  background: {SURFACE}; border: 1px solid {BORDER}; border-radius: 6px;
  padding: 4px 8px; font-size: 12px; color: {TEXT};
  selection-background-color: {BRAND_LIGHT}; selection-color: {BRAND};
}
QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus { border-color: {BRAND}; }


QComboBox::drop-down { width: 18px; border: none; }
/* A small triangle (8 x 5) in the hint colour, its tip 8 from the right. */
QComboBox::down-arrow { image: url(:/tramelo/combo_arrow.png); width: 8px; height: 5px; margin-right: 8px; }
QComboBox QAbstractItemView {
  background: {SURFACE}; border: 1px solid {BORDER};
  selection-background-color: {BRAND_LIGHT}; selection-color: {BRAND};
}
QSpinBox::up-button, QSpinBox::down-button,
QDoubleSpinBox::up-button, QDoubleSpinBox::down-button { width: 0; border: none; }

QCheckBox, QRadioButton { font-size: 12px; color: {TEXT_MUTED}; spacing: 6px; }
QCheckBox::indicator, QRadioButton::indicator {
  width: 14px; height: 14px; border: 1px solid #D1D5DB; background: {SURFACE};
}
QCheckBox::indicator { border-radius: 3px; }
QCheckBox::indicator:checked { background: {BRAND}; border-color: {BRAND}; image: url({CHECK_PNG}); }
QRadioButton::indicator { border-radius: 8px; }
QRadioButton::indicator:checked {
  border-color: {BRAND};
  background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,
    stop:0 {BRAND}, stop:0.45 {BRAND}, stop:0.55 {SURFACE}, stop:1 {SURFACE});
}

QScrollArea { border: none; background: transparent; }
QScrollBar:vertical { width: 6px; background: {SURFACE_MUTED}; margin: 0; }
QScrollBar:horizontal { height: 6px; background: {SURFACE_MUTED}; margin: 0; }
QScrollBar::handle:vertical { background: {TEXT_LIGHT}; border-radius: 3px; min-height: 24px; }
QScrollBar::handle:horizontal { background: {TEXT_LIGHT}; border-radius: 3px; min-width: 24px; }
QScrollBar::handle:vertical:hover { background: {TEXT_MUTED}; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QProgressBar { background: {SURFACE_DARK}; border: none; border-radius: 3px; text-align: center; }
QProgressBar::chunk { border-radius: 3px; background: {BRAND}; }

#AppShell { background: {SURFACE}; border: 1px solid #CBD5E1; border-radius: 8px; }
#AppRoot, #PageHost { background: {SURFACE_MUTED}; }
#TitleBar { background: {SURFACE}; border-bottom: 1px solid {BORDER}; }
#TitleName { font-size: 13px; font-weight: 600; color: {TEXT}; }
#TitleVersion {
  font-size: 11px; color: {TEXT_LIGHT}; background: {SURFACE_DARK};
  border-radius: 8px; padding: 1px 7px;
}
#UserBtn { background: {BRAND_LIGHT}; border: none; border-radius: 14px; font-size: 13px; color: {TEXT}; }
#UserBtn:hover { background: #E9E2FF; }
#WinBtn, #WinBtnClose {
  background: transparent; border: none; border-radius: 6px; font-size: 13px; color: {TEXT_MUTED};
}
#WinBtn:hover { background: {SURFACE_DARK}; color: {TEXT}; }
#WinBtnClose:hover { background: {DANGER}; color: white; }

#Sidebar { background: {SURFACE_MUTED}; border-right: 1px solid {BORDER}; }
#NavSection { font-size: 10px; font-weight: 600; color: {TEXT_LIGHT}; letter-spacing: 1px; }
#NavItem { background: transparent; border-left: 3px solid transparent; }
#NavItem:hover { background: {SURFACE_DARK}; }
#NavItem[active="true"] { background: {BRAND_LIGHT}; border-left: 3px solid {BRAND}; }
#NavItemText { font-size: 13px; color: {TEXT_MUTED}; }
#NavItem[active="true"] #NavItemText { color: {BRAND}; font-weight: 600; }
#NavIcon { font-size: 15px; }
#NavBadge {
  background: {BRAND}; color: white; font-size: 10px; font-weight: 700;
  border-radius: 8px; padding: 1px 6px;
}

#BtnBrand {
  background: {BRAND}; color: white; border: none; border-radius: 6px;
  padding: 7px 14px; font-size: 12px; font-weight: 500;
}
#BtnBrand:hover { background: {BRAND_DARK}; }
#BtnBrand:disabled { background: #C4B5FD; color: rgba(255, 255, 255, 0.9); }
#BtnGhost {
  background: {SURFACE}; color: {TEXT_MUTED}; border: 1px solid {BORDER}; border-radius: 6px;
  padding: 6px 13px; font-size: 12px; font-weight: 500;
}
#BtnGhost:hover { border-color: {BRAND}; color: {BRAND}; }
#BtnMini, #BtnMiniDanger {
  background: {SURFACE}; color: {TEXT_MUTED}; border: 1px solid {BORDER}; border-radius: 4px;
  padding: 3px 10px; font-size: 11px;
}
#BtnMini:hover { border-color: {BRAND}; color: {BRAND}; }
#BtnMiniDanger { color: {DANGER}; border-color: {DANGER}; }

#TagOk, #TagWait, #TagErr, #TagBrand { font-size: 11px; font-weight: 600; border-radius: 8px; padding: 2px 8px; }
#TagOk { color: {SUCCESS}; background: {SUCCESS_BG}; }
#TagWait { color: {WARNING}; background: {WARNING_BG}; }
#TagErr { color: {DANGER}; background: {DANGER_BG}; }
#TagBrand { color: {BRAND}; background: {BRAND_LIGHT}; }
#NewPill {
  font-size: 10px; font-weight: 700; color: {BRAND}; background: {BRAND_LIGHT};
  border-radius: 8px; padding: 2px 7px;
}

#PageTitle { font-size: 18px; font-weight: 700; color: {TEXT}; }
#PageSubtitle { font-size: 12px; color: {TEXT_LIGHT}; }
#Panel { background: {SURFACE}; border: 1px solid {BORDER}; border-radius: 6px; }
#PanelTitle { font-size: 13px; font-weight: 600; color: {TEXT}; }
#PanelField { font-size: 12px; color: {TEXT_MUTED}; }
#FileTable { background: {SURFACE}; border: 1px solid {BORDER}; border-radius: 6px; }
#FtHeader { background: {SURFACE_MUTED}; border-bottom: 1px solid {BORDER}; }
#FtHeader QLabel { font-size: 11px; font-weight: 600; color: {TEXT_MUTED}; }
#FtRow { background: {SURFACE}; border-bottom: 1px solid {BORDER_LIGHT}; }
#FtRow:hover { background: {SURFACE_MUTED}; }
#FtName { font-size: 12px; font-weight: 500; color: {TEXT}; }
#FtModel { font-size: 11px; color: {TEXT_MUTED}; }
#ActionBar { background: {SURFACE_MUTED}; border: 1px solid {BORDER}; border-radius: 6px; }
#ActionStatus { font-size: 12px; font-weight: 500; color: {SUCCESS}; }
#StatCard { background: {SURFACE}; border: 1px solid {BORDER}; border-radius: 6px; }
#StatLabel { font-size: 11px; color: {TEXT_MUTED}; }
#StatValue { font-size: 24px; font-weight: 700; color: {TEXT}; }
#PatternCard { background: {SURFACE}; border: 1px solid {BORDER}; border-radius: 6px; }
#PatternCard:hover { border-color: {BRAND}; }
#PatternCard[active="true"] { border: 2px solid {BRAND}; background: {BRAND_LIGHT}; }
#PatternName { font-size: 12px; font-weight: 500; color: {TEXT}; }
#PatternMeta { font-size: 10px; color: {TEXT_LIGHT}; }
#SyncStatusBar, #SyncBottomBar { background: {SURFACE_MUTED}; border: 1px solid {BORDER}; border-radius: 6px; }
#FolderCard { background: {SURFACE}; border: 1px solid {BORDER}; border-radius: 6px; }
#FolderCard:hover { border-color: {BRAND}; }
#FolderCard[selected="true"] { background: {BRAND_LIGHT}; border-color: {BRAND}; }
#FolderName { font-size: 12px; font-weight: 500; color: {TEXT}; }
#FolderDate { font-size: 10px; color: {TEXT_LIGHT}; }
#ViewBtn { background: {SURFACE}; border: 1px solid {BORDER}; border-radius: 6px; font-size: 14px; color: {TEXT_MUTED}; }
#ViewBtn[active="true"] { color: {BRAND}; background: {BRAND_LIGHT}; border-color: {BRAND}; }
#SegLabel { font-size: 12px; color: #333333; }
#SegInput {
  min-width: 50px; max-width: 50px; font-size: 12px; border: 1px solid #D1D5DB;
  border-radius: 3px; background: white; padding: 2px 4px; qproperty-alignment: AlignCenter;
}
#Toast { background: {TEXT}; color: white; font-size: 13px; border-radius: 6px; padding: 10px 18px; }

#LoginModal { background: {SURFACE}; border-radius: 12px; }
#LoginBrand {
  background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 {BRAND}, stop:1 {BRAND_DARK});
}
#LoginBrand QLabel { color: white; }
#LoginTitle { font-size: 17px; font-weight: 600; }
#LoginSubtitle { font-size: 12px; color: rgba(255, 255, 255, 0.75); }
#LoginClose {
  background: rgba(255, 255, 255, 0.2); color: white; font-size: 14px; border: none; border-radius: 13px;
}
#LoginClose:hover { background: rgba(255, 255, 255, 0.35); }
#LoginTab {
  background: transparent; border: none; border-bottom: 2px solid transparent;
  padding: 8px 16px; font-size: 13px; color: {TEXT_MUTED};
}
#LoginTab:checked { color: {BRAND}; border-bottom: 2px solid {BRAND}; font-weight: 600; }
#LoginLabel { font-size: 12px; font-weight: 500; color: {TEXT}; }
#LoginInput { padding: 9px 12px; font-size: 13px; border-radius: 6px; }
#LoginBtn {
  background: {BRAND}; color: white; border: none; border-radius: 6px;
  padding: 10px; font-size: 13px; font-weight: 600;
}
#LoginBtn:hover { background: {BRAND_DARK}; }
#SmsBtn {
  background: {SURFACE_MUTED}; color: {BRAND}; border: 1px solid {BORDER}; border-radius: 6px;
  padding: 9px 14px; font-size: 12px;
}
#SmsBtn:hover { background: {BRAND_LIGHT}; border-color: {BRAND}; }
#SmsBtn:disabled { color: {TEXT_LIGHT}; }
#LoginLink { font-size: 12px; color: {TEXT_MUTED}; }
#LoginLink:hover { color: {BRAND}; }
#LoginHint { font-size: 11px; color: {TEXT_LIGHT}; }
#SyncModal { background: {SURFACE}; border-radius: 12px; }
#SyncModalHeader {
  background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 {BRAND}, stop:1 {BRAND_DARK});
}
#SyncModalHeader QLabel { color: white; }
#SyncFieldLabel { font-size: 12px; font-weight: 500; color: {TEXT}; }
)QSS";

}  // namespace

// The text is built afresh on each call, so a later call picks up a different picture path or font
// list.
QString app_style_sheet(const QString& check_png) { return fill(RULES, check_png); }

QString check_png_path(const QString& fallback_dir) {
  const QString temp = qEnvironmentVariable("TEMP");
  // An unset TEMP and an empty one both read as an empty string and both lead to the fallback
  // folder. With TEMP set to /tmp the result is /tmp/tramelo_check_white.png.
  const QString dir = temp.isEmpty() ? fallback_dir : temp;
  return QDir(dir).filePath("tramelo_check_white.png");
}

QString ensure_check_png(const QString& fallback_dir) {
  const QString path = check_png_path(fallback_dir);
  // Only existence is tested, not content. After a change to the drawing below, a machine that
  // already has the file keeps the old picture until the file is removed or its name changes.
  if (QFileInfo::exists(path)) return path;
  // The size equals the 14px indicator in the rules, so the tick is drawn without scaling; change
  // both together.
  QImage img(14, 14, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, and whatever the tick does not cover must let the box's
  // brand colour show through.
  img.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is saved, so that drawing is finished when
    // the pixels are read.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A short stroke down to (5.8, 10.0) and a long one up to the right. The pen reaches 0.9
    // beyond the points, so the tick covers about 2.3 to 11.7 across and 3.3 to 10.9 down, and its
    // round ends are not cut off at the edge of the 14 by 14 picture.
    const QPointF pts[] = {{3.2, 7.4}, {5.8, 10.0}, {10.8, 4.2}};
    p.drawPolyline(pts, 3);
  }
  // QImage::save does not create folders, so a missing one is made first; mkpath also succeeds
  // when the folder already exists.
  QDir().mkpath(QFileInfo(path).absolutePath());
  img.save(path, "PNG");  // a failed write leaves the box without its tick, nothing worse
  return path;
}

namespace {

// Watches the events of the whole application instead of single fields, so fields created later
// are covered without registering them. It keeps no state of its own: each relevant event leads to
// a fresh look at the widget's palette.
class PlaceholderColour : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Polish and style changes are when the style sheet sets the palette.
    const QEvent::Type t = event->type();
    // This filter sees every event sent to the application's objects, so the cheap type comparison
    // comes before the casts. The casts also accept subclasses. QPlainTextEdit needs its own,
    // because it does not derive from QTextEdit.
    if ((t == QEvent::Polish || t == QEvent::StyleChange || t == QEvent::PaletteChange) &&
        (qobject_cast<QLineEdit*>(watched) || qobject_cast<QTextEdit*>(watched) ||
         qobject_cast<QPlainTextEdit*>(watched)))
      mute(static_cast<QWidget*>(watched));
    // The event must still reach the widget; returning true would swallow its polish or style
    // change.
    return false;
  }

 private:
  // Works on a copy of the palette and hands it back at most once, after all groups have been
  // checked.
  static void mute(QWidget* w) {
    const QColor muted(TEXT_LIGHT);
    QPalette p = w->palette();
    bool changed = false;
    // A palette holds a separate colour for each group. Setting just the active one would let the
    // placeholder change colour when the window loses focus or the field is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      // This test is what ends the recursion. setPalette() sends a PaletteChange, which comes back
      // through the filter into this method; on that second pass all three groups match, changed
      // stays false and setPalette() is not called again. Setting the colour unconditionally would
      // loop without end.
      if (p.color(group, QPalette::PlaceholderText) == muted) continue;
      p.setColor(group, QPalette::PlaceholderText, muted);
      changed = true;
    }
    if (changed) w->setPalette(p);  // its PaletteChange finds nothing left to do
  }
};

}  // namespace

// Safe to call repeatedly: the flag belongs to the process, so the first call installs the filter
// and later ones do nothing. Without it, each call would add another filter that checks the same
// events.
void install_placeholder_colour(QApplication& app) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The application object is the filter's parent and deletes it, so no pointer needs to be kept.
  app.installEventFilter(new PlaceholderColour(&app));
}

}  // namespace tramelo::app
