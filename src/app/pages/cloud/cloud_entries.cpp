/*
 * Turns the flat list of cloud records into the entries of one folder or of a search, and formats
 * sizes, times and quotas for display. A search takes an early path that yields no folders.
 * Otherwise each name is cut after the current folder's prefix, and what remains decides between a
 * file and a subfolder, which sums up the files below it. The functions share no state.
 */
#include "app/pages/cloud/cloud_entries.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <map>

namespace tramelo::app {

namespace {

// Compares the timestamps as text, which gives time order only while they share one fixed-width
// format.
bool newest_first(const CloudEntry& a, const CloudEntry& b) { return a.updated_at > b.updated_at; }

CloudEntry file_entry(const core::CloudFile& f, const QString& display) {
  CloudEntry e;
  e.name = qs(f.name);
  e.display = display;
  e.id = QString::number(f.id);
  e.file_id = f.id;
  e.size = f.size;
  e.updated_at = qs(f.updated_at);
  e.version = f.version;
  return e;
}

// Round to the nearest whole number, exact halves to even.
qint64 round_even(double v) { return static_cast<qint64>(std::nearbyint(v)); }

}  // namespace

std::vector<CloudEntry> build_cloud_entries(const std::vector<core::CloudFile>& list,
                                            const QString& current, const QString& search) {
  std::vector<CloudEntry> files;
  const QString key = search.trimmed().toLower();
  if (!key.isEmpty()) {
    for (const auto& f : list) {
      const QString name = qs(f.name);
      if (name.endsWith('/') || !name.toLower().contains(key)) continue;
      files.push_back(file_entry(f, name));
    }
    std::stable_sort(files.begin(), files.end(), newest_first);
    return files;
  }
  const QString prefix = current.isEmpty() ? QString() : current + "/";
  // QString compares by UTF-16 units; ordering by code point needs UCS-4.
  std::map<std::u32string, CloudEntry> folders;
  // Finds or creates the folder's entry. The returned reference survives later inserts because
  // std::map does not move its nodes.
  auto folder_of = [&](const QString& part) -> CloudEntry& {
    const auto v = part.toUcs4();
    const std::u32string k(v.begin(), v.end());
    auto it = folders.find(k);
    if (it == folders.end()) {
      CloudEntry e;
      e.folder = true;
      e.name = e.display = part;
      e.path = prefix + part;
      e.id = "d:" + e.path;
      it = folders.emplace(k, e).first;
    }
    return it->second;
  };
  for (const auto& f : list) {
    const QString name = qs(f.name);
    if (!name.startsWith(prefix)) continue;
    const QString rest = name.mid(prefix.size());
    if (rest.isEmpty()) continue;
    const int slash = rest.indexOf('/');
    // With the root open, a/b/ only makes sure that folder a exists, while a/b/c.pds also adds one
    // file and its size to it.
    if (rest.endsWith('/')) {
      folder_of(rest.left(slash));
    } else if (slash >= 0) {
      CloudEntry& d = folder_of(rest.left(slash));
      ++d.count;
      d.size += f.size;
      d.updated_at = std::max(d.updated_at, qs(f.updated_at));
    } else {
      files.push_back(file_entry(f, rest));
    }
  }
  std::stable_sort(files.begin(), files.end(), newest_first);
  std::vector<CloudEntry> out;
  for (auto& [k, e] : folders) out.push_back(std::move(e));
  out.insert(out.end(), files.begin(), files.end());
  return out;
}

std::vector<core::CloudFile> cloud_files_below(const std::vector<core::CloudFile>& list,
                                               const QString& path) {
  std::vector<core::CloudFile> out;
  // The added slash keeps path a from matching ab/c.pds.
  const std::string prefix = us(path) + "/";
  for (const auto& f : list)
    if (f.name.rfind(prefix, 0) == 0) out.push_back(f);
  return out;
}

QString cloud_size_text(qint64 bytes) {
  if (bytes >= 1048576) return QString::number(bytes / 1048576.0, 'f', 1) + "MB";
  // 2560 bytes are 2.5 and show as 2KB, 3584 are 3.5 and show as 4KB.
  if (bytes >= 1024) return QString::number(round_even(bytes / 1024.0)) + "KB";
  return QString::number(bytes) + "B";
}

QString cloud_time_text(const QString& text) {
  if (text.isEmpty()) return "--";
  QString t = text;
  t.remove('Z');
  t.replace('T', ' ');
  QDateTime dt = QDateTime::fromString(t.left(19), "yyyy-MM-dd HH:mm:ss");
  // Text that does not parse is shown as it came, cut to 16 characters.
  if (!dt.isValid()) return t.left(16);
  // Relabels the parsed digits as UTC without shifting them, so 20:30 comes out as 04:30 on the
  // next day.
  dt.setTimeSpec(Qt::UTC);
  return dt.addSecs(8 * 3600).toString("yyyy-MM-dd HH:mm");
}

QString quota_used_text(qint64 used) {
  if (used < 1073741824) return QString::number(round_even(used / 1048576.0)) + " MB";
  return QString::number(used / 1073741824.0, 'f', 2) + " GB";
}

QString quota_total_text(qint64 quota) {
  if (quota == 0) return "--";
  return QString::number(quota / 1073741824.0, 'f', 1) + " GB";
}

int quota_percent(qint64 used, qint64 quota) {
  if (quota <= 0) return 0;
  // The division truncates and the cap holds overuse at 100: 999 of 1000 gives 99, 3 of 2 gives
  // 100.
  return static_cast<int>(std::min<qint64>(100, used * 100 / quota));
}

}  // namespace tramelo::app
