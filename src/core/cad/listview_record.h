// The item record LVM_GETITEMTEXTW takes, written into the list view's own
// process, so laid out as that process was built: LVITEMW's fields up to
// iImage, little-endian.
//
//   field       32-bit   64-bit
//   mask          0        0
//   iItem         4        4
//   iSubItem      8        8
//   state        12       12
//   stateMask    16       16
//   pszText      20 (4)   24 (8; 4 bytes of padding before it)
//   cchTextMax   24       32
//   iImage       28       36
//   size         32       40
//
// A 64-bit record in a 32-bit CAD would put the text pointer where the CAD
// reads stateMask and padding: it would write the text to a null or stray
// address in its own memory.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win_types.h"

namespace tramelo::core {

std::vector<std::uint8_t> listview_item_record(bool is_32bit, int row, int column,
                                               platform::RemoteAddr text,
                                               std::uint32_t text_max);

}  // namespace tramelo::core
