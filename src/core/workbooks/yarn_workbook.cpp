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
constexpr unsigned NO_COLOUR = 0xFFFFFFFF;

constexpr const char* COUNT_FORMAT = "#,##0";
constexpr const char* SHARE_FORMAT = "0.00\"%\"";

enum class Align { None, Left, Centre, Right };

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
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return std::strtod(buf, nullptr);
}

// Column widths are stored as given, the way the workbook's readers report
// them: libxlsxwriter adds the cell padding (5 pixels of a 7-pixel digit) to
// the width it is handed, so it is handed the width less the padding.
void set_width(lxw_worksheet* ws, lxw_col_t first, lxw_col_t last, double width) {
  worksheet_set_column(ws, first, last, width - 5.0 / 7.0 + 1e-9, nullptr);
}

}  // namespace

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
  for (int n : exclude)
    if (n >= 1 && n <= t.nozzles && std::find(t.excluded.begin(), t.excluded.end(), n) == t.excluded.end())
      t.excluded.push_back(n);
  std::sort(t.excluded.begin(), t.excluded.end());
  for (int n : t.excluded) t.excluded_coils += t.sums[static_cast<std::size_t>(n - 1)];
  t.effective_total = t.grand_total - t.excluded_coils;
  return t;
}

std::string new_yarn_workbook(const YarnWorkbook& book) {
  const YarnTotals t = yarn_totals(book.rows, book.exclude);
  const int n = t.nozzles;
  const auto last_col = static_cast<lxw_col_t>(n + 3);  // the total column
  auto nozzle_col = [](int k) { return static_cast<lxw_col_t>(k + 2); };

  NewWorkbook wb;
  lxw_worksheet* ws = workbook_add_worksheet(wb.get(), std::string(YARN_SHEET_NAME).c_str());
  Formats fmt(wb.get());
  auto text = [&](lxw_row_t r, lxw_col_t c, const std::string& s, const Style& st) {
    worksheet_write_string(ws, r, c, xlsx_safe_text(s).c_str(), fmt(st));
  };
  auto merged = [&](lxw_row_t r, lxw_col_t c1, lxw_col_t c2, const std::string& s, const Style& st) {
    if (c1 == c2)
      text(r, c1, s, st);
    else
      worksheet_merge_range(ws, r, c1, r, c2, xlsx_safe_text(s).c_str(), fmt(st));
  };
  auto number = [&](lxw_row_t r, lxw_col_t c, double v, const Style& st) {
    worksheet_write_number(ws, r, c, v, fmt(st));
  };

  // Rows 1-4: title, folder and time, empty, header.
  merged(0, 0, last_col, book.title, {.bold = true, .size = 14, .colour = DARK, .align = Align::Centre});
  worksheet_set_row(ws, 0, 26, nullptr);
  merged(1, 0, 1, "花型文件夹：" + book.folder_name, {.align = Align::Left});
  merged(1, 2, static_cast<lxw_col_t>(n - 1), "纱线配比表（线圈数已乘片数）", {.align = Align::Centre});
  text(1, static_cast<lxw_col_t>(n), "生成时间：" + book.generated_at, {.align = Align::Right});
  text(1, last_col, "微信 " + book.wechat, {.align = Align::Right});

  const Style head{.bold = true, .size = 11, .colour = 0xFFFFFF, .fill = BRAND,
                   .align = Align::Centre, .border = true};
  text(3, 0, "序号", head);
  text(3, 1, "文件名", head);
  text(3, 2, "片数", head);
  for (int k = 1; k <= n; ++k) text(3, nozzle_col(k), "沙嘴" + std::to_string(k), head);
  text(3, last_col, "合计线圈", head);
  worksheet_set_row(ws, 3, 22, nullptr);

  // One row per file, failed files included.
  lxw_row_t r = 4;
  const Style centred{.align = Align::Centre, .border = true};
  const Style coils{.align = Align::Centre, .border = true, .num_format = COUNT_FORMAT};
  for (std::size_t i = 0; i < book.rows.size(); ++i, ++r) {
    const auto& row = book.rows[i];
    number(r, 0, static_cast<double>(i + 1), centred);
    text(r, 1, row.name, {.colour = row.ok ? NO_COLOUR : RED, .align = Align::Left, .border = true});
    number(r, 2, row.pieces, centred);
    for (int k = 1; k <= n; ++k) {
      if (row.ok) {
        auto it = row.weighted.find(k);
        number(r, nozzle_col(k), it == row.weighted.end() ? 0.0 : static_cast<double>(it->second), coils);
      } else {
        text(r, nozzle_col(k), "—", coils);
      }
    }
    if (row.ok)
      number(r, last_col, static_cast<double>(row.total),
             {.bold = true, .align = Align::Centre, .border = true, .num_format = COUNT_FORMAT});
    else
      text(r, last_col, "提取失败",
           {.colour = RED, .align = Align::Centre, .border = true, .num_format = COUNT_FORMAT});
  }

  // Sums.
  const Style sum{.bold = true, .fill = LIGHT_FILL, .align = Align::Centre, .border = true,
                  .num_format = COUNT_FORMAT};
  merged(r, 0, 1, "合计", sum);
  number(r, 2, static_cast<double>(t.successful_pieces), sum);
  for (int k = 1; k <= n; ++k) number(r, nozzle_col(k), static_cast<double>(t.sums[static_cast<std::size_t>(k - 1)]), sum);
  number(r, last_col, static_cast<double>(t.grand_total), sum);
  ++r;

  // Shares over the effective total; excluded nozzles show "废纱".
  const Style share{.bold = true, .colour = DARK, .fill = LIGHT_FILL, .align = Align::Centre,
                    .border = true, .num_format = SHARE_FORMAT};
  const Style waste{.bold = true, .italic = true, .colour = WASTE_GREY, .fill = LIGHT_FILL,
                    .align = Align::Centre, .border = true, .num_format = SHARE_FORMAT};
  merged(r, 0, 2, t.excluded.empty() ? "占比" : "占比（去废纱）", share);
  for (int k = 1; k <= n; ++k) {
    if (std::find(t.excluded.begin(), t.excluded.end(), k) != t.excluded.end()) {
      text(r, nozzle_col(k), "废纱", waste);
      continue;
    }
    const double s = static_cast<double>(t.sums[static_cast<std::size_t>(k - 1)]);
    number(r, nozzle_col(k), t.effective_total > 0 ? round2(s / static_cast<double>(t.effective_total) * 100.0) : 0.0,
           share);
  }
  number(r, last_col, t.effective_total > 0 ? 100.0 : 0.0, share);
  r += 2;

  // The note, then one row per failed file.
  std::string note = "说明：各沙嘴线圈数 = 单片模拟线圈 × 片数；合计 " + with_thousands(t.grand_total) +
                     " 线圈，共 " + std::to_string(t.successful_files) + " 个文件 / " +
                     std::to_string(t.successful_pieces) + " 片。";
  if (!t.excluded.empty()) {
    note += "占比已剔除 ";
    for (std::size_t i = 0; i < t.excluded.size(); ++i)
      note += (i ? "、" : "") + std::to_string(t.excluded[i]) + "号废纱";
    note += "（废纱线圈不计入比例，有效线圈 " + with_thousands(t.effective_total) + "）。";
  }
  merged(r, 0, last_col, note, {.size = 10, .colour = NOTE_GREY, .align = Align::Left});
  ++r;
  for (const auto& row : book.rows) {
    if (row.ok) continue;
    merged(r++, 0, last_col, "⚠ 提取失败：" + row.name + " —— " + row.error,
           {.size = 10, .colour = RED, .align = Align::Left});
  }

  set_width(ws, 0, 0, 6);
  set_width(ws, 1, 1, 32);
  set_width(ws, 2, 2, 6);
  // One entry per nozzle column, so readers that look a column up by its
  // letter find its width.
  for (int k = 1; k <= n; ++k) set_width(ws, nozzle_col(k), nozzle_col(k), 12);
  set_width(ws, last_col, last_col, 14);
  worksheet_freeze_panes(ws, 4, 2);
  // Printed on A4 landscape, all columns on one page width.
  worksheet_set_paper(ws, 9);
  worksheet_set_landscape(ws);
  worksheet_fit_to_pages(ws, 1, 0);
  return wb.finish();
}

}  // namespace tramelo::core
