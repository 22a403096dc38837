/*
 * Builds the compile settings dialog and carries its state to and from a plain
 * CompileSettingsValues. The widgets themselves hold the state: set_values writes them and values
 * reads them back, with no separate accept or cancel step. Each of the three changes applied while
 * compiling pairs a checkbox with an input, and an unticked box becomes an empty optional.
 * preset_changes fills those inputs without ticking anything.
 */
#include "app/pages/workbench/compile_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/look/palette.h"
#include "app/look/widgets.h"
#include "core/patterns/pds_reader.h"

namespace tramelo::app {

namespace {

QLabel* section(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(QString("font-size: 11px; font-weight: bold; color: %1;").arg(BRAND));
  return l;
}

QFrame* separator(QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setFixedHeight(1);
  f->setStyleSheet("background: #E2E8F0; border: none;");
  return f;
}

QSpinBox* number_box(int lo, int hi, int value, int width, QWidget* parent) {
  auto* b = new QSpinBox(parent);
  // The range comes before the value: a new QSpinBox runs from 0 to 99 and would clamp anything
  // larger.
  b->setRange(lo, hi);
  b->setValue(value);
  b->setFixedSize(width, 26);
  b->setAlignment(Qt::AlignCenter);
  return b;
}

QString exclude_tip(int n) {
  return QString("勾选后，纱线配比表的占比不计算 %1 号沙嘴（废纱）的线圈\n"
                 "线圈明细与合计仍显示，仅占比分母剔除（占比格标注“废纱”）")
      .arg(n);
}

}  // namespace

// Both boxes ticked give {1, 8}, in that order; neither gives an empty list.
std::vector<int> CompileSettingsValues::exclude_nozzles() const {
  std::vector<int> out;
  if (exclude_1) out.push_back(1);
  if (exclude_8) out.push_back(8);
  return out;
}

core::WorkbenchOutputChoices CompileSettingsValues::outputs() const {
  // The values are matched by position, so their order must follow the fields of
  // WorkbenchOutputChoices. The interval is passed on even when restarting is off.
  return {auto_sheet, gen_yarn, restart_enabled, restart_interval};
}

// A number beside an unticked box is not reported: 60 in the width box with its checkbox off
// leaves mod_width empty.
CompileSettingsValues CompileSettingsDialog::values() const {
  CompileSettingsValues v;
  v.auto_sheet = auto_sheet->isChecked();
  v.gen_yarn = gen_yarn->isChecked();
  v.exclude_1 = exclude_1->isChecked();
  v.exclude_8 = exclude_8->isChecked();
  if (mod_machine->isChecked()) v.mod_machine = machine_id_of(machine_list->currentText());
  if (mod_width->isChecked()) v.mod_width = width_box->value();
  if (mod_needle->isChecked()) v.mod_needle = needle_box->value();
  v.restart_enabled = restart->isChecked();
  v.restart_interval = restart_box->value();
  return v;
}

// Setting a checkbox also enables or disables its input through the toggled connection. An empty
// optional unticks the box but leaves the input's last value, and numbers outside a box's range
// are clamped, so a width of 500 becomes 400.
void CompileSettingsDialog::set_values(const CompileSettingsValues& v) {
  auto_sheet->setChecked(v.auto_sheet);
  gen_yarn->setChecked(v.gen_yarn);
  exclude_1->setChecked(v.exclude_1);
  exclude_8->setChecked(v.exclude_8);
  mod_machine->setChecked(v.mod_machine.has_value());
  if (v.mod_machine) select_machine(*v.mod_machine);
  mod_width->setChecked(v.mod_width.has_value());
  if (v.mod_width) width_box->setValue(*v.mod_width);
  mod_needle->setChecked(v.mod_needle.has_value());
  if (v.mod_needle) needle_box->setValue(*v.mod_needle);
  restart->setChecked(v.restart_enabled);
  restart_box->setValue(v.restart_interval);
}

void CompileSettingsDialog::set_auto_sheet(bool on) { auto_sheet->setChecked(on); }

// Offers starting values without overwriting a change the user has switched on. An empty type or
// an absent number leaves its input alone, and no checkbox is ticked here.
void CompileSettingsDialog::preset_changes(const QString& type, std::optional<int> width,
                                           std::optional<int> needle) {
  if (!type.isEmpty() && !mod_machine->isChecked()) select_machine(type);
  if (width && !mod_width->isChecked()) width_box->setValue(*width);
  if (needle && !mod_needle->isChecked()) needle_box->setValue(*needle);
}

QString CompileSettingsDialog::machine_text() const { return machine_list->currentText(); }
int CompileSettingsDialog::width_value() const { return width_box->value(); }
int CompileSettingsDialog::needle_value() const { return needle_box->value(); }

// Cuts at the first full-width bracket, so "X（Y）" gives "X"; an entry without one is returned
// whole. The list entries built in the constructor rely on this form.
QString CompileSettingsDialog::machine_id_of(const QString& entry) {
  return entry.section(QStringLiteral("（"), 0, 0).trimmed();
}

// Compares the id exactly, including case. When no entry matches, the current choice stays and the
// result is false.
bool CompileSettingsDialog::select_machine(const QString& id) {
  for (int i = 0; i < machine_list->count(); ++i) {
    if (machine_id_of(machine_list->itemText(i)) == id) {
      machine_list->setCurrentIndex(i);
      return true;
    }
  }
  return false;
}

CompileSettingsDialog::CompileSettingsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("编译设置");
  // Removes the "?" button that Windows can show in a dialog's title bar.
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QString("QDialog { background: %1; }").arg(SURFACE));
  setFixedWidth(480);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(22, 18, 22, 16);
  v->setSpacing(8);

  v->addWidget(section("编译输出", this));
  auto_sheet = new QCheckBox("编译自动生成上机表", this);
  v->addWidget(auto_sheet);
  gen_yarn = new QCheckBox("编译生成纱线配比表", this);
  gen_yarn->setToolTip(
      "每个文件编译成功后立即在同一恒强窗口模拟并读取纱线配比\n"
      "（编译→模拟一次完成，不重复打开），按子文件夹汇总所有PDS\n"
      "各沙嘴线圈数（线圈数×片数），生成“文件夹名纱线配比表.xlsx”");
  v->addWidget(gen_yarn);
  auto* ex = new QHBoxLayout;
  ex->setContentsMargins(20, 0, 0, 0);
  ex->setSpacing(20);
  exclude_1 = new QCheckBox("去1号废纱", this);
  // Both exclusions start ticked and do not depend on the yarn table's checkbox; values reports
  // them even while that one is off.
  exclude_1->setChecked(true);
  exclude_1->setToolTip(exclude_tip(1));
  exclude_8 = new QCheckBox("去8号废纱", this);
  exclude_8->setChecked(true);
  exclude_8->setToolTip(exclude_tip(8));
  ex->addWidget(exclude_1);
  ex->addWidget(exclude_8);
  ex->addStretch();
  v->addLayout(ex);
  v->addWidget(separator(this));

  v->addWidget(section("编译时同步修改（成功后保存回 PDS）", this));
  auto* mrow = new QHBoxLayout;
  mod_machine = new QCheckBox("编译时改机型", this);
  mod_machine->setToolTip(
      "勾选后，每个文件编译前在恒强“编译选项”中改为所选机型再编译，\n"
      "编译成功后保存回 PDS（原生小槽文件如 H3→H2-2 也能改）");
  // Entries are the id followed by the description in full-width brackets, the form machine_id_of
  // takes apart again. The texts are converted with explicit lengths, so they need no terminating
  // zero.
  machine_list = new QComboBox(this);
  machine_list->setFixedHeight(26);
  for (const auto& t : core::MACHINE_TYPES)
    machine_list->addItem(QString::fromUtf8(t.id.data(), static_cast<int>(t.id.size())) + "（" +
                          QString::fromUtf8(t.description.data(), static_cast<int>(t.description.size())) +
                          "）");
  // toggled fires only when the state changes, so an input whose checkbox starts unticked has to
  // be disabled by hand. The width and needle rows do the same.
  machine_list->setEnabled(false);
  connect(mod_machine, &QCheckBox::toggled, machine_list, &QWidget::setEnabled);
  mrow->addWidget(mod_machine);
  mrow->addWidget(machine_list, 1);
  v->addLayout(mrow);

  auto* wrow = new QHBoxLayout;
  mod_width = new QCheckBox("编译时改宽度（英寸）", this);
  width_box = number_box(1, 400, 52, 72, this);
  width_box->setEnabled(false);
  connect(mod_width, &QCheckBox::toggled, width_box, &QWidget::setEnabled);
  wrow->addWidget(mod_width);
  wrow->addWidget(width_box);
  wrow->addStretch();
  v->addLayout(wrow);

  auto* nrow = new QHBoxLayout;
  mod_needle = new QCheckBox("编译时改针/寸", this);
  needle_box = number_box(1, 32, 12, 72, this);
  needle_box->setEnabled(false);
  connect(mod_needle, &QCheckBox::toggled, needle_box, &QWidget::setEnabled);
  nrow->addWidget(mod_needle);
  nrow->addWidget(needle_box);
  nrow->addStretch();
  v->addLayout(nrow);

  backup_info = new QCheckBox("编译修改前自动备份", this);
  backup_info->setChecked(true);
  // Shown ticked and locked, as information: the user cannot change it, and neither values nor
  // set_values touches it.
  backup_info->setEnabled(false);
  backup_info->setToolTip(
      "勾选编译时改机型/宽度/针寸后，编译前自动备份到\n"
      "工具目录 _internal\\compile_backups（不污染PDS文件夹），\n"
      "可通过主面板“撤回修改”恢复");
  v->addWidget(backup_info);
  v->addWidget(separator(this));

  auto* rrow = new QHBoxLayout;
  restart = new QCheckBox("每编译", this);
  // Restarting starts switched on, after every 4 files. Unlike the inputs above, the number stays
  // editable when the box is unticked, and values still returns it.
  restart->setChecked(true);
  restart_box = number_box(1, 999, 4, 60, this);
  rrow->addWidget(restart);
  rrow->addWidget(restart_box);
  rrow->addWidget(new QLabel("个文件重启恒强", this));
  rrow->addStretch();
  v->addLayout(rrow);
  v->addStretch();

  auto* done = brand_btn("完 成", 32, 120, this);
  // Closing a visible QDialog goes through reject(), so exec() returns Rejected here as well; the
  // result code says nothing about the settings, which stay in the widgets.
  connect(done, &QPushButton::clicked, this, &QDialog::close);
  v->addWidget(done, 0, Qt::AlignHCenter);
}

}  // namespace tramelo::app
