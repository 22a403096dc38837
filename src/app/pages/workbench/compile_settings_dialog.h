// "编译设置": the compile options that do not fit on the compile panel. The
// controls belong to the workbench; the dialog only arranges them, and every
// change takes effect at once ("完 成" only closes it).
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace tramelo::app {

class CompileSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CompileSettingsDialog(QWidget* parent = nullptr);

  QCheckBox* auto_sheet = nullptr;       // "编译自动生成上机表"
  QCheckBox* gen_yarn = nullptr;         // "编译生成纱线配比表"
  QCheckBox* exclude_1 = nullptr;        // "去1号废纱"
  QCheckBox* exclude_8 = nullptr;        // "去8号废纱"
  QCheckBox* mod_machine = nullptr;      // "编译时改机型"
  QComboBox* machine_list = nullptr;
  QCheckBox* mod_width = nullptr;        // "编译时改宽度（英寸）"
  QSpinBox* width_box = nullptr;
  QCheckBox* mod_needle = nullptr;       // "编译时改针/寸"
  QSpinBox* needle_box = nullptr;
  QCheckBox* backup_info = nullptr;      // "编译修改前自动备份"
  QCheckBox* restart = nullptr;          // "每编译"
  QSpinBox* restart_box = nullptr;

  // The identifier of a machine type entry "{identifier}（{description}）".
  static QString machine_id_of(const QString& entry);
  // Selects the entry of a known identifier; false when unknown.
  bool select_machine(const QString& id);
};

}  // namespace tramelo::app
