// Reading our own yarn ratio workbook back: the rows of a folder's files as
// an earlier run wrote them, so a run over part of the folder can keep the
// rows of the files it did not touch.
#include <map>
#include <set>

#include "core/config/app_config.h"
#include "core/config/fs_util.h"
#include "core/workbooks/template_fill.h"
#include "core/workbooks/xlsx_package.h"
#include "core/workbooks/yarn_workbook.h"

namespace tramelo::core {

namespace {

using namespace xlsx;

struct Value {
  bool number = false;
  double n = 0;
  std::string text;
};

// Every cell's value of a sheet by (row, column), shared strings resolved.
std::map<std::pair<int, int>, Value> sheet_values(const Package& pkg, const std::string& part,
                                                  const std::vector<std::string>& shared) {
  std::map<std::pair<int, int>, Value> out;
  pugi::xml_document doc;
  parse(doc, pkg.read(part), part);
  const auto data = child(doc.document_element(), "sheetData");
  for (const auto& row : children(data, "row"))
    for (const auto& c : children(row, "c")) {
      CellRef ref;
      if (!parse_cell_name(c.attribute("r").value(), ref)) continue;
      const std::string_view type = c.attribute("t").value();
      Value v;
      if (type == "s") {
        const auto i = static_cast<std::size_t>(child(c, "v").text().as_int(-1));
        if (i < shared.size()) v.text = shared[i];
      } else if (type == "inlineStr") {
        v.text = child(child(c, "is"), "t").text().get();
      } else if (type == "str") {
        v.text = child(c, "v").text().get();
      } else if (const auto val = child(c, "v")) {
        v.number = true;
        v.n = val.text().as_double();
      } else {
        continue;
      }
      out[{ref.row, ref.col}] = std::move(v);
    }
  return out;
}

// Row {n}'s file path from the custom document properties, by n.
std::map<int, std::string> row_paths(const Package& pkg) {
  std::map<int, std::string> out;
  const std::string part = "docProps/custom.xml";
  if (!pkg.has(part)) return out;
  pugi::xml_document doc;
  parse(doc, pkg.read(part), part);
  const std::string prefix = YARN_ROW_PROPERTY;
  for (const auto& p : doc.document_element().children()) {
    const std::string name = p.attribute("name").value();
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    out[std::stoi(digits)] = p.first_child().text().get();
  }
  return out;
}

}  // namespace

std::map<std::string, YarnFileRow> read_yarn_workbook_rows(const std::string& path) {
  std::map<std::string, YarnFileRow> rows;
  std::string bytes;
  if (!read_file(path, bytes)) return rows;
  try {
    const Package pkg(bytes);
    const WorkbookParts parts = locate_parts(pkg);
    std::string sheet;
    for (const auto& [name, part] : parts.sheets)
      if (name == YARN_SHEET_NAME) sheet = part;
    if (sheet.empty()) return rows;
    const auto cells = sheet_values(pkg, sheet, read_shared_strings(pkg, parts.shared_strings));
    const auto at = [&](int row, int col) -> const Value* {
      auto it = cells.find({row, col});
      return it == cells.end() ? nullptr : &it->second;
    };

    // The header row names the nozzle columns and the total column.
    std::map<int, int> nozzle_of_col;
    for (int col = 3;; ++col) {
      const Value* h = at(4, col);
      if (!h || h->number) break;
      const std::string prefix = "沙嘴";
      if (h->text.rfind(prefix, 0) != 0) break;
      nozzle_of_col[col] = std::stoi(h->text.substr(prefix.size()));
    }
    const int total_col = 3 + static_cast<int>(nozzle_of_col.size());

    const std::map<int, std::string> paths = row_paths(pkg);
    std::map<std::string, std::string> key_of_name;  // for the error lines below
    // File rows run from row 5 to the sum row, whose first cell is text.
    int row = 5;
    std::set<std::string> repeated;  // names an older workbook wrote twice
    for (; at(row, 0) && at(row, 0)->number; ++row) {
      const Value* name = at(row, 1);
      if (!name || name->text.empty()) continue;
      YarnFileRow r;
      r.name = name->text;
      if (const Value* p = at(row, 2); p && p->number) r.pieces = static_cast<int>(p->n);
      const Value* total = at(row, total_col);
      r.ok = total && total->number;
      if (r.ok) {
        r.total = static_cast<long long>(total->n);
        for (const auto& [col, nozzle] : nozzle_of_col)
          if (const Value* v = at(row, col); v && v->number && v->n != 0)
            r.weighted[nozzle] = static_cast<long long>(v->n);
      } else {
        r.error = "提取失败";
      }
      if (const auto it = paths.find(static_cast<int>(at(row, 0)->n)); it != paths.end()) r.path = it->second;
      const std::string key = r.path.empty() ? r.name : "path:" + r.path;
      key_of_name[r.name] = key;
      if (rows.count(key)) repeated.insert(key);
      rows[key] = std::move(r);
    }
    // The reasons of failed rows stand in the error lines under the note.
    const std::string mark = "⚠ 提取失败：", dash = " —— ";
    for (; row < 5 + 2 * static_cast<int>(rows.size() + repeated.size()) + 8; ++row) {
      const Value* v = at(row, 0);
      if (!v || v->text.rfind(mark, 0) != 0) continue;
      const std::string rest = v->text.substr(mark.size());
      const auto sep = rest.find(dash);
      if (sep == std::string::npos) continue;
      const auto key = key_of_name.find(rest.substr(0, sep));
      if (key == key_of_name.end()) continue;
      if (auto it = rows.find(key->second); it != rows.end() && !it->second.ok)
        it->second.error = rest.substr(sep + dash.size());
    }
    // A name that stood on two rows cannot say which file a row was: neither
    // is kept (a later run reads those files afresh).
    for (const auto& name : repeated) rows.erase(name);
  } catch (const std::exception& e) {
    // A workbook we cannot read back keeps nothing; the run writes rows for
    // the files it has and says so for the others.
    _slog("read_yarn_workbook_rows " + path + ": " + e.what());
    rows.clear();
  }
  return rows;
}

}  // namespace tramelo::core
