/*
 * Builds the yarn ratio workbook as xlsx bytes in memory. yarn_row_of weights one file's reading
 * by its pieces and yarn_totals adds the rows up; the sheet writer works those totals out once, in
 * its constructor, and draws the rows of the sheet from them, top to bottom.
 * read_yarn_workbook_rows parses the result in a later run, so the header texts, the numeric first
 * column and the wording of the error lines are a format that both sides share.
 */
#include "core/workbooks/yarn_workbook.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include <xlsxwriter.h>

#include "core/workbooks/workbook_io.h"

namespace tramelo::core {

namespace {

constexpr unsigned BRAND = 0x2D7FD3;
constexpr unsigned DARK = 0x1B4B8F;
constexpr unsigned LIGHT_FILL = 0xEAF3FC;
constexpr unsigned BORDER = 0xB9C8D8;
constexpr unsigned RED = 0xC0392B;
constexpr unsigned NOTE_GREY = 0x6B7787;
constexpr unsigned WASTE_GREY = 0x9AA5B1;
// Lies outside the 24-bit RGB range, so it cannot clash with a real colour, white (0xFFFFFF)
// included.
constexpr unsigned NO_COLOUR = 0xFFFFFFFF;

constexpr const char* COUNT_FORMAT = "#,##0";
// The percent sign is quoted and so plain text: a cell holding 75 shows 75.00%. Unquoted, the
// spreadsheet would multiply by 100 and show 7500.00%.
constexpr const char* SHARE_FORMAT = "0.00\"%\"";

enum class Align { None, Left, Centre, Right };

// Designated initialisers build these, so fields are named in the order declared here. A new field
// also needs a place in key(), or styles that differ only in it share one format.
struct Style {
  bool bold = false;
  bool italic = false;
  double size = 0;  // 0: the default size
  unsigned colour = NO_COLOUR;
  unsigned fill = NO_COLOUR;
  Align align = Align::None;
  bool border = false;
  const char* num_format = nullptr;

  auto key() const {
    return std::make_tuple(bold, italic, size, colour, fill, static_cast<int>(align), border,
                           std::string(num_format ? num_format : ""));
  }
  bool operator<(const Style& o) const { return key() < o.key(); }
};

// One lxw_format per distinct style.
class Formats {
 public:
  explicit Formats(lxw_workbook* wb) : wb_(wb) {}
  // Builds a format only when no equal style was asked for before. The workbook owns it and other
  // cells may share it, so a caller must not change what it gets.
  lxw_format* operator()(const Style& s) {
    auto it = cache_.find(s);
    if (it != cache_.end()) return it->second;
    lxw_format* f = workbook_add_format(wb_);
    if (s.bold) format_set_bold(f);
    if (s.italic) format_set_italic(f);
    if (s.size > 0) format_set_font_size(f, s.size);
    if (s.colour != NO_COLOUR) format_set_font_color(f, s.colour);
    if (s.fill != NO_COLOUR) {
      format_set_pattern(f, LXW_PATTERN_SOLID);
      format_set_bg_color(f, s.fill);
    }
    switch (s.align) {
      case Align::Left:  // left, vertically centred, wrapped
        format_set_align(f, LXW_ALIGN_LEFT);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        format_set_text_wrap(f);
        break;
      case Align::Centre:  // centred both ways, wrapped
        format_set_align(f, LXW_ALIGN_CENTER);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        format_set_text_wrap(f);
        break;
      case Align::Right:
        format_set_align(f, LXW_ALIGN_RIGHT);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        break;
      case Align::None:
        break;
    }
    if (s.border) {
      format_set_border(f, LXW_BORDER_THIN);
      format_set_border_color(f, BORDER);
    }
    if (s.num_format) format_set_num_format(f, s.num_format);
    cache_.emplace(s, f);
    return f;
  }

 private:
  lxw_workbook* wb_;
  std::map<Style, lxw_format*> cache_;
};

// A share in percent, rounded to 2 decimals the way a correctly rounded
// decimal print rounds (half to even on the exact binary value).
double round2(double v) {
  // Printing and parsing use the same C locale, so a decimal comma is read back as written.
  // 33.333... becomes 33.33, and an exact tie such as 0.125 becomes 0.12.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return std::strtod(buf, nullptr);
}

// Column widths are stored as given, the way the workbook's readers report
// them: libxlsxwriter adds the cell padding (5 pixels of a 7-pixel digit) to
// the width it is handed, so it is handed the width less the padding.
void set_width(lxw_worksheet* ws, lxw_col_t first, lxw_col_t last, double width) {
  // A width of 12 is handed over as about 11.2857: times 7 that is 79 pixels, plus 5 of padding
  // 84, and 84 / 7 is 12 again. The 1e-9 keeps rounding errors from landing just below the whole
  // pixel.
  worksheet_set_column(ws, first, last, width - 5.0 / 7.0 + 1e-9, nullptr);
}

}  // namespace

// Collects the coils by nozzle before multiplying, so a repeated nozzle enters the total once.
// With 2 pieces, items (1, 100), (1, 120) and (3, 50) give 240 for nozzle 1, 100 for nozzle 3 and
// a total of 340. The path stays empty here.
YarnFileRow yarn_row_of(const std::string& name, int pieces, const YarnRatio& ratio) {
  YarnFileRow row;
  row.name = name;
  row.pieces = pieces;
  row.ok = true;
  std::map<int, long long> coils;
  for (const auto& item : ratio.items)
    if (item.nozzle > 0) coils[item.nozzle] = item.coils;
  for (const auto& [nozzle, c] : coils) {
    row.weighted[nozzle] = c * pieces;
    row.total += c * pieces;
  }
  return row;
}

// The first pass finds the highest nozzle, so that sums has its size before the second pass adds
// to it; nozzle keys must be 1 or more. With sums of 300, 100 and 600 and nozzle 3 excluded, the
// grand total is 1000 and the effective total 400.
YarnTotals yarn_totals(const std::vector<YarnFileRow>& rows, const std::vector<int>& exclude) {
  YarnTotals t;
  for (const auto& r : rows)
    if (r.ok && !r.weighted.empty()) t.nozzles = std::max(t.nozzles, r.weighted.rbegin()->first);
  t.sums.assign(static_cast<std::size_t>(t.nozzles), 0);
  for (const auto& r : rows) {
    if (!r.ok) continue;
    ++t.successful_files;
    t.successful_pieces += r.pieces;
    for (const auto& [nozzle, c] : r.weighted) t.sums[static_cast<std::size_t>(nozzle - 1)] += c;
  }
  for (long long s : t.sums) t.grand_total += s;
  // Numbers outside the sheet and repeats are dropped, so no nozzle's coils are subtracted twice
  // below.
  for (int n : exclude)
    if (n >= 1 && n <= t.nozzles && std::find(t.excluded.begin(), t.excluded.end(), n) == t.excluded.end())
      t.excluded.push_back(n);
  std::sort(t.excluded.begin(), t.excluded.end());
  for (int n : t.excluded) t.excluded_coils += t.sums[static_cast<std::size_t>(n - 1)];
  t.effective_total = t.grand_total - t.excluded_coils;
  return t;
}

namespace {

// The sheet being written and its helpers: one place for the cell writers,
// so each block of the layout below is a short step.
class YarnSheetWriter {
 public:
  // Each initialiser builds on the one before (totals, nozzle count, last column), so the members
  // have to stay declared in that order. The book is held by reference and must outlive the
  // writer.
  YarnSheetWriter(lxw_workbook* wb, const YarnWorkbook& book)
      : book_(book), t_(yarn_totals(book.rows, book.exclude)), n_(t_.nozzles),
        last_col_(static_cast<lxw_col_t>(n_ + 3)),
        ws_(workbook_add_worksheet(wb, std::string(YARN_SHEET_NAME).c_str())), fmt_(wb) {}

  void write() {
    title_rows();
    header_row();
    // Rows count from 0 here, so 4 is the sheet's row 5. Three files fill rows 5 to 7, the sum is
    // row 8, the shares row 9, row 10 stays empty and the note is row 11.
    lxw_row_t r = 4;
    for (std::size_t i = 0; i < book_.rows.size(); ++i, ++r) file_row(r, i);
    sum_row(r++);
    share_row(r);
    r += 2;
    notes(r);
    layout();
  }

 private:
  static lxw_col_t nozzle_col(int k) { return static_cast<lxw_col_t>(k + 2); }

  void text(lxw_row_t r, lxw_col_t c, const std::string& s, const Style& st) {
    worksheet_write_string(ws_, r, c, xlsx_safe_text(s).c_str(), fmt_(st));
  }
  void merged(lxw_row_t r, lxw_col_t c1, lxw_col_t c2, const std::string& s, const Style& st) {
    if (c1 == c2)
      text(r, c1, s, st);
    else
      worksheet_merge_range(ws_, r, c1, r, c2, xlsx_safe_text(s).c_str(), fmt_(st));
  }
  void number(lxw_row_t r, lxw_col_t c, double v, const Style& st) {
    worksheet_write_number(ws_, r, c, v, fmt_(st));
  }

  // Rows 1-3: title, folder and time, empty.
  void title_rows() {
    merged(0, 0, last_col_, book_.title, {.bold = true, .size = 14, .colour = DARK, .align = Align::Centre});
    worksheet_set_row(ws_, 0, 26, nullptr);
    merged(1, 0, 1, "花型文件夹：" + book_.folder_name, {.align = Align::Left});
    merged(1, 2, static_cast<lxw_col_t>(n_ - 1), "纱线配比表（线圈数已乘片数）", {.align = Align::Centre});
    text(1, static_cast<lxw_col_t>(n_), "生成时间：" + book_.generated_at, {.align = Align::Right});
    text(1, last_col_, "微信 " + book_.wechat, {.align = Align::Right});
  }

  void header_row() {
    const Style head{.bold = true, .size = 11, .colour = 0xFFFFFF, .fill = BRAND,
                     .align = Align::Centre, .border = true};
    text(3, 0, "序号", head);
    text(3, 1, "文件名", head);
    text(3, 2, "片数", head);
    // The read-back walks these headers from column 3, takes the number after the prefix as the
    // nozzle and expects the total right after the last one, so the columns must stay without
    // gaps.
    for (int k = 1; k <= n_; ++k) text(3, nozzle_col(k), "沙嘴" + std::to_string(k), head);
    text(3, last_col_, "合计线圈", head);
    worksheet_set_row(ws_, 3, 22, nullptr);
  }

  // One row per file, failed files included.
  void file_row(lxw_row_t r, std::size_t i) {
    const Style centred{.align = Align::Centre, .border = true};
    const Style coils{.align = Align::Centre, .border = true, .num_format = COUNT_FORMAT};
    const auto& row = book_.rows[i];
    // The read-back takes rows as file rows while this cell is a number, and stops at the text
    // that starts the sum row. The number also ties the row to its path property.
    number(r, 0, static_cast<double>(i + 1), centred);
    text(r, 1, row.name, {.colour = row.ok ? NO_COLOUR : RED, .align = Align::Left, .border = true});
    number(r, 2, row.pieces, centred);
    for (int k = 1; k <= n_; ++k) {
      if (row.ok) {
        auto it = row.weighted.find(k);
        number(r, nozzle_col(k), it == row.weighted.end() ? 0.0 : static_cast<double>(it->second), coils);
      } else {
        text(r, nozzle_col(k), "—", coils);
      }
    }
    // A numeric total is how the read-back tells a good row from a failed one, so a failure has to
    // be written as text, not as 0.
    if (row.ok)
      number(r, last_col_, static_cast<double>(row.total),
             {.bold = true, .align = Align::Centre, .border = true, .num_format = COUNT_FORMAT});
    else
      text(r, last_col_, "提取失败",
           {.colour = RED, .align = Align::Centre, .border = true, .num_format = COUNT_FORMAT});
  }

  void sum_row(lxw_row_t r) {
    const Style sum{.bold = true, .fill = LIGHT_FILL, .align = Align::Centre, .border = true,
                    .num_format = COUNT_FORMAT};
    merged(r, 0, 1, "合计", sum);
    number(r, 2, static_cast<double>(t_.successful_pieces), sum);
    for (int k = 1; k <= n_; ++k)
      number(r, nozzle_col(k), static_cast<double>(t_.sums[static_cast<std::size_t>(k - 1)]), sum);
    number(r, last_col_, static_cast<double>(t_.grand_total), sum);
  }

  // Shares over the effective total; excluded nozzles show "废纱".
  void share_row(lxw_row_t r) {
    const Style share{.bold = true, .colour = DARK, .fill = LIGHT_FILL, .align = Align::Centre,
                      .border = true, .num_format = SHARE_FORMAT};
    const Style waste{.bold = true, .italic = true, .colour = WASTE_GREY, .fill = LIGHT_FILL,
                      .align = Align::Centre, .border = true, .num_format = SHARE_FORMAT};
    merged(r, 0, 2, t_.excluded.empty() ? "占比" : "占比（去废纱）", share);
    for (int k = 1; k <= n_; ++k) {
      if (std::find(t_.excluded.begin(), t_.excluded.end(), k) != t_.excluded.end()) {
        text(r, nozzle_col(k), "废纱", waste);
        continue;
      }
      const double s = static_cast<double>(t_.sums[static_cast<std::size_t>(k - 1)]);
      const double eff = static_cast<double>(t_.effective_total);
      // 300 coils of an effective 400 give 75. The effective total is 0 when every coil belongs to
      // an excluded nozzle or no file was read; the shares are then 0 instead of a division by
      // zero.
      number(r, nozzle_col(k), t_.effective_total > 0 ? round2(s / eff * 100.0) : 0.0, share);
    }
    // A flat 100, not the sum of the rounded shares: three equal nozzles at 33.33 would add up to
    // 99.99.
    number(r, last_col_, t_.effective_total > 0 ? 100.0 : 0.0, share);
  }

  // The note, then one row per failed file.
  void notes(lxw_row_t r) {
    std::string note = "说明：各沙嘴线圈数 = 单片模拟线圈 × 片数；合计 " + with_thousands(t_.grand_total) +
                       " 线圈，共 " + std::to_string(t_.successful_files) + " 个文件 / " +
                       std::to_string(t_.successful_pieces) + " 片。";
    if (!t_.excluded.empty()) {
      note += "占比已剔除 ";
      for (std::size_t i = 0; i < t_.excluded.size(); ++i)
        note += (i ? "、" : "") + std::to_string(t_.excluded[i]) + "号废纱";
      note += "（废纱线圈不计入比例，有效线圈 " + with_thousands(t_.effective_total) + "）。";
    }
    merged(r++, 0, last_col_, note, {.size = 10, .colour = NOTE_GREY, .align = Align::Left});
    for (const auto& row : book_.rows) {
      if (row.ok) continue;
      // The read-back finds the reason by this exact prefix and the dash between name and reason;
      // changing either here alone loses the reasons of kept rows.
      merged(r++, 0, last_col_, "⚠ 提取失败：" + row.name + " —— " + row.error,
             {.size = 10, .colour = RED, .align = Align::Left});
    }
  }

  void layout() {
    set_width(ws_, 0, 0, 6);
    set_width(ws_, 1, 1, 32);
    set_width(ws_, 2, 2, 6);
    // One entry per nozzle column, so readers that look a column up by its
    // letter find its width.
    for (int k = 1; k <= n_; ++k) set_width(ws_, nozzle_col(k), nozzle_col(k), 12);
    set_width(ws_, last_col_, last_col_, 14);
    worksheet_freeze_panes(ws_, 4, 2);
    // Printed on A4 landscape, all columns on one page width.
    worksheet_set_paper(ws_, 9);
    worksheet_set_landscape(ws_);
    worksheet_fit_to_pages(ws_, 1, 0);
  }

  const YarnWorkbook& book_;
  const YarnTotals t_;
  const int n_;
  const lxw_col_t last_col_;  // the total column
  lxw_worksheet* ws_;
  Formats fmt_;
};

}  // namespace

std::string new_yarn_workbook(const YarnWorkbook& book) {
  NewWorkbook wb;
  YarnSheetWriter(wb.get(), book).write();
  // Each row's file by its path in the folder, out of sight: the name shown
  // changes when a clash comes or goes, the path does not. (Property values
  // past 255 characters are not kept by every reader: such a row is matched
  // by its name.)
  for (std::size_t i = 0; i < book.rows.size(); ++i) {
    const std::string& path = book.rows[i].path;
    if (path.empty() || path.size() > 255) continue;
    // Must match the number file_row writes in the first column, which is i + 1 as well.
    const std::string key = YARN_ROW_PROPERTY + std::to_string(i + 1);
    workbook_set_custom_property_string(wb.get(), key.c_str(), path.c_str());
  }
  return wb.finish();
}

}  // namespace tramelo::core
