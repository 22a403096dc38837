#include "core/workbooks/template_fill.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <pugixml.hpp>
#include <zip.h>

namespace tramelo::core {

namespace {

constexpr const char* REL_NS_SHARED_STRINGS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
constexpr const char* CT_SHARED_STRINGS =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
// Built-in number format "h:mm:ss".
constexpr int NUMFMT_TIME = 21;

[[noreturn]] void fail(const std::string& what) { throw WorkbookError("模板无法读取: " + what); }

// ---- XML by local name: generators differ in the prefixes they use ----

std::string_view local_name(const pugi::xml_node& n) {
  std::string_view name = n.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string prefix_of(const pugi::xml_node& n) {
  std::string_view name = n.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

pugi::xml_node child(const pugi::xml_node& n, std::string_view local) {
  for (auto c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c) == local) return c;
  return {};
}

std::vector<pugi::xml_node> children(const pugi::xml_node& n, std::string_view local) {
  std::vector<pugi::xml_node> out;
  for (auto c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c) == local) out.push_back(c);
  return out;
}

pugi::xml_node root_element(pugi::xml_document& doc) { return doc.document_element(); }

// Creates an element with the parent's prefix, before `before` or at the end.
pugi::xml_node make(pugi::xml_node parent, std::string_view local, pugi::xml_node before = {}) {
  const std::string name = prefix_of(parent) + std::string(local);
  return before ? parent.insert_child_before(name.c_str(), before)
                : parent.append_child(name.c_str());
}

constexpr unsigned PARSE_FLAGS =
    (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_declaration | pugi::parse_ws_pcdata_single;

void parse(pugi::xml_document& doc, const std::string& bytes, const std::string& part) {
  const auto r = doc.load_buffer(bytes.data(), bytes.size(), PARSE_FLAGS, pugi::encoding_utf8);
  if (!r) fail(part + ": " + r.description());
}

std::string serialise(const pugi::xml_document& doc) {
  std::ostringstream out;
  // The part's own declaration node is kept by the parser and printed here.
  const bool has_decl = doc.first_child().type() == pugi::node_declaration;
  if (!has_decl) out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

// ---- package paths ----

std::string dir_of(const std::string& part) {
  const auto slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

std::string rels_of(const std::string& part) {
  const auto slash = part.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
  return dir + "_rels/" + name + ".rels";
}

// Resolves a relationship target against the folder of its source part.
std::string resolve(const std::string& base_dir, std::string target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  std::vector<std::string> parts;
  std::string full = base_dir + target;
  std::size_t start = 0;
  while (start <= full.size()) {
    auto slash = full.find('/', start);
    if (slash == std::string::npos) slash = full.size();
    const std::string seg = full.substr(start, slash - start);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

bool type_is(const pugi::xml_node& rel, std::string_view suffix) {
  std::string_view t = rel.attribute("Type").value();
  return t.size() >= suffix.size() && t.substr(t.size() - suffix.size()) == suffix;
}

// ---- the zip archive ----

struct ZipDeleter {
  void operator()(zip_t* z) const { zip_discard(z); }
};

class Package {
 public:
  explicit Package(const std::string& bytes) : bytes_(bytes) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &err);
    if (!src) fail(zip_error_strerror(&err));
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!z) {
      zip_source_free(src);
      const std::string msg = zip_error_strerror(&err);
      zip_error_fini(&err);
      fail(msg);
    }
    zip_.reset(z);
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      if (name) names_.emplace_back(name);
    }
  }

  bool has(const std::string& part) const {
    return replaced_.count(part) ||
           (!removed_.count(part) && std::find(names_.begin(), names_.end(), part) != names_.end());
  }

  std::string read(const std::string& part) const {
    if (auto it = replaced_.find(part); it != replaced_.end()) return it->second;
    zip_stat_t st;
    if (zip_stat(zip_.get(), part.c_str(), ZIP_FL_ENC_RAW, &st) != 0) fail("缺少 " + part);
    zip_file_t* f = zip_fopen_index(zip_.get(), st.index, 0);
    if (!f) fail("无法读取 " + part);
    std::string data(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t got = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) fail("无法读取 " + part);
    return data;
  }

  void write(const std::string& part, std::string data) { replaced_[part] = std::move(data); }
  void remove(const std::string& part) {
    replaced_.erase(part);
    removed_.insert(part);
  }

  // The new archive: [Content_Types].xml first, then every part in its old
  // order; parts that did not change are copied without recompressing.
  std::string build() const {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!buf) throw WorkbookError("工作簿写入失败");
    zip_t* out = zip_open_from_source(buf, ZIP_TRUNCATE, &err);
    if (!out) {
      zip_source_free(buf);
      throw WorkbookError("工作簿写入失败");
    }
    zip_source_keep(buf);
    auto add_failed = [&] {
      zip_discard(out);
      zip_source_free(buf);
      throw WorkbookError("工作簿写入失败");
    };

    std::vector<std::string> order;
    const std::string ct = "[Content_Types].xml";
    order.push_back(ct);
    for (const auto& n : names_)
      if (n != ct && !removed_.count(n)) order.push_back(n);
    for (const auto& [n, data] : replaced_)
      if (std::find(order.begin(), order.end(), n) == order.end()) order.push_back(n);

    for (const auto& name : order) {
      zip_source_t* s = nullptr;
      time_t mtime = 0;
      zip_stat_t st;
      const bool old = zip_stat(zip_.get(), name.c_str(), ZIP_FL_ENC_RAW, &st) == 0;
      if (old && (st.valid & ZIP_STAT_MTIME)) mtime = st.mtime;
      if (auto it = replaced_.find(name); it != replaced_.end()) {
        s = zip_source_buffer(out, it->second.data(), it->second.size(), 0);
      } else if (old) {
        s = zip_source_zip(out, zip_.get(), st.index, 0, 0, -1);
      }
      if (!s) add_failed();
      const zip_int64_t idx = zip_file_add(out, name.c_str(), s, ZIP_FL_ENC_UTF_8);
      if (idx < 0) {
        zip_source_free(s);
        add_failed();
      }
      if (replaced_.count(name)) {
        zip_set_file_compression(out, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 6);
        if (mtime) zip_file_set_mtime(out, static_cast<zip_uint64_t>(idx), mtime, 0);
      }
    }
    if (zip_close(out) != 0) add_failed();

    std::string result;
    zip_stat_t st;
    if (zip_source_stat(buf, &st) != 0 || zip_source_open(buf) != 0) {
      zip_source_free(buf);
      throw WorkbookError("工作簿写入失败");
    }
    result.resize(static_cast<std::size_t>(st.size));
    const zip_int64_t got = zip_source_read(buf, result.data(), st.size);
    zip_source_close(buf);
    zip_source_free(buf);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) throw WorkbookError("工作簿写入失败");
    return result;
  }

 private:
  const std::string& bytes_;
  std::unique_ptr<zip_t, ZipDeleter> zip_;
  std::vector<std::string> names_;
  std::map<std::string, std::string> replaced_;
  std::set<std::string> removed_;
};

// ---- cell references ----

bool parse_ref(std::string_view s, CellRef& ref) {
  std::size_t i = 0;
  int col = 0;
  while (i < s.size() && s[i] >= 'A' && s[i] <= 'Z') col = col * 26 + (s[i++] - 'A' + 1);
  if (col == 0 || i == s.size()) return false;
  int row = 0;
  auto [p, ec] = std::from_chars(s.data() + i, s.data() + s.size(), row);
  if (ec != std::errc() || p != s.data() + s.size() || row < 1) return false;
  ref = {row, col - 1};
  return true;
}

std::string number_text(double v) {
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : "0";
}

// Whether a number format shows a date or time.
bool is_date_format(int id, const std::map<int, std::string>& custom) {
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
      (id >= 50 && id <= 58))
    return true;
  auto it = custom.find(id);
  if (it == custom.end()) return false;
  const std::string& code = it->second;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {  // quoted literal text
      const auto end = code.find('"', i + 1);
      if (end == std::string::npos) break;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is literal or padding
    } else if (c == '[') {  // colour or condition, except elapsed-time units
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
      doc_.load_string(
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
          "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"0\" "
          "uniqueCount=\"0\"/>",
          PARSE_FLAGS);
      changed_ = true;  // a new part must be written even when no text is added
    }
    sst_ = root_element(doc_);
    int i = 0;
    for (const auto& si : children(sst_, "si")) {
      const auto t = child(si, "t");
      if (t && !child(si, "r")) index_.emplace(t.text().get(), i);
      ++i;
    }
    count_ = i;
  }

  int index_of(const std::string& text) {
    ++refs_added_;
    if (auto it = index_.find(text); it != index_.end()) return it->second;
    auto si = make(sst_, "si");
    auto t = make(si, "t");
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' ||
                          text.back() == '\t' || text.find('\n') != std::string::npos))
      t.append_attribute("xml:space") = "preserve";
    t.text().set(text.c_str());
    index_.emplace(text, count_);
    changed_ = true;
    return count_++;
  }

  void store() {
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
    if (part_.empty() || !pkg_.has(part_)) return;
    parse(doc_, pkg_.read(part_), part_);
    auto root = root_element(doc_);
    if (auto fmts = child(root, "numFmts"))
      for (const auto& f : children(fmts, "numFmt"))
        custom_[f.attribute("numFmtId").as_int(-1)] = f.attribute("formatCode").value();
    cell_xfs_ = child(root, "cellXfs");
    if (cell_xfs_) xfs_ = children(cell_xfs_, "xf");
  }

  // A style index that shows a time: the cell's own when its format already
  // shows a date or time, else a copy of it with h:mm:ss.
  int time_style(int s) {
    if (auto it = time_styles_.find(s); it != time_styles_.end()) return it->second;
    if (!cell_xfs_) fail("样式表缺少 cellXfs");
    const auto xf = s >= 0 && static_cast<std::size_t>(s) < xfs_.size() ? xfs_[static_cast<std::size_t>(s)]
                                                                          : pugi::xml_node();
    if (xf && is_date_format(xf.attribute("numFmtId").as_int(0), custom_)) return time_styles_[s] = s;
    pugi::xml_node copy = xf ? cell_xfs_.append_copy(xf) : make(cell_xfs_, "xf");
    if (!copy.attribute("numFmtId")) copy.append_attribute("numFmtId");
    copy.attribute("numFmtId") = NUMFMT_TIME;
    if (!copy.attribute("applyNumberFormat")) copy.append_attribute("applyNumberFormat");
    copy.attribute("applyNumberFormat") = 1;
    xfs_.push_back(copy);
    if (!cell_xfs_.attribute("count")) cell_xfs_.append_attribute("count");
    cell_xfs_.attribute("count") = static_cast<unsigned long long>(xfs_.size());
    changed_ = true;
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

class SheetXml {
 public:
  SheetXml(Package& pkg, std::string part) : pkg_(pkg), part_(std::move(part)) {
    parse(doc_, pkg_.read(part_), part_);
    ws_ = root_element(doc_);
    data_ = child(ws_, "sheetData");
    if (!data_) fail(part_ + " 缺少 sheetData");
    // Rows and cells may leave their positions implicit; make them explicit
    // so they can be found and new ones placed in order.
    int row_no = 0;
    for (auto row : children(data_, "row")) {
      row_no = row.attribute("r").as_int(row_no + 1);
      if (!row.attribute("r")) row.append_attribute("r") = row_no;
      auto& cells = rows_[row_no];
      cells.node = row;
      int col = -1;
      for (auto c : children(row, "c")) {
        CellRef ref{row_no, col + 1};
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

  void clear(const CellRange& r) {
    for (auto it = rows_.lower_bound(r.first.row); it != rows_.end() && it->first <= r.last.row; ++it) {
      auto& cells = it->second.cells;
      for (auto c = cells.lower_bound(r.first.col); c != cells.end() && c->first <= r.last.col; ++c)
        empty(c->second);
    }
  }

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

  static void empty(pugi::xml_node c) {
    for (const char* name : {"f", "v", "is"})
      while (auto n = child(c, name)) c.remove_child(n);
    c.remove_attribute("t");
    c.remove_attribute("vm");
    c.remove_attribute("cm");
  }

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

}  // namespace

std::string cell_name(CellRef ref) {
  std::string col;
  for (int c = ref.col + 1; c > 0; c = (c - 1) / 26) col.insert(col.begin(), static_cast<char>('A' + (c - 1) % 26));
  return col + std::to_string(ref.row);
}

std::string fill_template_workbook(const std::string& template_bytes, const TemplateEdit& edit) {
  Package pkg(template_bytes);

  // The workbook part, from the package relationships.
  pugi::xml_document root_rels;
  parse(root_rels, pkg.read("_rels/.rels"), "_rels/.rels");
  std::string wb_part;
  for (const auto& rel : children(root_element(root_rels), "Relationship"))
    if (type_is(rel, "/officeDocument")) wb_part = resolve("", rel.attribute("Target").value());
  if (wb_part.empty()) fail("找不到工作簿");

  pugi::xml_document wb;
  parse(wb, pkg.read(wb_part), wb_part);
  auto wb_root = root_element(wb);
  const std::string wb_rels_part = rels_of(wb_part);
  pugi::xml_document wb_rels;
  parse(wb_rels, pkg.read(wb_rels_part), wb_rels_part);
  auto rels_root = root_element(wb_rels);

  // The active sheet.
  int active = 0;
  if (auto views = child(wb_root, "bookViews"))
    if (auto view = child(views, "workbookView")) active = view.attribute("activeTab").as_int(0);
  const auto sheets = children(child(wb_root, "sheets"), "sheet");
  if (sheets.empty()) fail("工作簿没有工作表");
  if (active < 0 || static_cast<std::size_t>(active) >= sheets.size()) active = 0;
  std::string rid;
  for (auto a = sheets[static_cast<std::size_t>(active)].first_attribute(); a; a = a.next_attribute()) {
    std::string_view n = a.name();
    if (n.size() > 3 && n.substr(n.size() - 3) == ":id") rid = a.value();
  }
  std::string sheet_part, sst_part, styles_part, chain_part;
  pugi::xml_node chain_rel;
  for (const auto& rel : children(rels_root, "Relationship")) {
    const std::string target = resolve(dir_of(wb_part), rel.attribute("Target").value());
    if (rid == rel.attribute("Id").value()) sheet_part = target;
    if (type_is(rel, "/sharedStrings")) sst_part = target;
    if (type_is(rel, "/styles")) styles_part = target;
    if (type_is(rel, "/calcChain")) {
      chain_part = target;
      chain_rel = rel;
    }
  }
  if (sheet_part.empty()) fail("找不到活动工作表");

  pugi::xml_document ct;
  parse(ct, pkg.read("[Content_Types].xml"), "[Content_Types].xml");
  auto ct_root = root_element(ct);
  bool ct_changed = false, rels_changed = false;

  const bool had_sst = !sst_part.empty() && pkg.has(sst_part);
  if (sst_part.empty()) {
    sst_part = resolve(dir_of(wb_part), "sharedStrings.xml");
    std::set<std::string> ids;
    for (const auto& rel : children(rels_root, "Relationship")) ids.insert(rel.attribute("Id").value());
    std::string id;
    for (int i = 1; ids.count(id = "rId" + std::to_string(i)); ++i) {
    }
    auto rel = make(rels_root, "Relationship");
    rel.append_attribute("Id") = id.c_str();
    rel.append_attribute("Type") = REL_NS_SHARED_STRINGS;
    rel.append_attribute("Target") = "sharedStrings.xml";
    rels_changed = true;
  }
  if (!had_sst) {
    auto o = make(ct_root, "Override");
    o.append_attribute("PartName") = ("/" + sst_part).c_str();
    o.append_attribute("ContentType") = CT_SHARED_STRINGS;
    ct_changed = true;
  }

  SharedStrings sst(pkg, sst_part, had_sst);
  Styles styles(pkg, styles_part);
  SheetXml sheet(pkg, sheet_part);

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
        const int s = styles.time_style(c.attribute("s").as_int(0));
        if (!c.attribute("s")) c.append_attribute("s");
        c.attribute("s") = s;
        sheet.set_value(c, nullptr, number_text(value.number));
        break;
      }
    }
  }

  // The calculation chain would list cells that no longer hold formulas; drop
  // it and have every program recalculate the whole workbook on load.
  if (!chain_part.empty()) {
    pkg.remove(chain_part);
    rels_root.remove_child(chain_rel);
    rels_changed = true;
    for (const auto& o : children(ct_root, "Override"))
      if (std::string_view(o.attribute("PartName").value()) == "/" + chain_part) {
        ct_root.remove_child(o);
        ct_changed = true;
      }
  }
  auto calc = child(wb_root, "calcPr");
  if (!calc) {
    // calcPr follows these in the workbook's schema order.
    pugi::xml_node after;
    for (const char* name : {"fileVersion", "fileSharing", "workbookPr", "workbookProtection",
                             "bookViews", "sheets", "functionGroups", "externalReferences",
                             "definedNames"})
      if (auto n = child(wb_root, name)) after = n;
    const std::string name = prefix_of(wb_root) + "calcPr";
    calc = after ? wb_root.insert_child_after(name.c_str(), after) : wb_root.append_child(name.c_str());
  }
  if (!calc.attribute("fullCalcOnLoad")) calc.append_attribute("fullCalcOnLoad");
  calc.attribute("fullCalcOnLoad") = "1";

  sheet.store();
  sst.store();
  styles.store();
  pkg.write(wb_part, serialise(wb));
  if (rels_changed) pkg.write(wb_rels_part, serialise(wb_rels));
  if (ct_changed) pkg.write("[Content_Types].xml", serialise(ct));
  return pkg.build();
}

}  // namespace tramelo::core
