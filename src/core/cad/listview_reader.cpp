// Reading a list view that lives in another process: the item record and the
// text buffer must be in that process's memory for LVM_GETITEMTEXTW.
#include <optional>

#include "core/cad/listview_record.h"
#include "core/config/app_config.h"
#include "core/cad/window_toolkit.h"
#include "core/cad/window_util.h"

namespace tramelo::core {

using namespace platform;
using detail::plat;

namespace {

constexpr std::size_t RECORD_BLOCK = 128;
constexpr std::size_t TEXT_BLOCK = 2048;
constexpr std::uint32_t TEXT_MAX = 512;  // units, NUL included

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> listview_item_record(bool is_32bit, int row, int column,
                                               RemoteAddr text, std::uint32_t text_max) {
  std::vector<std::uint8_t> r(is_32bit ? 32 : 40, 0);
  put32(&r[0], LVIF_TEXT);                           // mask
  put32(&r[4], static_cast<std::uint32_t>(row));     // iItem
  put32(&r[8], static_cast<std::uint32_t>(column));  // iSubItem
  // state and stateMask stay 0
  if (is_32bit) {
    put32(&r[20], static_cast<std::uint32_t>(text));  // pszText
    put32(&r[24], text_max);                           // cchTextMax
  } else {
    put64(&r[24], text);      // pszText, after 4 bytes of alignment
    put32(&r[32], text_max);  // cchTextMax
  }
  return r;  // iImage 0
}

std::vector<std::vector<std::string>> _yarn_read_listview(Hwnd list_view) {
  std::vector<std::vector<std::string>> table;
  auto& p = plat();
  const LResult rows = p.send_message(list_view, LVM_GETITEMCOUNT, 0, 0);
  const auto header = static_cast<Hwnd>(p.send_message(list_view, LVM_GETHEADER, 0, 0));
  const LResult columns = header ? p.send_message(header, HDM_GETITEMCOUNT, 0, 0) : 0;
  if (rows <= 0 || columns <= 0) return table;

  const Pid pid = p.get_window_thread_process_id(list_view).second;
  if (pid == 0) return table;
  const Handle process = p.open_process(pid, PROCESS_VM_OPERATION | PROCESS_VM_READ |
                                                 PROCESS_VM_WRITE |
                                                 PROCESS_QUERY_LIMITED_INFORMATION);
  if (process == 0) return table;
  // A record of the wrong width would send the CAD's write astray in its
  // own memory: without the CAD's width there is no reading.
  const std::optional<bool> is_32bit = p.is_32bit_process(process);
  if (!is_32bit) {
    _slog("listview read: bitness of process " + std::to_string(pid) + " unknown, not read");
    p.close_handle(process);
    return table;
  }
  const RemoteAddr record = p.virtual_alloc_ex(process, RECORD_BLOCK);
  const RemoteAddr text = p.virtual_alloc_ex(process, TEXT_BLOCK);
  bool may_still_write = false;  // a send timed out: the CAD may answer it later
  if (record != 0 && text != 0) {
    std::vector<char16_t> buf(TEXT_BLOCK / sizeof(char16_t));
    bool failed = false;
    for (LResult row = 0; row < rows && !failed; ++row) {
      std::vector<std::string> cells;
      for (LResult col = 0; col < columns; ++col) {
        const auto rec = listview_item_record(*is_32bit, static_cast<int>(row),
                                              static_cast<int>(col), text, TEXT_MAX);
        // A call that fails must not hand back the previous cell's text.
        const char16_t nul = 0;
        if (!p.write_process_memory(process, text, &nul, sizeof nul) ||
            !p.write_process_memory(process, record, rec.data(), rec.size())) {
          cells.emplace_back();
          continue;
        }
        p.send_message(list_view, LVM_GETITEMTEXTW, static_cast<WParam>(row),
                       static_cast<LParam>(record));
        if (const std::uint32_t error = p.last_error(); error != ERROR_SUCCESS) {
          // A table cut short is no table: the caller would take the rows
          // read so far for the whole ratio.
          _slog("listview read stopped at row " + std::to_string(row) + ": send error " +
                std::to_string(error));
          may_still_write = error == ERROR_TIMEOUT;
          failed = true;
          break;
        }
        std::fill(buf.begin(), buf.end(), u'\0');
        if (!p.read_process_memory(process, text, buf.data(), TEXT_BLOCK)) {
          cells.emplace_back();
          continue;
        }
        std::u16string_view cell(buf.data(), buf.size());
        cells.push_back(to_u8(cell.substr(0, cell.find(u'\0'))));
      }
      if (!failed) table.push_back(std::move(cells));
    }
    if (failed) table.clear();
  }
  // The message of a timed-out send still waits in the CAD's queue and will
  // write into these blocks when the CAD gets to it: freeing them now could
  // let that write land in memory the CAD has since used for something else.
  // They are left to the CAD (a few kilobytes until it ends).
  if (may_still_write) {
    _slog("listview read: send timed out, remote blocks left allocated");
  } else {
    if (record != 0) p.virtual_free_ex(process, record);
    if (text != 0) p.virtual_free_ex(process, text);
  }
  p.close_handle(process);
  return table;
}

}  // namespace tramelo::core
