/*
 * Builds the settings form from one reading of the stored settings and writes the edited fields
 * back when the user saves. The constructor creates the fields and keeps pointers to them, and
 * saving and restoring work on those widgets, so unsaved edits live only there. Restoring fills in
 * defaults without storing them; saving first checks the piece rules, then hands everything to the
 * core in one call. Results are reported as toasts through the main window.
 */
#include "app/pages/settings/settings_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/look/palette.h"
#include "app/look/widgets.h"
#include "app/shell/main_window.h"
#include "core/sheets/settings.h"
#include "imaging/qt_text.h"

namespace tramelo::app {

namespace {

QString field_css() {
  return "QLineEdit { border: 1px solid #C4B5FD; border-radius: 4px; background: white;"
         " font-size: 12px; }";
}

// The parent owns the returned field; the page only keeps plain pointers to it.
QLineEdit* field(const QString& text, QWidget* parent) {
  auto* e = new QLineEdit(text, parent);
  e->setStyleSheet(field_css());
  return e;
}

QLabel* heading(const QString& text, QWidget* parent) {
  auto* h = new QLabel(text, parent);
  h->setStyleSheet(QString("font-size: 14px; font-weight: 700; color: %1;").arg(TEXT));
  return h;
}

// Trims before converting to std::string, so a field holding only spaces is saved as empty.
std::string s(const QString& text) { return us(text.trimmed()); }

}  // namespace

// window may be null: toasts and the update check are then skipped, while editing and saving still
// work.
SettingsPage::SettingsPage(MainWindow* window, QWidget* parent)
    : QWidget(parent), window_(window) {
  // A snapshot: settings changed elsewhere later do not reach the fields of this page.
  const core::SettingsUi ui = core::get_settings_ui();

  // The page scrolls when the window is too low for it; it never needs to
  // scroll sideways.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll_ = scroll;
  scroll->setObjectName("SettingsScroll");
  // Lets the content follow the width of the viewport, which the hidden horizontal bar relies on.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The object name in the selector limits the transparency to this widget; a bare rule would
  // cascade to the fields and buttons inside.
  scroll->setStyleSheet("QScrollArea#SettingsScroll { background: transparent; }");
  auto* content = new QWidget(scroll);
  content->setObjectName("SettingsContent");
  content->setStyleSheet("QWidget#SettingsContent { background: transparent; }");
  scroll->setWidget(content);
  // Must follow setWidget, which switches on background filling for the content widget.
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  outer->addWidget(scroll);

  auto* root = new QVBoxLayout(content);
  root->setContentsMargins(20, 16, 20, 16);
  root->setSpacing(10);

  auto* frame = new QFrame(content);
  frame->setObjectName("Panel");
  auto* box = new QVBoxLayout(frame);
  box->setContentsMargins(18, 16, 18, 16);
  box->setSpacing(10);

  // Title and contact.
  auto* top = new QHBoxLayout();
  top->setSpacing(20);
  // Both rows get stretch 1 in top, so title and contact share the width equally. The lambda
  // captures by reference and is only used inside this constructor.
  auto add_labelled = [&](const QString& label, QLineEdit* edit) {
    auto* row = new QHBoxLayout();
    auto* l = new QLabel(label, frame);
    l->setStyleSheet(QString("font-size: 12px; color: %1;").arg(TEXT_MUTED));
    l->setMinimumWidth(60);
    edit->setFixedHeight(26);
    row->addWidget(l);
    row->addWidget(edit, 1);
    top->addLayout(row, 1);
  };
  title_ = field(qs(ui.title), frame);
  wechat_ = field(qs(ui.wechat), frame);
  add_labelled("表格标题", title_);
  add_labelled("微信", wechat_);
  box->addLayout(top);

  // Stage grid: 5 columns of the layout, in its order.
  box->addWidget(heading("段数设置", frame));
  auto* columns = new QHBoxLayout();
  // Five columns of label and field fit the narrowest window (1000 px) with
  // the sidebar open; wider windows share the extra room out by the stretch.
  columns->setSpacing(10);
  // The names come from the settings, so the stages shown follow the layout without a list here.
  for (const auto& column : ui.layout) {
    auto* list = new QVBoxLayout();
    list->setSpacing(6);
    for (const auto& [name, value] : column) {
      auto* row = new QHBoxLayout();
      auto* label = new QLabel(qs(name), frame);
      label->setObjectName("SegLabel");
      label->setMinimumWidth(56);
      // A long stage name ("单面接提花处理") takes a second line in a narrow
      // window instead of pushing the fifth column out of the page.
      label->setWordWrap(true);
      auto* edit = new QLineEdit(qs(value), frame);
      edit->setObjectName("SegInput");
      edit->setFixedSize(50, 22);
      edit->setAlignment(Qt::AlignCenter);
      row->addWidget(label);
      row->addWidget(edit);
      row->addStretch();
      list->addLayout(row);
      // The hash finds a field by stage name but has no order of its own; stage_order_ keeps the
      // layout's order for saving. The two must be filled together, because save dereferences the
      // field of each listed name.
      stages_.insert(qs(name), edit);
      stage_order_.append(qs(name));
    }
    list->addStretch();
    columns->addLayout(list, 1);
  }
  box->addLayout(columns);

  // Piece rules.
  box->addWidget(heading("片数设置", frame));
  auto* rules = new QGridLayout();
  rules->setHorizontalSpacing(10);
  rules->setVerticalSpacing(6);
  rules->setContentsMargins(6, 0, 0, 0);
  const QString head_css = "font-size: 12px; color: #333333; font-weight: 600;";
  auto* h1 = new QLabel("文件名", frame);
  auto* h2 = new QLabel("片数", frame);
  h1->setStyleSheet(head_css);
  h2->setStyleSheet(head_css);
  rules->addWidget(h1, 0, 0);
  rules->addWidget(h2, 0, 1);
  // The number of rows is fixed, whatever is stored: missing rules become blank rows the user can
  // fill, and stored rows beyond PIECE_RULE_ROWS get no field.
  for (int r = 0; r < static_cast<int>(core::PIECE_RULE_ROWS); ++r) {
    const auto* row = r < static_cast<int>(ui.piece_rules.size())
                          ? &ui.piece_rules[static_cast<std::size_t>(r)]
                          : nullptr;
    // Each cell is checked on its own, so a stored row with one entry fills the file name and
    // leaves the count blank.
    auto* code = field(row && !row->empty() ? qs((*row)[0]) : QString(), frame);
    auto* count = field(row && row->size() > 1 ? qs((*row)[1]) : QString(), frame);
    code->setFixedSize(140, 24);
    count->setFixedSize(60, 24);
    count->setAlignment(Qt::AlignCenter);
    // Grid row 0 holds the column titles, hence r + 1. In the two vectors the same rule sits at
    // index r.
    rules->addWidget(code, r + 1, 0);
    rules->addWidget(count, r + 1, 1);
    rule_codes_.append(code);
    rule_counts_.append(count);
  }
  // The empty third column takes the spare width, keeping both fields together on the left.
  rules->setColumnStretch(2, 1);
  box->addLayout(rules);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  restore_ = ghost_btn("恢复默认", 32, 0, frame);
  save_ = brand_btn("保存设置", 30, 0, frame);
  buttons->addWidget(restore_);
  buttons->addWidget(save_);
  box->addLayout(buttons);
  root->addWidget(frame);

  // Update and install panels.
  auto* panels = new QHBoxLayout();
  panels->setSpacing(10);
  // Returns the button so that the caller can keep and connect it; the panel itself is owned by
  // content.
  auto add_panel = [&](const QString& title, const QString& text, const QString& button) {
    auto* p = new QFrame(content);
    p->setObjectName("Panel");
    auto* l = new QVBoxLayout(p);
    l->setContentsMargins(14, 14, 12, 12);
    l->setSpacing(8);
    auto* t = new QLabel(title, p);
    t->setObjectName("PanelTitle");
    auto* body = new QLabel(text, p);
    body->setStyleSheet(QString("font-size: 12px; color: %1;").arg(TEXT_MUTED));
    l->addWidget(t);
    l->addWidget(body);
    l->addStretch();
    auto* b = brand_btn(button, 30, 0, p);
    l->addWidget(b, 0, Qt::AlignLeft);
    panels->addWidget(p, 1);
    return b;
  };
  update_ = add_panel("⚡ 软件更新", "当前版本 " + qs(ui.version), "检查更新");
  install_ = add_panel("📥 恒强制版Pro安装", "一键下载并静默安装", "一键安装");
  root->addLayout(panels);
  root->addStretch();

  connect(restore_, &QPushButton::clicked, this, &SettingsPage::restore_defaults);
  connect(save_, &QPushButton::clicked, this, &SettingsPage::save);
  // The lambda reads window_ at the time of the click, and the null check covers a page built
  // without a main window.
  connect(update_, &QPushButton::clicked, this, [this] {
    if (window_) window_->check_for_updates(false);
  });
  connect(install_, &QPushButton::clicked, this, [this] { toast("暂无更新，已经是最新版"); });
}

// Acts on the first show only, since scroll positions mean little before the page has been laid
// out.
void SettingsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_once_) return;
  shown_once_ = true;
  // At the default window size the update and install panels sit below the
  // fold: the page opens scrolled so that their buttons show. Later visits
  // keep wherever the user scrolled to.
  QTimer::singleShot(0, this, [this] {
    // Runs from the event loop, after the current show handling has returned. The margins of 20
    // and 40 pixels keep some room around the button. With this as context object the call is
    // dropped if the page is destroyed first.
    if (scroll_ && update_) scroll_->ensureWidgetVisible(update_, 20, 40);
  });
}

void SettingsPage::toast(const QString& text) {
  if (window_) window_->toast(text);
}

// Changes stage and piece rule fields only; title and contact keep what the user typed.
void SettingsPage::restore_defaults() {
  // A default whose stage has no field in the current layout is skipped, as the lookup then gives
  // null.
  for (const auto& [name, value] : core::get_stage_defaults())
    if (QLineEdit* e = stages_.value(qs(name))) e->setText(qs(value));
  const core::PieceRuleRows rules = core::get_piece_defaults();
  // Walks the fields rather than the defaults, so rows without a default are cleared instead of
  // keeping old text.
  for (int r = 0; r < rule_codes_.size(); ++r) {
    const auto* row = r < static_cast<int>(rules.size()) ? &rules[static_cast<std::size_t>(r)] : nullptr;
    rule_codes_[r]->setText(row && !row->empty() ? qs((*row)[0]) : QString());
    rule_counts_[r]->setText(row && row->size() > 1 ? qs((*row)[1]) : QString());
  }
  toast("已恢复默认参数（未保存，请点“保存设置”）");
}

// Collects the fields, validates, then stores. A rejected piece rule returns before anything is
// written, and the fields keep their text in each case.
void SettingsPage::save() {
  core::StageValueInput values;
  // Follows stage_order_ so that the values are passed on in layout order rather than in the
  // hash's arbitrary one.
  for (const QString& name : stage_order_) {
    std::string v = s(stages_.value(name)->text());
    // An emptied field hides its stage: stored as "0".
    values.emplace_back(name.toStdString(), v.empty() ? std::string("0") : v);
  }
  // Blank rows are passed too, which keeps rule index and field index equal; the lookup of the bad
  // field below depends on that.
  core::PieceRuleRows rules;
  for (int r = 0; r < rule_codes_.size(); ++r)
    rules.push_back({s(rule_codes_[r]->text()), s(rule_counts_[r]->text())});
  // A count that could not be used would be dropped without a word when the
  // sheets count pieces: refused here, with the field to fix in focus.
  if (const auto bad = core::bad_piece_rule(rules)) {
    // With the text selected, typing replaces the rejected count straight away.
    QLineEdit* field = rule_counts_[static_cast<int>(*bad)];
    field->setFocus();
    field->selectAll();
    toast(qs(core::bad_piece_rule_text(rules, *bad)));
    return;
  }
  // Filled by the core when storing fails, and shown to the user behind the failure message.
  std::string error;
  if (core::save_settings_ui(s(title_->text()), s(wechat_->text()), values, rules, &error)) {
    toast("设置已保存");
  } else {
    toast("保存设置失败：" + qs(error));
  }
}

}  // namespace tramelo::app
