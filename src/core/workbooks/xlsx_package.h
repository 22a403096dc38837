// The OOXML package under a workbook: the zip archive of its parts, read and
// rebuilt with only the changed parts recompressed, and the XML helpers that
// find elements by local name (generators differ in the prefixes they use).
// Shared by the template filler and the read-back of our own workbooks.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

struct zip;

namespace tramelo::core::xlsx {

// Throws WorkbookError "模板无法读取: {what}".
[[noreturn]] void fail(const std::string& what);

// ---- XML by local name ----

std::string_view local_name(const pugi::xml_node& n);
// "x:" for an element named "x:sheet", empty without a prefix.
std::string prefix_of(const pugi::xml_node& n);
pugi::xml_node child(const pugi::xml_node& n, std::string_view local);
std::vector<pugi::xml_node> children(const pugi::xml_node& n, std::string_view local);
// Creates an element with the parent's prefix, before `before` or at the end.
pugi::xml_node make(pugi::xml_node parent, std::string_view local, pugi::xml_node before = {});

// Parses a part, keeping its declaration and whitespace-only text; a part
// that is not XML fails with its name.
void parse(pugi::xml_document& doc, const std::string& bytes, const std::string& part);
std::string serialise(const pugi::xml_document& doc);
// Parses a document written here (never fails on our own text).
void parse_own(pugi::xml_document& doc, const char* text);

// ---- package paths ----

// "xl/" for "xl/workbook.xml".
std::string dir_of(const std::string& part);
// "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
std::string rels_of(const std::string& part);
// A relationship target resolved against the folder of its source part.
std::string resolve(const std::string& base_dir, std::string target);
// Whether a relationship's type ends in `suffix` ("/styles").
bool type_is(const pugi::xml_node& rel, std::string_view suffix);

// ---- the archive ----

class Package {
 public:
  // Reads the archive in `bytes`, which must outlive the package. Throws
  // WorkbookError when it is not a zip archive.
  explicit Package(const std::string& bytes);
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  bool has(const std::string& part) const;
  // A part's bytes (the replaced ones when written). Throws when missing.
  std::string read(const std::string& part) const;
  void write(const std::string& part, std::string data);
  void remove(const std::string& part);
  // The new archive: [Content_Types].xml first, then every part in its old
  // order; parts that did not change are copied without recompressing.
  std::string build() const;

 private:
  struct ZipDeleter {
    void operator()(zip* z) const;
  };
  const std::string& bytes_;
  std::unique_ptr<zip, ZipDeleter> zip_;
  std::vector<std::string> names_;
  std::map<std::string, std::string> replaced_;
  std::set<std::string> removed_;
};

// ---- the parts of a workbook ----

struct WorkbookParts {
  std::string workbook;        // "xl/workbook.xml"
  std::string workbook_rels;   // its relationships part
  std::vector<std::pair<std::string, std::string>> sheets;  // (name, part), in tab order
  int active = 0;              // index into `sheets`
  std::string shared_strings;  // empty when the workbook has none
  std::string styles;
  std::string calc_chain;
};

// Finds the parts through the package and workbook relationships. Throws
// when the package holds no workbook or no sheet.
WorkbookParts locate_parts(const Package& pkg);

// The shared strings table as plain texts (rich runs joined).
std::vector<std::string> read_shared_strings(const Package& pkg, const std::string& part);

}  // namespace tramelo::core::xlsx
