/*
 * Opens a zipped workbook from memory, hands out its parts as strings and builds a new archive
 * with the edits applied. Writes and removals are held beside the archive as replaced and removed
 * names, so the opened archive itself stays unchanged until build() merges the three. The XML
 * helpers match elements without their namespace prefix. On top of both, the workbook is found by
 * following relationships: package to workbook, then workbook to sheets, styles and shared
 * strings.
 */
#include "core/workbooks/xlsx_package.h"

#include <algorithm>
#include <sstream>

#include <zip.h>

#include "core/workbooks/workbook_io.h"

namespace tramelo::core::xlsx {

namespace {

// With parse_eol off, carriage returns in text survive instead of being folded into line feeds.
// The last flag keeps whitespace that is an element's sole content, as in a cell text of one
// space.
constexpr unsigned PARSE_FLAGS =
    (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_declaration | pugi::parse_ws_pcdata_single;

[[noreturn]] void write_failed() { throw WorkbookError("工作簿写入失败"); }

}  // namespace

void fail(const std::string& what) { throw WorkbookError("模板无法读取: " + what); }

// ---- XML ----

std::string_view local_name(const pugi::xml_node& n) {
  // The returned view points into the document's own memory, so it must not outlive the node.
  std::string_view name = n.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string prefix_of(const pugi::xml_node& n) {
  std::string_view name = n.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

// Looks at direct children only. No match gives a null node, which pugixml lets callers query, so
// lookups can be chained without a check at each step.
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

pugi::xml_node make(pugi::xml_node parent, std::string_view local, pugi::xml_node before) {
  const std::string name = prefix_of(parent) + std::string(local);
  return before ? parent.insert_child_before(name.c_str(), before) : parent.append_child(name.c_str());
}

void parse(pugi::xml_document& doc, const std::string& bytes, const std::string& part) {
  const auto r = doc.load_buffer(bytes.data(), bytes.size(), PARSE_FLAGS, pugi::encoding_utf8);
  if (!r) fail(part + ": " + r.description());
}

void parse_own(pugi::xml_document& doc, const char* text) { doc.load_string(text, PARSE_FLAGS); }

std::string serialise(const pugi::xml_document& doc) {
  std::ostringstream out;
  // The part's own declaration node is kept by the parser and printed here.
  const bool has_decl = doc.first_child().type() == pugi::node_declaration;
  // Saving runs with format_no_declaration, which stops pugixml from adding its own default line,
  // so a part that came without a declaration gets one here.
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

// "xl/" with "../docProps/app.xml" gives the segments xl, .., docProps, app.xml; ".." drops xl,
// leaving "docProps/app.xml". A ".." at the root is ignored. A target with a leading slash counts
// from the package root and just loses the slash, as zip entry names carry none.
std::string resolve(const std::string& base_dir, std::string target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  std::vector<std::string> parts;
  const std::string full = base_dir + target;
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

// Comparing the end suffices because the transitional and strict forms of OOXML differ in the
// front of the type URI.
bool type_is(const pugi::xml_node& rel, std::string_view suffix) {
  std::string_view t = rel.attribute("Type").value();
  return t.size() >= suffix.size() && t.substr(t.size() - suffix.size()) == suffix;
}

// ---- the archive ----

void Package::ZipDeleter::operator()(zip* z) const { zip_discard(z); }

Package::Package(const std::string& bytes) : bytes_(bytes) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &err);
  if (!src) fail(zip_error_strerror(&err));
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!z) {
    // The archive takes over the source only when opening succeeds, so here it is still ours to
    // free. The message is copied before zip_error_fini() releases its storage.
    zip_source_free(src);
    const std::string msg = zip_error_strerror(&err);
    zip_error_fini(&err);
    fail(msg);
  }
  zip_.reset(z);
  // Names are taken raw, matching the flag read() and build() use for lookups.
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
      names_.emplace_back(name);
}

Package::~Package() = default;

bool Package::has(const std::string& part) const {
  return replaced_.count(part) ||
         (!removed_.count(part) && std::find(names_.begin(), names_.end(), part) != names_.end());
}

std::string Package::read(const std::string& part) const {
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

void Package::write(const std::string& part, std::string data) { replaced_[part] = std::move(data); }

// The pending replacement must go too, or has() and build() would still find the part. A later
// write() brings it back.
void Package::remove(const std::string& part) {
  replaced_.erase(part);
  removed_.insert(part);
}

std::string Package::build() const {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!buf) write_failed();
  zip_t* out = zip_open_from_source(buf, ZIP_TRUNCATE, &err);
  if (!out) {
    zip_source_free(buf);
    write_failed();
  }
  // The output archive owns one reference to the buffer and gives it up when closed or discarded.
  // This second one keeps the finished bytes readable afterwards, and each later path must free
  // it.
  zip_source_keep(buf);
  auto add_failed = [&] {
    zip_discard(out);
    zip_source_free(buf);
    write_failed();
  };

  std::vector<std::string> order;
  const std::string ct = "[Content_Types].xml";
  // Added up front and skipped in the loop below, because zip_file_add() refuses a name that is
  // already there.
  order.push_back(ct);
  for (const auto& n : names_)
    if (n != ct && !removed_.count(n)) order.push_back(n);
  // Parts new to the package, or written again after a removal, come last, in name order.
  for (const auto& [n, data] : replaced_)
    if (std::find(order.begin(), order.end(), n) == order.end()) order.push_back(n);

  for (const auto& name : order) {
    zip_source_t* s = nullptr;
    time_t mtime = 0;
    zip_stat_t st;
    const bool old = zip_stat(zip_.get(), name.c_str(), ZIP_FL_ENC_RAW, &st) == 0;
    if (old && (st.valid & ZIP_STAT_MTIME)) mtime = st.mtime;
    if (auto it = replaced_.find(name); it != replaced_.end())
      s = zip_source_buffer(out, it->second.data(), it->second.size(), 0);
    else if (old)
      s = zip_source_zip(out, zip_.get(), st.index, 0, 0, -1);
    if (!s) add_failed();
    const zip_int64_t idx = zip_file_add(out, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      // A source passes to the archive only when the add succeeds.
      zip_source_free(s);
      add_failed();
    }
    if (replaced_.count(name)) {
      zip_set_file_compression(out, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 6);
      // A replaced part keeps the time of the entry it stands in for; a new part has none, so
      // mtime is still 0 and is not set.
      if (mtime) zip_file_set_mtime(out, static_cast<zip_uint64_t>(idx), mtime, 0);
    }
  }
  // Compression and writing happen here. After a failed close the archive is still open, which is
  // why add_failed() may discard it.
  if (zip_close(out) != 0) add_failed();

  std::string result;
  zip_stat_t st;
  if (zip_source_stat(buf, &st) != 0 || zip_source_open(buf) != 0) {
    zip_source_free(buf);
    write_failed();
  }
  result.resize(static_cast<std::size_t>(st.size));
  const zip_int64_t got = zip_source_read(buf, result.data(), st.size);
  zip_source_close(buf);
  zip_source_free(buf);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) write_failed();
  return result;
}

// ---- the parts of a workbook ----

WorkbookParts locate_parts(const Package& pkg) {
  WorkbookParts parts;
  pugi::xml_document root_rels;
  parse(root_rels, pkg.read("_rels/.rels"), "_rels/.rels");
  for (const auto& rel : children(root_rels.document_element(), "Relationship"))
    if (type_is(rel, "/officeDocument")) parts.workbook = resolve("", rel.attribute("Target").value());
  if (parts.workbook.empty()) fail("找不到工作簿");

  pugi::xml_document wb;
  parse(wb, pkg.read(parts.workbook), parts.workbook);
  parts.workbook_rels = rels_of(parts.workbook);
  pugi::xml_document wb_rels;
  parse(wb_rels, pkg.read(parts.workbook_rels), parts.workbook_rels);
  std::map<std::string, std::string> by_id;
  for (const auto& rel : children(wb_rels.document_element(), "Relationship")) {
    const std::string target = resolve(dir_of(parts.workbook), rel.attribute("Target").value());
    by_id[rel.attribute("Id").value()] = target;
    if (type_is(rel, "/sharedStrings")) parts.shared_strings = target;
    if (type_is(rel, "/styles")) parts.styles = target;
    if (type_is(rel, "/calcChain")) parts.calc_chain = target;
  }

  const auto wb_root = wb.document_element();
  for (const auto& sheet : children(child(wb_root, "sheets"), "sheet")) {
    std::string rid;
    // The relationship id is found by its ":id" ending, since the prefix bound to that namespace
    // can vary; the plain sheetId attribute has no colon and does not match.
    for (auto a = sheet.first_attribute(); a; a = a.next_attribute()) {
      std::string_view n = a.name();
      if (n.size() > 3 && n.substr(n.size() - 3) == ":id") rid = a.value();
    }
    // A sheet whose relationship is not found keeps its place with an empty part name, so
    // activeTab still indexes the right tab.
    parts.sheets.emplace_back(sheet.attribute("name").value(), by_id.count(rid) ? by_id[rid] : "");
  }
  if (parts.sheets.empty()) fail("工作簿没有工作表");
  if (auto views = child(wb_root, "bookViews"))
    if (auto view = child(views, "workbookView")) parts.active = view.attribute("activeTab").as_int(0);
  // An activeTab outside the list, such as 5 with three sheets, falls back to the first sheet.
  if (parts.active < 0 || static_cast<std::size_t>(parts.active) >= parts.sheets.size()) parts.active = 0;
  return parts;
}

std::vector<std::string> read_shared_strings(const Package& pkg, const std::string& part) {
  std::vector<std::string> out;
  if (part.empty() || !pkg.has(part)) return out;
  pugi::xml_document doc;
  parse(doc, pkg.read(part), part);
  for (const auto& si : children(doc.document_element(), "si")) {
    std::string text;
    if (const auto t = child(si, "t")) text = t.text().get();
    for (const auto& r : children(si, "r"))
      if (const auto t = child(r, "t")) text += t.text().get();
    // Cells refer to these texts by position, so an item without text still adds an empty string.
    // Runs "Red " and "yarn" join to "Red yarn"; phonetic hints sit in other elements and stay
    // out.
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace tramelo::core::xlsx
