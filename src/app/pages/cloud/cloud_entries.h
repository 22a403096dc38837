// What the cloud page shows, built from the flat list of cloud names: a name
// a/b/c.pds is the file c.pds inside the folders a and b, a name ending in
// "/" an (empty) folder. Plus the page's size, time and quota texts.
#pragma once

#include <QString>
#include <vector>

#include "core/cloud/cloud_files.h"
#include "imaging/qt_text.h"

namespace tramelo::app {

struct CloudEntry {
  bool folder = false;
  QString name;     // a folder's own name; a file's cloud name
  QString display;  // the text shown
  QString id;       // a file's cloud id; "d:" + path for a folder
  QString path;     // folders: the folder's cloud path
  int count = 0;    // folders: files below it at any depth, markers not counted
  qint64 size = 0;
  QString updated_at;
  qint64 version = 1;
  qint64 file_id = 0;
};

// The entries of folder `current` ("" is the root; no leading or trailing
// "/"), or, with a search text, every file whose name contains it (case
// folded) under its whole name. Folders first by code point, then files
// newest first.
std::vector<CloudEntry> build_cloud_entries(const std::vector<core::CloudFile>& list,
                                            const QString& current, const QString& search);

// Every record whose name starts with `path` + "/" (folder markers included).
std::vector<core::CloudFile> cloud_files_below(const std::vector<core::CloudFile>& list,
                                               const QString& path);

QString cloud_size_text(qint64 bytes);
// Server time (UTC) shown at UTC + 8 h, whatever the computer's zone.
QString cloud_time_text(const QString& text);
QString quota_used_text(qint64 used);
QString quota_total_text(qint64 quota);
int quota_percent(qint64 used, qint64 quota);

}  // namespace tramelo::app
