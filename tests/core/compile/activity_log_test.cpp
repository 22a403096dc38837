/*
 * Checks a log that holds one JSON object per line, from the appending of compile records to the
 * dashboard figures and per-run lists read back from it. Tests that touch the log create a SimEnv
 * first, which supplies its place on disk and a simulated clock; record times are set relative to
 * that clock. Most of them then write the whole log through write_lines or write_text and compare
 * the resulting figures with ones worked out by hand. The line parser is tested apart from the
 * log, against a general JSON reader.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/compile/activity_line.h"
#include "core/compile/activity_log.h"
#include "platform/text.h"
#include "support/sim_env.h"

using namespace tramelo;
using core::get_dashboard_stats;
using Json = nlohmann::ordered_json;

namespace {

// Writes records as the engine would have written them at the given times.
void write_lines(const std::vector<std::string>& lines) {
  std::string text;
  // Each entry gets its own line feed, so an empty string in the list becomes a blank line in the
  // log.
  for (const auto& l : lines) text += l + "\n";
  test::write_text(platform::u8path(core::activity_log_path()), text);
}

// Goes through the real record type and its to_json, so the lines have the engine's own format.
// The date is derived from ts, which keeps the two consistent.
std::string record(double ts, const std::string& status, const std::string& name,
                   const std::string& type = "H2", double seconds = 1.0, long size = 0) {
  core::ActivityRecord r;
  r.ts = ts;
  r.date = core::local_date(ts);
  r.status = status;
  r.pds_name = name;
  r.machine_type = type;
  r.compile_seconds = seconds;
  r.size = size;
  return r.to_json().dump();
}

}  // namespace

TEST(ActivityLog, AppendWritesOrderedRecordAndDefaults) {
  test::SimEnv env;
  test::write_text(env.root() / "p" / "花型A.pds", std::string(1234, 'x'));
  const auto path = platform::path_u8(env.root() / "p" / "花型A.pds");
  // No folder is given, so it is taken from the path; the second call passes "F" and that value is
  // used instead.
  const auto rec = core::append_compile_activity(path, "success", "H3-2", std::nullopt, 12.5);
  core::append_compile_activity(platform::path_u8(env.root() / "gone.pds"), "error", "",
                                std::string("F"));

  const auto text = test::read_text(platform::u8path(core::activity_log_path()));
  const auto nl = text.find('\n');
  // The ordered JSON type keeps the keys as they stand in the line. The plain type would sort
  // them, and the check of their order would prove nothing.
  const auto first = Json::parse(text.substr(0, nl));
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ts", "date", "status", "pds_name", "pds_path",
                                            "folder", "machine_type", "size", "compile_seconds"}));
  EXPECT_EQ(first["pds_name"], "花型A.pds");  // written as is, not escaped
  EXPECT_NE(text.find("花型A.pds"), std::string::npos);
  EXPECT_EQ(first["folder"], platform::path_u8(env.root() / "p"));
  EXPECT_EQ(first["size"], 1234);
  // The simulated clock stands still between the call and this check, so the times can be compared
  // exactly.
  EXPECT_EQ(first["ts"], env.clock().wall_now());
  EXPECT_EQ(rec.date, core::local_date(env.clock().wall_now()));
  const auto second = Json::parse(text.substr(nl + 1));
  // gone.pds does not exist; its size is written as 0 and the record is still appended.
  EXPECT_EQ(second["size"], 0);
  EXPECT_EQ(second["folder"], "F");
}

TEST(ActivityLog, ConcurrentAppendsNeverInterleave) {
  test::SimEnv env;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      // Each thread writes names of 300 equal letters, long enough for two writes to mix if they
      // were not kept apart.
      for (int i = 0; i < 50; ++i)
        core::append_compile_activity("/x/" + std::string(300, static_cast<char>('a' + t)) + ".pds",
                                      "success");
    });
  for (auto& th : threads) th.join();
  // Eight threads with fifty records each make 400. A line torn by another thread would no longer
  // parse and would lower the count.
  EXPECT_EQ(get_dashboard_stats().total_pds, 400);
}

TEST(DashboardStats, EmptyOrMissingLog) {
  test::SimEnv env;
  for (int days : {30, 90}) {
    const auto s = get_dashboard_stats(days);
    EXPECT_EQ(s.total_pds, 0);
    // With no records there is nothing to divide by; the rate and the average must come out as 0
    // and not as NaN.
    EXPECT_EQ(s.success_rate, 0.0);
    EXPECT_EQ(s.avg_seconds, 0.0);
    EXPECT_TRUE(s.machine_distribution.empty());
    EXPECT_TRUE(s.top_patterns.empty());
    // The trend has one entry per day asked for, 90 as well as 30 despite its name, and days
    // without records are present with zeros. The last entry is today.
    ASSERT_EQ(static_cast<int>(s.trend_30d.size()), days);
    EXPECT_EQ(s.trend_30d.back().date, core::local_date(env.clock().wall_now()));
    for (const auto& d : s.trend_30d) EXPECT_EQ(d.success + d.fail, 0);
  }
}

TEST(DashboardStats, CardsTrendRankingAndBrokenLines) {
  test::SimEnv env;
  const double now = env.clock().wall_now();
  const double day = 86400;
  write_lines({
      // 30 days ago but later in the day than now: in the cards, outside the trend
      record(now - 30 * day + 60, "success", "old.pds", "H1", 10.0, 1048576),
      record(now - 31 * day, "success", "too_old.pds"),  // outside the period entirely
      record(now - 2 * day, "success", "b.pds", "H3", 20.0, 1048576),
      "{not json",
      record(now - 1, "timeout", "a.pds", ""),
      R"({"ts": "yesterday", "status": "success"})",
      "",
      record(now - 1, "success", "b.pds", "H3", 31.0),
      record(now, "error", "a.pds", "H1"),
      record(now, "success", "c.pds", "H3", 0.0),
      record(now, "error", "a.pds", "H1"),
  });
  const auto s = get_dashboard_stats(30);
  // Ten records and fragments are not all counted: the one 31 days old, the broken JSON, the time
  // given as text and the blank line fall away, which leaves seven.
  EXPECT_EQ(s.total_pds, 7);
  EXPECT_EQ(s.success, 4);
  EXPECT_EQ(s.fail, 3);
  // 4 of 7 is 57.14 percent, rounded to one decimal.
  EXPECT_EQ(s.success_rate, 57.1);
  EXPECT_EQ(s.avg_seconds, 15.2);  // (10 + 20 + 31 + 0) / 4 = 15.25, tie to even
  // Two records of 1048576 bytes each, which is 1 MB apiece.
  EXPECT_EQ(s.total_files_size_mb, 2.0);

  ASSERT_EQ(s.trend_30d.size(), 30u);
  // Today and the 29 days before it make thirty, so the first day of the trend is 29 days back.
  EXPECT_EQ(s.trend_30d.front().date, core::local_date(now - 29 * day));
  int trend_success = 0, trend_fail = 0;
  for (const auto& d : s.trend_30d) {
    trend_success += d.success;
    trend_fail += d.fail;
  }
  EXPECT_EQ(trend_success, 3);  // the 30-day-old record is not in the trend
  EXPECT_EQ(trend_fail, 3);     // the timeout counts as a failure

  // H1 and H3 both 3: H1 was met first
  ASSERT_EQ(s.machine_distribution.size(), 3u);
  EXPECT_EQ(s.machine_distribution[0].type, "H1");
  EXPECT_EQ(s.machine_distribution[1].type, "H3");
  // The timeout record has an empty machine type and is grouped under this label.
  EXPECT_EQ(s.machine_distribution[2].type, "未知");

  ASSERT_EQ(s.top_patterns.size(), 4u);
  EXPECT_EQ(s.top_patterns[0].name, "a.pds");
  // Failed compiles count as uses as well: a.pds has one timeout and two errors, and no success at
  // all.
  EXPECT_EQ(s.top_patterns[0].count, 3);
  EXPECT_EQ(s.top_patterns[0].last_use_date, core::local_date(now));
  EXPECT_EQ(s.top_patterns[1].name, "b.pds");
}

TEST(DashboardStats, RankingTiesKeepFirstMetOrderAndCap) {
  test::SimEnv env;
  const double now = env.clock().wall_now();
  std::vector<std::string> lines;
  for (int i = 0; i < 5; ++i) {
    // The times run backwards while the lines run forwards, so only the position in the log can
    // explain the order of equal counts.
    lines.push_back(record(now - i, "success", "second.pds", "T" + std::to_string(i)));
    lines.push_back(record(now - i, "success", "first.pds", "T" + std::to_string(i + 3)));
  }
  for (const char* n : {"p1", "p2", "p3", "p4"}) lines.push_back(record(now, "success", n, "Z"));
  write_lines(lines);
  const auto s = get_dashboard_stats(30);
  // Six names were logged and five are kept. second.pds and first.pds have five uses each, p1 to
  // p4 one each, so p4 falls off the end.
  ASSERT_EQ(s.top_patterns.size(), 5u);
  EXPECT_EQ(s.top_patterns[0].name, "second.pds");
  EXPECT_EQ(s.top_patterns[1].name, "first.pds");
  EXPECT_EQ(s.top_patterns[2].name, "p1");
  EXPECT_EQ(s.top_patterns[4].name, "p3");
  // Nine types occur and six are kept: Z with 4, T3 and T4 with 2, then T0, T1 and T2. T5, T6 and
  // T7 also have one use but were met later.
  ASSERT_EQ(s.machine_distribution.size(), 6u);
  EXPECT_EQ(s.machine_distribution[0].type, "Z");   // 4
  EXPECT_EQ(s.machine_distribution[1].type, "T3");  // 2, met before T4
  EXPECT_EQ(s.machine_distribution[2].type, "T4");
  EXPECT_EQ(s.machine_distribution[3].type, "T0");  // 1 each, first met
}

TEST(DashboardStats, FutureAndAbsurdRecordsAreLeftOut) {
  test::SimEnv env;
  const double now = env.clock().wall_now();
  write_lines({
      record(now - 10, "success", "ok.pds", "H2", 12.0, 2097152),
      record(now + 3 * 86400, "success", "tomorrow.pds", "H9", 5.0),  // clock set wrong
      R"({"ts": )" + std::to_string(now) + R"(, "status": "success", "pds_name": "x", "compile_seconds": 1e308})",
      R"({"ts": )" + std::to_string(now) + R"(, "status": "success", "pds_name": "y", "compile_seconds": -4})",
      R"({"ts": )" + std::to_string(now) + R"(, "status": "error", "pds_name": "z", "size": -1048576})",
      R"({"ts": )" + std::to_string(now) + R"(, "status": "error", "pds_name": "w", "size": 1e30})",
      record(now - 5, "error", "ok.pds", "H2", 0.0, 0),
  });
  const auto s = get_dashboard_stats(30);
  // Only the two ok.pds records count. A record 3 days ahead, or one with an impossible duration
  // or size, is dropped whole and not just stripped of the bad value.
  EXPECT_EQ(s.total_pds, 2);
  EXPECT_EQ(s.success, 1);
  // The average covers successes only, so the failed record with 0 seconds does not pull 12 down
  // to 6.
  EXPECT_EQ(s.avg_seconds, 12.0);
  EXPECT_EQ(s.total_files_size_mb, 2.0);
  // H9 came only from the record in the future, so it must not appear among the machines either.
  ASSERT_EQ(s.machine_distribution.size(), 1u);
  EXPECT_EQ(s.machine_distribution[0].type, "H2");
  ASSERT_EQ(s.top_patterns.size(), 1u);
  EXPECT_EQ(s.top_patterns[0].count, 2);
  int in_trend = 0;
  for (const auto& d : s.trend_30d) in_trend += d.success + d.fail;
  EXPECT_EQ(in_trend, 2);
}

TEST(ActivityLog, ARunsRecordsAreReadWhateverTheirFieldsHold) {
  test::SimEnv env;
  // Fields of the wrong kind or beyond range take
  // their defaults instead of ending the read or converting undefinedly.
  write_lines({R"({"run_id": "r1", "run_index": 0, "ts": 5.5, "status": "success", "pds_name": "a.pds"})",
               R"({"run_id": "r1", "run_index": 1e300, "ts": "x", "status": 3, "compile_seconds": "long"})",
               R"({"run_id": "r1", "run_index": "2", "pds_name": ["b.pds"]})", "not json r1",
               R"({"run_id": "r2", "run_index": 4})", R"({"run_id": 1, "pds_name": "r1"})"});
  const auto records = core::read_run_activity("r1", 0);
  // Three lines belong to the run. The others contain the text r1 without being part of it: one is
  // not JSON, and one has the number 1 as run_id and "r1" as its pattern name.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].run_index, 0);
  EXPECT_EQ(records[0].ts, 5.5);
  EXPECT_EQ(records[0].pds_name, "a.pds");
  // 1e300 fits no integer, so the index falls back to -1, which cannot be mistaken for the valid
  // index 0.
  EXPECT_EQ(records[1].run_index, -1);
  EXPECT_EQ(records[1].ts, 0);
  EXPECT_EQ(records[1].status, "");
  // The text "2" is not converted to a number; a value of the wrong kind counts as absent.
  EXPECT_EQ(records[2].run_index, -1);
  EXPECT_EQ(records[2].pds_name, "");
}

// The statistics read lines without building JSON documents; every line a
// JSON reader refuses, or that is no object, must be refused alike, and the
// fields read must be the document's.
TEST(DashboardStats, LinesAreReadAsAJsonReaderReadsThem) {
  const std::string lines[] = {
      R"({"ts": 1, "status": "success", "pds_name": "a.pds"})",
      R"(  {"ts":1,"pds_name":"\u82b1\u578b \"1\".pds","extra":[{"x":[1,2,{}]},null,true,-0.5e-3]} )",
      R"({"ts": 1, "pds_name": "\ud83d\ude00"})",       // a pair of surrogate escapes
      R"({"ts": 1, "pds_name": "a", "pds_name": 7})",   // the last value counts
      R"({"ts": 1, "size": 1e-400})",                   // too small: 0
      R"({})",
      "{\"ts\": 1}\r",
      // Refused:
      R"({"ts": 1, "pds_name": "\ud83d"})",             // a lone high surrogate
      R"({"ts": 1, "pds_name": "\ude00"})",
      R"({"ts": 1, "size": 1e400})",                    // beyond a double
      R"({"ts": 01})", R"({"ts": 1.})", R"({"ts": -})", R"({"ts": 1e})", R"({"ts": +1})",
      R"({"ts": 1,})", R"({"ts": 1} x)", R"({"ts": 1}})", R"({"ts" 1})", R"({'ts': 1})",
      R"({"a": [1, 2,]})", R"({"a": {"b"}})", R"({"a": tru})", R"({"a": "\x"})",
      R"([{"ts": 1}])", R"("text")", "", "   ",
      "{\"a\": \"tab\there\"}",                         // a raw control character
      "{\"a\": \"\xC0\xAF\"}",                          // an overlong form
      "{\"a\": \"\xED\xA0\x80\"}",                      // a surrogate in UTF-8
      "{\"a\": \"\xF4\x90\x80\x80\"}",                  // past U+10FFFF
      "{\"a\": \"\xE8\x8A\"}",                          // cut short
      "{\"ts\": 1, \"a\": [[[[[[[[[[]]]]]]]]]]",         // one bracket short
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    // The last argument turns exceptions off: refused text gives a discarded value, so accepted
    // and refused lines go through the same loop.
    const auto doc = nlohmann::json::parse(line, nullptr, false);
    const bool object = !doc.is_discarded() && doc.is_object();
    core::ActivityLine f;
    // Acceptance has to match in both directions; a parser more lenient than the JSON reader fails
    // here just as a stricter one does.
    ASSERT_EQ(core::parse_activity_line(line, f), object);
    // After a refusal the fields mean nothing, so they are not compared.
    if (!object) continue;
    // Gives the document's string, or an empty one if the key is missing or holds another kind.
    // With pds_name given as "a" and then 7, the expected result is empty, so the parser must drop
    // the earlier "a".
    const auto text = [&](const char* key) {
      auto it = doc.find(key);
      return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    EXPECT_EQ(std::string(f.pds_name), text("pds_name"));
    EXPECT_EQ(std::string(f.status), text("status"));
    EXPECT_EQ(f.has_ts, doc.contains("ts"));
    if (f.has_ts) {
      EXPECT_EQ(f.ts, doc["ts"].get<double>());
    }
    // A missing size reads as 0, the same as the value 1e-400, which is too small for a double.
    EXPECT_EQ(f.size, doc.contains("size") ? doc["size"].get<double>() : 0.0);
  }
}

// The log is read in pieces: lines across a piece's edge, a line too long to
// be a record, Windows line ends and a last line without its line feed.
TEST(DashboardStats, CountsWhileReadingInPieces) {
  test::SimEnv env;
  const double now = env.clock().wall_now();
  std::string text;
  int expected = 0;
  // Enough records to cross several 1 MiB pieces at odd places.
  for (int i = 0; text.size() < 3 * (1u << 20); ++i, ++expected)
    text += record(now - i % 1000, i % 3 ? "success" : "error", "p" + std::to_string(i % 7) + ".pds") +
            (i % 2 ? "\r\n" : "\n");
  // The name alone is as long as the longest line allowed, so the whole line exceeds the limit. It
  // is valid JSON, but expected is not raised for it.
  text += R"({"ts": )" + std::to_string(now) + R"(, "pds_name": ")" + std::string(core::MAX_ACTIVITY_LINE, 'x') +
          "\"}\n";
  text += record(now, "success", "last.pds");  // no line feed
  // The last record counts although no line feed ends it.
  ++expected;
  test::write_text(platform::u8path(core::activity_log_path()), text);

  const auto s = get_dashboard_stats(30);
  EXPECT_EQ(s.total_pds, expected);
  ASSERT_EQ(s.top_patterns.size(), 5u);
  // Names go round from p0 to p6 beginning with p0, so p0 has at least as many uses as the others
  // and wins a tie by being met first.
  EXPECT_EQ(s.top_patterns[0].name, "p0.pds");
  int in_trend = 0;
  for (const auto& d : s.trend_30d) in_trend += d.success + d.fail;
  // The trend must agree with the total, so a record lost at the edge of a piece would show in
  // both sums.
  EXPECT_EQ(in_trend, expected);
}

// A reading told to stop stops within the piece it is at and answers nothing.
TEST(DashboardStats, StopsWhenCancelled) {
  test::SimEnv env;
  const double now = env.clock().wall_now();
  std::string text;
  while (text.size() < 4 * (1u << 20)) text += record(now, "success", "a.pds") + "\n";
  test::write_text(platform::u8path(core::activity_log_path()), text);

  int reports = 0;
  core::Progress p;
  // The first progress report raises the counter that is_cancelled looks at, so the reading is
  // cancelled from within, at a known point and without a second thread.
  p.on_fraction = [&](double) { ++reports; };
  p.is_cancelled = [&] { return reports > 0; };
  EXPECT_FALSE(get_dashboard_stats(30, p));
  // A second report would mean that another piece was read after the cancellation.
  EXPECT_EQ(reports, 1);
  // Not stopped, it reads to the end and reports the whole way.
  p.is_cancelled = nullptr;
  // The counter is shared with the cancelled run and has to start from zero again.
  reports = 0;
  const auto whole = get_dashboard_stats(30, p);
  ASSERT_TRUE(whole);
  // The log holds at least 4 MiB and is read in pieces of 1 MiB, which makes at least four
  // reports.
  EXPECT_GE(reports, 4);
  // The call without progress must count the same records as the one that reports.
  EXPECT_EQ(whole->total_pds, get_dashboard_stats(30).total_pds);
}
