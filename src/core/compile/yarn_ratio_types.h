// The yarn table of one pattern as the CAD's knitting simulation reports it,
// the per-file map a compile run collects, and the seam through which the
// yarn ratio workbook asks for a fresh reading.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/progress.h"

namespace tramelo::core {

struct YarnItem {
  int nozzle = 0;        // carrier number; 0 when the table's first cell held no digit
  double percent = 0.0;  // the CAD's share, as shown
  long long coils = 0;   // stitches knitted by this carrier in one piece
};

struct YarnRatio {
  std::vector<YarnItem> items;  // in the ratio table's row order
  long long total_coils = 0;    // sum of the items' coils
  // The CAD's knitting time table, rows of cell texts; empty when the dialog
  // had only one table.
  std::vector<std::vector<std::string>> time_table;
};

// A reading that worked, or the reason it did not.
struct YarnRatioOutcome {
  std::optional<YarnRatio> ratio;
  std::string error;
};

// The compile run's "yarn_ratio_map": absolute pattern path to its outcome.
using YarnRatioMap = std::map<std::string, YarnRatioOutcome>;

// ---- JSON form: {"items": [{"nozzle", "percent", "coils"}], "total_coils",
// "time_table"} or {"error": text} ----

inline void to_json(nlohmann::ordered_json& j, const YarnItem& i) {
  j = nlohmann::ordered_json{{"nozzle", i.nozzle}, {"percent", i.percent}, {"coils", i.coils}};
}

inline void to_json(nlohmann::ordered_json& j, const YarnRatio& r) {
  j = nlohmann::ordered_json::object();
  j["items"] = r.items;
  j["total_coils"] = r.total_coils;
  j["time_table"] = r.time_table;
}

inline nlohmann::ordered_json yarn_outcome_to_json(const YarnRatioOutcome& o) {
  if (o.ratio) return *o.ratio;
  return nlohmann::ordered_json{{"error", o.error}};
}

// Reads one map entry; an entry that is neither form becomes an error
// outcome saying so, never an exception.
template <class Json>
YarnRatioOutcome yarn_outcome_from_json(const Json& j) {
  YarnRatioOutcome out;
  if (!j.is_object()) {
    out.error = "配比数据格式无效";
    return out;
  }
  if (auto e = j.find("error"); e != j.end()) {
    out.error = e->is_string() ? e->template get<std::string>() : e->dump();
    return out;
  }
  auto items = j.find("items");
  if (items == j.end() || !items->is_array()) {
    out.error = "配比数据格式无效";
    return out;
  }
  YarnRatio r;
  auto num = [](const Json& o, const char* key) -> double {
    auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->template get<double>() : 0.0;
  };
  for (const auto& it : *items) {
    if (!it.is_object()) continue;
    YarnItem item;
    item.nozzle = static_cast<int>(num(it, "nozzle"));
    item.percent = num(it, "percent");
    item.coils = static_cast<long long>(num(it, "coils"));
    r.items.push_back(item);
    r.total_coils += item.coils;
  }
  if (auto t = j.find("total_coils"); t != j.end() && t->is_number_integer())
    r.total_coils = t->template get<long long>();
  if (auto t = j.find("time_table"); t != j.end() && t->is_array()) {
    for (const auto& row : *t) {
      std::vector<std::string> cells;
      if (row.is_array())
        for (const auto& c : row) cells.push_back(c.is_string() ? c.template get<std::string>() : c.dump());
      r.time_table.push_back(std::move(cells));
    }
  }
  out.ratio = std::move(r);
  return out;
}

template <class Json>
YarnRatioMap yarn_ratio_map_from_json(const Json& j) {
  YarnRatioMap map;
  if (!j.is_object()) return map;
  for (const auto& [path, entry] : j.items()) map[path] = yarn_outcome_from_json(entry);
  return map;
}

// A fresh reading of one pattern through the CAD (kill, start, optionally
// compile, simulate, read). The CAD automation installs it; until then the
// yarn ratio workbook's path without a map fails each file with a reason.
using YarnRatioReader = std::function<YarnRatioOutcome(
    const std::string& pds_path, const StatusFn& on_status, bool always_compile,
    int timeout_seconds, bool never_compile)>;

inline YarnRatioReader& yarn_ratio_reader() {
  static YarnRatioReader reader;
  return reader;
}

inline constexpr const char* YARN_READER_MISSING = "纱线配比读取不可用：未接入恒强模拟";

}  // namespace tramelo::core
