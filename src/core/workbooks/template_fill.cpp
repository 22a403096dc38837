/*
 * Applies a set of cell edits to the active sheet of an existing .xlsx package while leaving its
 * layout in place. The package's XML parts are parsed into documents, the edits change those
 * documents in memory, and each part is serialised back before the package is built again. Text
 * goes into the shared strings table and the cell holds only its index; times may add a style to
 * the style sheet. Row, cell and style handles point into the parsed documents, so each helper
 * owns its document and refers to one package that must outlive it. Nothing reaches the package
 * until the store calls run.
 */
#include "core/workbooks/template_fill.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>

#include "core/workbooks/xlsx_package.h"

namespace tramelo::core {

namespace {

using namespace xlsx;

constexpr const char* REL_NS_SHARED_STRINGS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
constexpr const char* CT_SHARED_STRINGS =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
// Built-in number format "h:mm:ss".
constexpr int NUMFMT_TIME = 21;

// ---- cell references ----

bool parse_ref(std::string_view s, CellRef& ref) {
  // Columns are read as base 26 with digits 1 to 26 and stored zero-based, while rows stay
  // one-based: "AB7" gives 1 * 26 + 2 = 28, so column 27 in row 7.
  std::size_t i = 0;
  int col = 0;
  while (i < s.size() && s[i] >= 'A' && s[i] <= 'Z') col = col * 26 + (s[i++] - 'A' + 1);
  if (col == 0 || i == s.size()) return false;
  int row = 0;
  auto [p, ec] = std::from_chars(s.data() + i, s.data() + s.size(), row);
  // The whole text must be used up, so "B7:C9" and "$B$7" are refused. `ref` is assigned only on
  // success, and callers can rely on it keeping its old value otherwise.
  if (ec != std::errc() || p != s.data() + s.size() || row < 1) return false;
  ref = {row, col - 1};
  return true;
}

// Uses to_chars because it gives the shortest text that reads back as the same double and ignores
// the locale; a decimal comma would be invalid in the sheet's XML.
std::string number_text(double v) {
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : "0";
}

// Whether a number format shows a date or time.
bool is_date_format(int id, const std::map<int, std::string>& custom) {
  // Built-in formats are known by id alone and need no numFmt entry, so they are settled before
  // the custom codes are looked up.
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
      (id >= 50 && id <= 58))
    return true;
  auto it = custom.find(id);
  if (it == custom.end()) return false;
  const std::string& code = it->second;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    // Quoted text is skipped whole, so the letters in "days" do not make a plain number format
    // look like a date. A quote that is never closed ends the scan with false.
    if (c == '"') {  // quoted literal text
      const auto end = code.find('"', i + 1);
      if (end == std::string::npos) break;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is literal or padding
    } else if (c == '[') {  // colour or condition, except elapsed-time units
      // "[Red]0.00" must not count as a date because of the d in Red, so the bracket is skipped.
      // "[hh]:mm" does count: its content is one of the letters h, m or s, repeated.
      const auto end = code.find(']', i);
      if (end == std::string::npos) break;
      const std::string inside = code.substr(i + 1, end - i - 1);
      if (!inside.empty() && std::string("hHmMsS").find(inside[0]) != std::string::npos &&
          inside.find_first_not_of(inside[0]) == std::string::npos)
        return true;
      i = end;
    } else if (std::string("dDmMyYhHsS").find(c) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// ---- the parts this edit touches ----

class SharedStrings {
 public:
  SharedStrings(Package& pkg, std::string part, bool exists) : pkg_(pkg), part_(std::move(part)) {
    if (exists) {
      parse(doc_, pkg_.read(part_), part_);
    } else {
      parse_own(doc_,
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"0\" "
                "uniqueCount=\"0\"/>");
      changed_ = true;  // a new part must be written even when no text is added
    }
    sst_ = doc_.document_element();
    int i = 0;
    // Every si takes an index, but only plain ones can be reused: an entry with r runs carries its
    // own formatting, which would show up in the filled cell. For duplicates emplace keeps the
    // first index.
    for (const auto& si : children(sst_, "si")) {
      const auto t = child(si, "t");
      if (t && !child(si, "r")) index_.emplace(t.text().get(), i);
      ++i;
    }
    count_ = i;
  }

  // Returns the table index for a text, adding an entry at the end if there is none, so indexes
  // already used by other cells never shift. Each call counts as one cell reference, so call it
  // once per cell written.
  int index_of(const std::string& text) {
    ++refs_added_;
    if (auto it = index_.find(text); it != index_.end()) return it->second;
    auto si = make(sst_, "si");
    auto t = make(si, "t");
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' ||
                          text.back() == '\t' || text.find('\n') != std::string::npos))
      t.append_attribute("xml:space") = "preserve";
    // Leading or trailing blanks and line breaks are kept by spreadsheet programs only with
    // xml:space="preserve", which is why the attribute is set above.
    t.text().set(text.c_str());
    index_.emplace(text, count_);
    changed_ = true;
    return count_++;
  }

  void store() {
    // Reusing old texts adds no entry but still raises the reference count, so the part is written
    // in that case too. Three texts of which one is new turn count 40 and uniqueCount 30 into 43
    // and 31.
    if (!changed_ && refs_added_ == 0) return;
    const long long old_count = sst_.attribute("count").as_llong(0);
    if (sst_.attribute("count"))
      sst_.attribute("count") = old_count + refs_added_;
    else
      sst_.append_attribute("count") = refs_added_;
    if (!sst_.attribute("uniqueCount")) sst_.append_attribute("uniqueCount");
    sst_.attribute("uniqueCount") = count_;
    pkg_.write(part_, serialise(doc_));
  }

 private:
  Package& pkg_;
  std::string part_;
  pugi::xml_document doc_;
  pugi::xml_node sst_;
  std::map<std::string, int> index_;
  int count_ = 0;
  long long refs_added_ = 0;
  bool changed_ = false;
};

class Styles {
 public:
  Styles(Package& pkg, std::string part) : pkg_(pkg), part_(std::move(part)) {
    // With no style sheet cell_xfs_ stays null. That is accepted here, and only an edit that
    // writes a time gets as far as the failure in time_style.
    if (part_.empty() || !pkg_.has(part_)) return;
    parse(doc_, pkg_.read(part_), part_);
    auto root = doc_.document_element();
    if (auto fmts = child(root, "numFmts"))
      for (const auto& f : children(fmts, "numFmt"))
        custom_[f.attribute("numFmtId").as_int(-1)] = f.attribute("formatCode").value();
    cell_xfs_ = child(root, "cellXfs");
    if (cell_xfs_) xfs_ = children(cell_xfs_, "xf");
  }

  // A style index that shows a time: the cell's own when its format already
  // shows a date or time, else a copy of it with h:mm:ss.
  int time_style(int s) {
    // The cache gives all time cells of one original style the same copy; without it every time
    // cell would append another xf.
    if (auto it = time_styles_.find(s); it != time_styles_.end()) return it->second;
    if (!cell_xfs_) fail("样式表缺少 cellXfs");
    const auto xf = s >= 0 && static_cast<std::size_t>(s) < xfs_.size() ? xfs_[static_cast<std::size_t>(s)]
                                                                          : pugi::xml_node();
    if (xf && is_date_format(xf.attribute("numFmtId").as_int(0), custom_)) return time_styles_[s] = s;
    // The original xf is left alone because other cells may use it; the copy keeps its font,
    // borders and fill. An index outside the table gets a bare xf instead.
    pugi::xml_node copy = xf ? cell_xfs_.append_copy(xf) : make(cell_xfs_, "xf");
    if (!copy.attribute("numFmtId")) copy.append_attribute("numFmtId");
    copy.attribute("numFmtId") = NUMFMT_TIME;
    if (!copy.attribute("applyNumberFormat")) copy.append_attribute("applyNumberFormat");
    copy.attribute("applyNumberFormat") = 1;
    xfs_.push_back(copy);
    if (!cell_xfs_.attribute("count")) cell_xfs_.append_attribute("count");
    cell_xfs_.attribute("count") = static_cast<unsigned long long>(xfs_.size());
    changed_ = true;
    // A cell's s attribute is a position in cellXfs, so the copy must be last in both the XML and
    // xfs_. With 5 formats, the first copy becomes index 5.
    return time_styles_[s] = static_cast<int>(xfs_.size() - 1);
  }

  void store() {
    if (changed_) pkg_.write(part_, serialise(doc_));
  }

 private:
  Package& pkg_;
  std::string part_;
  pugi::xml_document doc_;
  std::map<int, std::string> custom_;
  pugi::xml_node cell_xfs_;
  std::vector<pugi::xml_node> xfs_;
  std::map<int, int> time_styles_;
  bool changed_ = false;
};

// Indexes the sheet's rows and cells by position, so that edits find existing cells and insert new
// ones in the ascending order the format requires. Rows are one-based and columns zero-based
// throughout.
class SheetXml {
 public:
  SheetXml(Package& pkg, std::string part) : pkg_(pkg), part_(std::move(part)) {
    parse(doc_, pkg_.read(part_), part_);
    ws_ = doc_.document_element();
    data_ = child(ws_, "sheetData");
    if (!data_) fail(part_ + " 缺少 sheetData");
    // Rows and cells may leave their positions implicit; make them explicit
    // so they can be found and new ones placed in order.
    int row_no = 0;
    for (auto row : children(data_, "row")) {
      // A row without a number follows the one before it: after row 5 it is row 6.
      row_no = row.attribute("r").as_int(row_no + 1);
      if (!row.attribute("r")) row.append_attribute("r") = row_no;
      auto& cells = rows_[row_no];
      cells.node = row;
      int col = -1;
      for (auto c : children(row, "c")) {
        CellRef ref{row_no, col + 1};
        // A cell without a readable reference sits right after the previous one, so after C it
        // becomes D, and the first in a row becomes A. The reference is written out, since a cell
        // inserted later would otherwise shift the implied position.
        if (!parse_ref(c.attribute("r").value(), ref)) {
          ref = {row_no, col + 1};
          if (!c.attribute("r")) c.append_attribute("r");
          c.attribute("r") = cell_name(ref).c_str();
        }
        col = ref.col;
        cells.cells[col] = c;
      }
    }
    if (auto cols = child(ws_, "cols"))
      for (const auto& c : children(cols, "col"))
        col_styles_.push_back({c.attribute("min").as_int(0) - 1, c.attribute("max").as_int(0) - 1,
                               c.attribute("style").as_int(0)});
  }

  // Empties only cells that exist and creates none, so a large range costs nothing for its blank
  // part. The cells stay in place with their styles.
  void clear(const CellRange& r) {
    for (auto it = rows_.lower_bound(r.first.row); it != rows_.end() && it->first <= r.last.row; ++it) {
      auto& cells = it->second.cells;
      for (auto c = cells.lower_bound(r.first.col); c != cells.end() && c->first <= r.last.col; ++c)
        empty(c->second);
    }
  }

  // Finds a cell or creates it, along with its row if needed. With rows 30 and 48 present, a
  // request for row 31 inserts it before 48.
  pugi::xml_node cell(CellRef ref) {
    auto& row = rows_[ref.row];
    if (!row.node) {
      auto next = rows_.upper_bound(ref.row);
      while (next != rows_.end() && !next->second.node) ++next;
      row.node = make(data_, "row", next != rows_.end() ? next->second.node : pugi::xml_node());
      row.node.append_attribute("r") = ref.row;
    }
    if (auto it = row.cells.find(ref.col); it != row.cells.end()) return it->second;
    auto next = row.cells.upper_bound(ref.col);
    auto c = make(row.node, "c", next != row.cells.end() ? next->second : pugi::xml_node());
    c.append_attribute("r") = cell_name(ref).c_str();
    // A new cell takes the row's or the column's style, as it would in Excel.
    int style = 0;
    // A row's style applies only when customFormat is set, and then it wins over the column's.
    // Column ranges were made zero-based on loading, so they compare directly with ref.col.
    if (row.node.attribute("customFormat").as_bool()) {
      style = row.node.attribute("s").as_int(0);
    } else {
      for (const auto& cs : col_styles_)
        if (ref.col >= cs.min && ref.col <= cs.max) style = cs.style;
    }
    if (style) c.append_attribute("s") = style;
    extend_spans(row.node, ref.col + 1);
    row.cells[ref.col] = c;
    extend_dimension(ref);
    return c;
  }

  // Removes content and formula but keeps the s attribute, so the template's formatting survives.
  // The type must go as well: a leftover t="s" would make a later number read as a shared string
  // index.
  static void empty(pugi::xml_node c) {
    for (const char* name : {"f", "v", "is"})
      while (auto n = child(c, name)) c.remove_child(n);
    c.remove_attribute("t");
    c.remove_attribute("vm");
    c.remove_attribute("cm");
  }

  // `type` is the cell's t attribute: "s" when `v` is a shared string index, null for a number,
  // which is the default type.
  void set_value(pugi::xml_node c, const char* type, const std::string& v) {
    empty(c);
    if (type) c.append_attribute("t") = type;
    make(c, "v").text().set(v.c_str());
  }

  // A formula's cached result was worked out for the template's values;
  // without it LibreOffice and WPS, which trust cached results, compute the
  // formula afresh as Excel does on the full recalculation asked for.
  void store() {
    for (auto& [r, row] : rows_)
      for (auto& [col, c] : row.cells)
        if (child(c, "f"))
          while (auto v = child(c, "v")) c.remove_child(v);
    pkg_.write(part_, serialise(doc_));
  }

 private:
  struct Row {
    pugi::xml_node node;
    std::map<int, pugi::xml_node> cells;
  };
  struct ColStyle {
    int min, max, style;
  };

  static void extend_spans(pugi::xml_node row, int col1) {
    auto spans = row.attribute("spans");
    if (!spans) return;
    int lo = 0, hi = 0;
    // The spans attribute is only an optional hint, so an unreadable one is dropped rather than
    // repaired. Otherwise it is widened: "1:8" with column 10 becomes "1:10".
    if (std::sscanf(spans.value(), "%d:%d", &lo, &hi) != 2) {
      row.remove_attribute(spans);
      return;
    }
    lo = std::min(lo, col1);
    hi = std::max(hi, col1);
    spans = (std::to_string(lo) + ":" + std::to_string(hi)).c_str();
  }

  void extend_dimension(CellRef ref) {
    auto dim = child(ws_, "dimension");
    if (!dim) return;
    std::string v = dim.attribute("ref").value();
    CellRef a, b;
    const auto colon = v.find(':');
    if (!parse_ref(v.substr(0, colon), a)) return;
    // A dimension may name a single cell, which then serves as both corners. "A1:J48" extended by
    // K50 becomes "A1:K50"; the area only ever grows.
    if (colon == std::string::npos || !parse_ref(v.substr(colon + 1), b)) b = a;
    a = {std::min(a.row, ref.row), std::min(a.col, ref.col)};
    b = {std::max(b.row, ref.row), std::max(b.col, ref.col)};
    dim.attribute("ref") = (cell_name(a) + ":" + cell_name(b)).c_str();
  }

  Package& pkg_;
  std::string part_;
  pugi::xml_document doc_;
  pugi::xml_node ws_, data_;
  std::map<int, Row> rows_;
  std::vector<ColStyle> col_styles_;
};


// The workbook's own XML parts that a fill may change besides the cells.
struct WorkbookXml {
  WorkbookParts parts;
  pugi::xml_document wb, rels, content_types;
  bool rels_changed = false, ct_changed = false;
};

// Loads the parts that tie the workbook together. A workbook whose active sheet has no part path
// is rejected here, before any edit starts.
WorkbookXml open_workbook_xml(const Package& pkg) {
  WorkbookXml x;
  x.parts = locate_parts(pkg);
  if (x.parts.sheets[static_cast<std::size_t>(x.parts.active)].second.empty()) fail("找不到活动工作表");
  parse(x.wb, pkg.read(x.parts.workbook), x.parts.workbook);
  parse(x.rels, pkg.read(x.parts.workbook_rels), x.parts.workbook_rels);
  parse(x.content_types, pkg.read("[Content_Types].xml"), "[Content_Types].xml");
  return x;
}

// A workbook without a shared strings table gets one, with its relationship
// and content type. Returns whether the part existed before.
bool ensure_shared_strings(const Package& pkg, WorkbookXml& x) {
  auto rels_root = x.rels.document_element();
  const bool had = !x.parts.shared_strings.empty() && pkg.has(x.parts.shared_strings);
  if (x.parts.shared_strings.empty()) {
    x.parts.shared_strings = resolve(dir_of(x.parts.workbook), "sharedStrings.xml");
    std::set<std::string> ids;
    for (const auto& rel : children(rels_root, "Relationship")) ids.insert(rel.attribute("Id").value());
    std::string id;
    // Stops at the first free id: with rId1, rId2 and rId4 taken it picks rId3. Relationship ids
    // must be unique within the part.
    for (int i = 1; ids.count(id = "rId" + std::to_string(i)); ++i) {
    }
    auto rel = make(rels_root, "Relationship");
    rel.append_attribute("Id") = id.c_str();
    rel.append_attribute("Type") = REL_NS_SHARED_STRINGS;
    rel.append_attribute("Target") = "sharedStrings.xml";
    x.rels_changed = true;
  }
  // Tests the part itself, not the relationship, so a table that is referenced but absent from the
  // package is also declared and then created by SharedStrings.
  if (!had) {
    auto o = make(x.content_types.document_element(), "Override");
    o.append_attribute("PartName") = ("/" + x.parts.shared_strings).c_str();
    o.append_attribute("ContentType") = CT_SHARED_STRINGS;
    x.ct_changed = true;
  }
  return had;
}

void apply_edit(const TemplateEdit& edit, SheetXml& sheet, SharedStrings& sst, Styles& styles) {
  // Clearing comes first so that values written inside a cleared range survive. If the edit lists
  // a cell twice, the later value stands.
  for (const auto& range : edit.clear) sheet.clear(range);
  for (const auto& [ref, value] : edit.cells) {
    auto c = sheet.cell(ref);
    switch (value.kind) {
      case CellValue::Kind::Empty:
        SheetXml::empty(c);
        break;
      case CellValue::Kind::Text:
        sheet.set_value(c, "s", std::to_string(sst.index_of(xlsx_safe_text(value.text))));
        break;
      case CellValue::Kind::Number:
        sheet.set_value(c, nullptr, number_text(value.number));
        break;
      case CellValue::Kind::Time: {
        // Times are stored as fractions of a day, so 1:30:00 is 0.0625 and needs a time format to
        // be readable. The style is derived from the cell's current one, and set_value leaves it
        // untouched.
        const int s = styles.time_style(c.attribute("s").as_int(0));
        if (!c.attribute("s")) c.append_attribute("s");
        c.attribute("s") = s;
        sheet.set_value(c, nullptr, number_text(value.number));
        break;
      }
    }
  }
}

// The calculation chain would list cells that no longer hold formulas; drop
// it and have every program recalculate the whole workbook on load.
void ask_for_full_recalculation(Package& pkg, WorkbookXml& x) {
  // The chain's part, relationship and content type entry are removed together, as a leftover
  // entry would point to a part that is gone. Part names in the content types start with a slash,
  // unlike the package's own paths.
  const std::string& chain = x.parts.calc_chain;
  if (!chain.empty()) {
    pkg.remove(chain);
    auto rels_root = x.rels.document_element();
    for (const auto& rel : children(rels_root, "Relationship"))
      if (type_is(rel, "/calcChain")) rels_root.remove_child(rel);
    x.rels_changed = true;
    auto ct_root = x.content_types.document_element();
    for (const auto& o : children(ct_root, "Override"))
      if (std::string_view(o.attribute("PartName").value()) == "/" + chain) {
        ct_root.remove_child(o);
        x.ct_changed = true;
      }
  }
  auto wb_root = x.wb.document_element();
  auto calc = child(wb_root, "calcPr");
  if (!calc) {
    // calcPr follows these in the workbook's schema order.
    pugi::xml_node after;
    // The names are in schema order, so the last one found is the element calcPr has to follow.
    for (const char* name : {"fileVersion", "fileSharing", "workbookPr", "workbookProtection",
                             "bookViews", "sheets", "functionGroups", "externalReferences",
                             "definedNames"})
      if (auto n = child(wb_root, name)) after = n;
    const std::string name = prefix_of(wb_root) + "calcPr";
    calc = after ? wb_root.insert_child_after(name.c_str(), after) : wb_root.append_child(name.c_str());
  }
  if (!calc.attribute("fullCalcOnLoad")) calc.append_attribute("fullCalcOnLoad");
  calc.attribute("fullCalcOnLoad") = "1";
}

}  // namespace

std::string cell_name(CellRef ref) {
  std::string col;
  // Column letters have no zero digit, hence the c - 1 in both steps. Column 27 starts as c = 28,
  // giving B and then A, so "AB".
  for (int c = ref.col + 1; c > 0; c = (c - 1) / 26) col.insert(col.begin(), static_cast<char>('A' + (c - 1) % 26));
  return col + std::to_string(ref.row);
}

bool parse_cell_name(std::string_view text, CellRef& ref) { return parse_ref(text, ref); }

std::string fill_template_workbook(const std::string& template_bytes, const TemplateEdit& edit) {
  Package pkg(template_bytes);
  WorkbookXml x = open_workbook_xml(pkg);
  // Must run before SharedStrings is constructed, because it fills in the part's path when the
  // workbook has no table.
  const bool had_sst = ensure_shared_strings(pkg, x);

  SharedStrings sst(pkg, x.parts.shared_strings, had_sst);
  Styles styles(pkg, x.parts.styles);
  SheetXml sheet(pkg, x.parts.sheets[static_cast<std::size_t>(x.parts.active)].second);
  apply_edit(edit, sheet, sst, styles);
  ask_for_full_recalculation(pkg, x);

  // Stores wait until all edits are done, since each serialises its document as it stands. The
  // workbook part is always written because the recalculation flag is always set; relationships
  // and content types only when changed.
  sheet.store();
  sst.store();
  styles.store();
  pkg.write(x.parts.workbook, serialise(x.wb));
  if (x.rels_changed) pkg.write(x.parts.workbook_rels, serialise(x.rels));
  if (x.ct_changed) pkg.write("[Content_Types].xml", serialise(x.content_types));
  return pkg.build();
}

}  // namespace tramelo::core
