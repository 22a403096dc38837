// Writes the machine-sheet template "恒强上机表.xlsx": one A4 page with the
// fixed labels, the stage and carrier blocks, the file table with its header
// in row 30 and rows 31 to 48, a total-time formula, borders, widths and
// print setup. The program fills the active sheet's cells and keeps the rest.
//
// Usage: make_sheet_template OUTPUT.xlsx
// The output is the same byte for byte on every run.
#include <cstdio>
#include <ctime>
#include <string>

#include <xlsxwriter.h>

namespace {

constexpr const char* FONT = "宋体";
constexpr unsigned BLUE = 0x1B4B8F;
constexpr unsigned HEAD_FILL = 0xDCE6F1;
constexpr unsigned BAND_FILL = 0xF2F2F2;

struct Formats {
  lxw_format* title;
  lxw_format* label;       // fixed label, bold, bordered, light fill
  lxw_format* value;       // value next to a label, bordered, left
  lxw_format* section;     // block heading
  lxw_format* head;        // column heading, wrapped
  lxw_format* cell;        // data cell, centred, bordered
  lxw_format* cell_left;   // data cell, left
  lxw_format* count;       // piece count
  lxw_format* time;        // knitting time
  lxw_format* notes;       // free notes block
  lxw_format* total_label;
  lxw_format* total_count;
  lxw_format* total_time;
  lxw_format* disclaimer;
  lxw_format* sign;
};

lxw_format* base(lxw_workbook* wb, double size = 10) {
  lxw_format* f = workbook_add_format(wb);
  format_set_font_name(f, FONT);
  format_set_font_size(f, size);
  format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
  return f;
}

lxw_format* bordered(lxw_workbook* wb, double size = 10) {
  lxw_format* f = base(wb, size);
  format_set_border(f, LXW_BORDER_THIN);
  return f;
}

Formats make_formats(lxw_workbook* wb) {
  Formats f{};
  f.title = base(wb, 18);
  format_set_bold(f.title);
  format_set_font_color(f.title, BLUE);
  format_set_align(f.title, LXW_ALIGN_CENTER);

  f.label = bordered(wb);
  format_set_bold(f.label);
  format_set_bg_color(f.label, HEAD_FILL);
  format_set_align(f.label, LXW_ALIGN_CENTER);

  f.value = bordered(wb);
  format_set_align(f.value, LXW_ALIGN_LEFT);
  format_set_shrink(f.value);

  f.section = bordered(wb, 11);
  format_set_bold(f.section);
  format_set_font_color(f.section, 0xFFFFFF);
  format_set_bg_color(f.section, BLUE);
  format_set_align(f.section, LXW_ALIGN_CENTER);

  f.head = bordered(wb, 9);
  format_set_bold(f.head);
  format_set_bg_color(f.head, HEAD_FILL);
  format_set_align(f.head, LXW_ALIGN_CENTER);
  format_set_text_wrap(f.head);

  f.cell = bordered(wb);
  format_set_align(f.cell, LXW_ALIGN_CENTER);
  format_set_shrink(f.cell);

  f.cell_left = bordered(wb);
  format_set_align(f.cell_left, LXW_ALIGN_LEFT);
  format_set_shrink(f.cell_left);

  f.count = bordered(wb);
  format_set_align(f.count, LXW_ALIGN_CENTER);
  format_set_num_format(f.count, "0");

  f.time = bordered(wb);
  format_set_align(f.time, LXW_ALIGN_CENTER);
  format_set_num_format(f.time, "h:mm:ss");

  f.notes = bordered(wb);
  format_set_align(f.notes, LXW_ALIGN_LEFT);
  format_set_align(f.notes, LXW_ALIGN_VERTICAL_TOP);
  format_set_text_wrap(f.notes);

  f.total_label = bordered(wb);
  format_set_bold(f.total_label);
  format_set_bg_color(f.total_label, BAND_FILL);
  format_set_align(f.total_label, LXW_ALIGN_CENTER);

  f.total_count = bordered(wb);
  format_set_bold(f.total_count);
  format_set_bg_color(f.total_count, BAND_FILL);
  format_set_align(f.total_count, LXW_ALIGN_CENTER);
  format_set_num_format(f.total_count, "0");

  f.total_time = bordered(wb);
  format_set_bold(f.total_time);
  format_set_bg_color(f.total_time, BAND_FILL);
  format_set_align(f.total_time, LXW_ALIGN_CENTER);
  format_set_num_format(f.total_time, "[h]:mm:ss");

  f.disclaimer = base(wb, 10);
  format_set_bold(f.disclaimer);
  format_set_font_color(f.disclaimer, 0xC0392B);
  format_set_align(f.disclaimer, LXW_ALIGN_LEFT);

  f.sign = base(wb, 10);
  format_set_align(f.sign, LXW_ALIGN_LEFT);
  return f;
}

// Rows as the sheet numbers them (1-based), columns from 0 (A).
void put(lxw_worksheet* ws, int row, int col, const char* text, lxw_format* f) {
  worksheet_write_string(ws, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(col), text, f);
}
void blank(lxw_worksheet* ws, int row, int col, lxw_format* f) {
  worksheet_write_blank(ws, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(col), f);
}
void merge(lxw_worksheet* ws, int row1, int col1, int row2, int col2, const char* text, lxw_format* f) {
  worksheet_merge_range(ws, static_cast<lxw_row_t>(row1 - 1), static_cast<lxw_col_t>(col1),
                        static_cast<lxw_row_t>(row2 - 1), static_cast<lxw_col_t>(col2), text, f);
}

void build(lxw_workbook* wb) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, "上机表");
  const Formats f = make_formats(wb);

  // A4 portrait, one page, centred, small margins.
  worksheet_set_paper(ws, 9);
  worksheet_set_portrait(ws);
  worksheet_fit_to_pages(ws, 1, 1);
  worksheet_center_horizontally(ws);
  worksheet_set_margins(ws, 0.4, 0.4, 0.5, 0.5);
  worksheet_print_area(ws, 0, 0, 51, 9);  // A1:J52
  worksheet_gridlines(ws, LXW_HIDE_ALL_GRIDLINES);

  const double widths[10] = {20, 8, 8, 8, 9, 9, 9, 9, 11, 18};
  for (lxw_col_t c = 0; c < 10; ++c) worksheet_set_column(ws, c, c, widths[c], nullptr);
  worksheet_set_default_row(ws, 16.5, LXW_FALSE);

  // Title, contact, style number, machine.
  worksheet_set_row(ws, 0, 30, nullptr);
  merge(ws, 1, 0, 1, 9, "", f.title);
  put(ws, 2, 0, "客户", f.label);
  merge(ws, 2, 1, 2, 3, "", f.value);
  put(ws, 2, 4, "数量", f.label);
  merge(ws, 2, 5, 2, 7, "", f.value);
  put(ws, 2, 8, "微信", f.label);
  blank(ws, 2, 9, f.value);
  put(ws, 3, 0, "款号", f.label);
  merge(ws, 3, 1, 3, 3, "", f.value);
  put(ws, 3, 4, "日期", f.label);
  merge(ws, 3, 5, 3, 7, "", f.value);
  put(ws, 3, 8, "制版", f.label);
  blank(ws, 3, 9, f.value);
  put(ws, 4, 0, "机器类型", f.label);
  merge(ws, 4, 1, 4, 7, "", f.value);
  put(ws, 4, 8, "机号", f.label);
  blank(ws, 4, 9, f.value);

  // Block headings and column headings of the stage, notes and carrier blocks.
  worksheet_set_row(ws, 4, 18, nullptr);
  merge(ws, 5, 0, 5, 3, "工艺段号", f.section);
  merge(ws, 5, 4, 5, 7, "工艺要求", f.section);
  merge(ws, 5, 8, 5, 9, "纱线", f.section);
  put(ws, 6, 0, "工序", f.head);
  put(ws, 6, 1, "度目", f.head);
  put(ws, 6, 2, "速度", f.head);
  put(ws, 6, 3, "罗拉", f.head);
  merge(ws, 6, 4, 6, 7, "说明", f.head);
  put(ws, 6, 8, "纱嘴", f.head);
  put(ws, 6, 9, "纱线颜色", f.head);

  // Stage rows 7 to 29 (A-D), a notes block beside them, carrier rows 7 to 18
  // and free rows under them for the yarns' weights.
  for (int row = 7; row <= 29; ++row) {
    blank(ws, row, 0, f.cell_left);
    for (int col = 1; col <= 3; ++col) blank(ws, row, col, f.cell);
  }
  merge(ws, 7, 4, 29, 7, "", f.notes);
  for (int row = 7; row <= 18; ++row) {
    blank(ws, row, 8, f.cell);
    blank(ws, row, 9, f.cell_left);
  }
  put(ws, 19, 8, "毛重", f.head);
  put(ws, 19, 9, "备注", f.head);
  for (int row = 20; row <= 29; ++row) {
    blank(ws, row, 8, f.cell);
    blank(ws, row, 9, f.cell_left);
  }

  // The file table: header in row 30, files in rows 31 to 48.
  worksheet_set_row(ws, 29, 30, nullptr);
  const char* heads[10] = {"文件名", "片数", "纱嘴(左)", "纱嘴(右)", "机头总行数",
                           "花样总行数", "花样宽度", "编织效率", "编织时间(中速)", "编译时间"};
  for (int col = 0; col < 10; ++col) put(ws, 30, col, heads[col], f.head);
  for (int row = 31; row <= 48; ++row) {
    blank(ws, row, 0, f.cell_left);
    blank(ws, row, 1, f.count);
    for (int col = 2; col <= 7; ++col) blank(ws, row, col, f.cell);
    blank(ws, row, 8, f.time);
    blank(ws, row, 9, f.cell);
  }

  // Totals: pieces and the knitting time of one garment (time x pieces).
  merge(ws, 49, 0, 49, 0, "合计", f.total_label);
  worksheet_write_formula(ws, 48, 1, "=SUM(B31:B48)", f.total_count);
  merge(ws, 49, 2, 49, 7, "总时间（编织时间 × 片数）", f.total_label);
  worksheet_write_formula(ws, 48, 8, "=SUMPRODUCT(B31:B48,I31:I48)", f.total_time);
  blank(ws, 49, 9, f.total_label);

  worksheet_set_row(ws, 49, 20, nullptr);
  merge(ws, 50, 0, 50, 9, "大货前检查质量，本工作室不承担任何经济损失。", f.disclaimer);
  put(ws, 52, 0, "制版：", f.sign);
  put(ws, 52, 4, "审核：", f.sign);
  put(ws, 52, 8, "签收：", f.sign);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.xlsx\n", argv[0]);
    return 2;
  }
  lxw_workbook* wb = workbook_new(argv[1]);
  if (!wb) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  lxw_doc_properties props{};
  char doc_title[] = "恒强上机表";
  props.title = doc_title;
  props.created = 1767225600;  // fixed, so the file is reproducible
  workbook_set_properties(wb, &props);
  build(wb);
  const lxw_error err = workbook_close(wb);
  if (err != LXW_NO_ERROR) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[1], lxw_strerror(err));
    return 1;
  }
  return 0;
}
