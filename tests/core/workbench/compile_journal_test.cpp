// A journal left by a crash, an older release or a hand is read as what it
// is: usable, or refused as damaged, never converted with undefined results.
#include <gtest/gtest.h>

#include "core/workbench/compile_journal.h"
#include "platform/text.h"
#include "support/sim_env.h"

using namespace tramelo;

namespace {

std::string journal_with(const std::string& fields) {
  return R"({"format": 2, "run_id": "r", "files": ["a.pds", "b.pds"])" + fields + "}";
}

}  // namespace

TEST(CompileJournal, NumbersThatFitNoFieldAreRefusedAsDamage) {
  test::SimEnv env;
  // Numbers beyond any whole number the journal keeps.
  for (const std::string fields :
       {R"(, "done": [{"index": 1e300, "outcome": "compiled"}])", R"(, "started": [{"index": -1e300}])",
        R"(, "restart_interval": 1e300)", R"(, "exclude_nozzles": [1, 1e300])",
        R"(, "activity_offset": -1e300)", R"(, "activity_offset": 1e30)"}) {
    test::write_text(platform::u8path(core::compile_journal_path()), journal_with(fields));
    std::string error;
    EXPECT_FALSE(core::read_compile_journal(&error)) << fields;
    EXPECT_NE(error.find("编译记录已损坏"), std::string::npos) << fields;
  }
  // What fits is read as before, a whole float included.
  test::write_text(platform::u8path(core::compile_journal_path()),
                   journal_with(R"(, "restart_interval": 3.0, "exclude_nozzles": [2], "activity_offset": 40,)"
                                R"( "done": [{"index": 1, "outcome": "timeout"}])"));
  std::string error;
  const auto journal = core::read_compile_journal(&error);
  ASSERT_TRUE(journal) << error;
  EXPECT_EQ(journal->restart_interval, 3);
  EXPECT_EQ(journal->exclude_nozzles, std::vector<int>{2});
  EXPECT_EQ(journal->activity_offset, 40u);
  ASSERT_TRUE(journal->done[1]);
  EXPECT_EQ(journal->done[1]->outcome, core::FileOutcome::timeout);
}
