// The first step of a sync: both sides' listings and the journal, gathered
// into the inputs of the plan. Nothing is changed on either side here.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/cloud/sync_engine.h"
#include "core/cloud/sync_journal.h"
#include "core/cloud/sync_plan.h"

namespace tramelo::core::detail {

struct Discovery {
  std::filesystem::path root;
  std::string key;  // the folder as the journal keys it
  std::map<std::string, CloudFile> cloud;  // by name; a later record of the same name wins
  LocalScan scan;
  std::map<std::string, std::size_t> local;  // name -> index into scan.targets
  std::vector<std::string> blocked;          // unreadable folders and links, left alone
  PlanInputs in;

  const LocalTarget& local_target(const std::string& name) const { return scan.targets.at(local.at(name)); }
  const CloudFile* cloud_file(const std::string& name) const {
    const auto it = cloud.find(name);
    return it == cloud.end() ? nullptr : &it->second;
  }
};

// Fills `d` from the cloud list, the folder walk and the journal. On failure
// a one-line reason (symbol "×") goes to `log` and false comes back.
bool discover(Discovery& d, CloudClient& cloud, SyncJournal& journal, const std::string& folder,
              const std::string& storage_mode, const Progress& progress, const SyncLog& log);

}  // namespace tramelo::core::detail
