// "编译设置": the compile options that do not fit on the compile panel. The
// controls belong to the workbench; the dialog only arranges them, and every
// change takes effect at once ("完 成" only closes it).
#pragma once

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

#include "core/workbench/batch.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace tramelo::app {

// What the dialog's controls say, as the compile run reads them.
struct CompileSettingsValues {
  bool auto_sheet = false;             // "编译自动生成上机表"
  bool gen_yarn = false;               // "编译生成纱线配比表"
  bool exclude_1 = true;               // "去1号废纱"
  bool exclude_8 = true;               // "去8号废纱"
  std::optional<QString> mod_machine;  // the identifier, when "编译时改机型" is ticked
  std::optional<int> mod_width;        // when "编译时改宽度（英寸）" is ticked
  std::optional<int> mod_needle;       // when "编译时改针/寸" is ticked
  bool restart_enabled = true;         // "每编译"
  int restart_interval = 4;            // its number, also when unticked

  std::vector<int> exclude_nozzles() const;
  core::WorkbenchOutputChoices outputs() const;
};

class CompileSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CompileSettingsDialog(QWidget* parent = nullptr);

  CompileSettingsValues values() const;
  // Sets every control as `v` says; a change value that is absent unticks
  // its box and leaves its number as it is.
  void set_values(const CompileSettingsValues& v);
  // A folder load ticks "编译自动生成上机表".
  void set_auto_sheet(bool on);
  // A folder load presets the change values from its first file; a value
  // whose box is ticked is the user's choice and stays.
  void preset_changes(const QString& type, std::optional<int> width, std::optional<int> needle);
  // The number shown beside each change box, ticked or not.
  QString machine_text() const;
  int width_value() const;
  int needle_value() const;

  // The identifier of a machine type entry "{identifier}（{description}）".
  static QString machine_id_of(const QString& entry);
  // Selects the entry of a known identifier; false when unknown.
  bool select_machine(const QString& id);

 private:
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
};

}  // namespace tramelo::app
