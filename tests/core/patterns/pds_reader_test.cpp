// Reading pattern files: labelled values, the fallbacks, the machine type
// identifier and MachineInfo, over streams framed the way the CAD frames them.
#include <gtest/gtest.h>

#include "core/config/fs_util.h"
#include "core/patterns/pds_reader.h"
#include "platform/platform.h"
#include "platform/sim/cad/cad_world.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"

namespace {

using namespace tramelo;
using core::MachineInfo;
using core::PdsRecord;
using test::Bytes;
using test::PdsContentsBuilder;

// The view borrows b's bytes without copying them. Where a call passes a temporary from bytes(),
// that temporary lives only to the end of the full expression, so the parsing has to finish inside
// it.
std::string_view view(const Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The fixed name "x.pds" has no file behind it; it only supplies the 文件名 value that the key order
// test expects.
PdsRecord record(const Bytes& contents) {
  return core::detail::record_from_contents(view(contents), "x.pds");
}

// Joins the parts without adding a separator or terminator, so a case decides byte by byte what
// ends a value and whether a label starts at an even or odd offset.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Adds no byte order mark and no terminator. The 50-unit case depends on this, because its label
// and its text are two calls that must read as one run.
Bytes u16(std::string_view s) { return platform::sim::utf16le(s); }

// One zero UTF-16 unit, which ends a value or an identifier.
const Bytes PAD{0x00, 0x00};
// Also ends a value, though it holds no zero. Its length is even, so text behind it keeps the
// alignment of the text in front.
const Bytes FRAME{0xFF, 0xFE, 0xFF, 0x03};

TEST(SearchString, FindsEveryHitIncludingOverlapsAndOddOffsets) {
  // "AA" in UTF-16 is 41 00 41 00; "AAA" holds it at 0 and 2, and a stray
  // byte in front moves every hit to an odd offset.
  EXPECT_EQ(core::search_string(u16("AAA"), "AA"), (std::vector<std::size_t>{0, 2}));
  // The stray byte is at 0 and x takes 1 and 2, so the three letters start at 3, 5 and 7 and the
  // pair fits at 3 and 5.
  EXPECT_EQ(core::search_string(cat({{0x07}, u16("xAAA")}), "AA"),
            (std::vector<std::size_t>{3, 5}));
  // A label that does not occur gives an empty list, so callers must check before taking the first
  // hit.
  EXPECT_TRUE(core::search_string(u16("AAA"), "B").empty());
}

// One stream and the value expected under one key. An expected nullopt means no value, which
// differs from an empty string: a parking point of a lone colon gives "", an empty one gives
// nullopt.
struct ValueCase {
  const char* name;
  Bytes contents;
  const char* key;
  std::optional<std::string> expected;
};

TEST(PdsRecordValues, FollowTheReadingRules) {
  // Ten units longer than the cut. No colon precedes it in the stream, so the value starts right
  // after the label and all 50 units kept are letters.
  const std::string sixty(60, 'a');
  // Trimming comes before the removal of control characters: in "\x02 624" the control character
  // shields the space from the trim and then goes, leaving " 624". An unpaired surrogate voids the
  // whole value, while a lone last byte is just dropped. Times become hh:mm:ss from the first six
  // digits, so "0035129" gives 00:35:12 and five digits stay as they are. Carrier labels gather
  // their hits, whereas other labels take the first one.
  const ValueCase cases[] = {
      {"colon", PdsContentsBuilder().label("宽度(英寸)", "72").bytes(), "宽度(英寸)", "72"},
      {"full-width colon and spaces",
       PdsContentsBuilder().field("宽度(英寸)　：  72 ").bytes(), "宽度(英寸)", "72"},
      {"control character removed", PdsContentsBuilder().label("机头总针数", "6\x01" "24").bytes(),
       "机头总针数", "624"},
      {"control character after trimming leaves the inner space",
       PdsContentsBuilder().label("机头总针数", "\x02 624").bytes(), "机头总针数", " 624"},
      {"stops at padding", cat({u16("机头总行数:18"), PAD, u16("30")}), "机头总行数", "18"},
      {"stops at the next field", cat({u16("花样总行数:9"), FRAME, u16("15")}), "花样总行数", "9"},
      {"cut after 50 units", cat({u16("路径"), u16(sixty)}), "路径", std::string(50, 'a')},
      {"label at an odd offset", cat({{0x33}, u16("编织效率:85%"), PAD}), "编织效率", "85%"},
      {"half a unit at the end is dropped", cat({u16("度目:95"), {0x39}}), "度目", "95"},
      {"unpaired surrogate", cat({u16("罗拉:3"), {0x00, 0xD8}, u16("0"), PAD}), "罗拉", std::nullopt},
      {"empty value", cat({u16("速度:"), PAD}), "速度", std::nullopt},
      {"label at the very end", u16("最大摇床计数"), "最大摇床计数", std::nullopt},
      {"missing label", PdsContentsBuilder().label("编译耗时", "12").bytes(), "编译时间",
       std::nullopt},
      {"first occurrence wins",
       PdsContentsBuilder().label("编译时间", "10:00").label("编译时间", "11:00").bytes(),
       "编译时间", "10:00"},
      {"time as digits", PdsContentsBuilder().label("编织时间(高速)", "003512").bytes(),
       "编织时间(高速)", "00:35:12"},
      {"time with extra digits", PdsContentsBuilder().label("编织时间(中速)", "0035129").bytes(),
       "编织时间(中速)", "00:35:12"},
      {"time of five digits kept", PdsContentsBuilder().label("编织时间(低速)", "12345").bytes(),
       "编织时间(低速)", "12345"},
      {"time with colons kept", PdsContentsBuilder().label("编织时间(自动)", "00:35:12").bytes(),
       "编织时间(自动)", "00:35:12"},
      {"parking point of a lone colon", PdsContentsBuilder().label("纱嘴停放点", ":").bytes(),
       "纱嘴停放点", ""},
      {"parking point empty", PdsContentsBuilder().label("纱嘴停放点", "").bytes(), "纱嘴停放点",
       std::nullopt},
      {"carriers de-duplicated in hit order",
       PdsContentsBuilder().label("纱嘴(左)", "1,2").label("纱嘴(左)", "3").label("纱嘴(左)", "1,2").bytes(),
       "纱嘴(左)", "1,2,3"},
      {"carriers skip empty values",
       PdsContentsBuilder().label("纱嘴(右)", "").label("纱嘴(右)", "4").bytes(), "纱嘴(右)", "4"},
      {"carriers all empty", PdsContentsBuilder().label("纱嘴(右)", " ").bytes(), "纱嘴(右)",
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record(c.contents).get(c.key), c.expected) << c.name;
  }
}

// A label's own value comes first, and the fallbacks serve only keys left without one. A number
// outside its accepted range counts as not found, so a later source can still supply the value.
TEST(PdsRecordValues, FallbacksFillWidthsAndGauge) {
  struct Case {
    const char* name;
    Bytes contents;
    const char* key;
    std::optional<std::string> expected;
  };
  // The block width is judged by its low byte: 256 + 60 is 0x013C, whose low byte 0x3C is 60. A
  // block width of 121 is refused, which lets "52英寸" in the type text supply 52. For the gauge in
  // "H2 x针 a14针 7针", the 2 does not touch 针 and x is no digit, so 14 is the leftmost match.
  const Case cases[] = {
      {"pattern width from the spare label", PdsContentsBuilder().label("宽度", "640").bytes(),
       "花样宽度", "640"},
      {"pattern width label wins over the spare",
       PdsContentsBuilder().label("宽度", "640").label("花样宽度", "480").bytes(), "花样宽度", "480"},
      {"pattern width from the head", PdsContentsBuilder().head_width(1500).bytes(), "花样宽度",
       "1500"},
      {"head width below the range", PdsContentsBuilder().head_width(99).bytes(), "花样宽度",
       std::nullopt},
      {"head width above the range", PdsContentsBuilder().head_width(2001).bytes(), "花样宽度",
       std::nullopt},
      {"width from the MACHINE block", PdsContentsBuilder().machine(52, 12, 2).bytes(),
       "宽度(英寸)", "52"},
      {"gauge from the MACHINE block", PdsContentsBuilder().machine(52, 12, 2).bytes(), "针/寸",
       "12"},
      {"block width uses only its low byte", PdsContentsBuilder().machine(256 + 60, 7, 2).bytes(),
       "宽度(英寸)", "60"},
      {"block width of 9 ignored", PdsContentsBuilder().machine(9, 7, 2).bytes(), "宽度(英寸)",
       std::nullopt},
      {"block width of 121 ignored, type text gives 52",
       PdsContentsBuilder().label("机器类型", "HQ 52英寸").machine(121, 7, 2).bytes(), "宽度(英寸)",
       "52"},
      {"block gauge of 21 ignored", PdsContentsBuilder().machine(50, 21, 2).bytes(), "针/寸",
       std::nullopt},
      {"labelled width wins over the block",
       PdsContentsBuilder().label("宽度(英寸)", "72").machine(52, 12, 2).bytes(), "宽度(英寸)", "72"},
      {"gauge from the leftmost digits before 针",
       PdsContentsBuilder().label("机器类型", "H2 x针 a14针 7针").bytes(), "针/寸", "14"},
      {"no digits before 英寸", PdsContentsBuilder().label("机器类型", "英寸").bytes(), "宽度(英寸)",
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record(c.contents).get(c.key), c.expected) << c.name;
  }
}

// The two readers treat the same cut differently: the record needs just the low byte of the width,
// while MachineInfo needs all four bytes of the number.
TEST(PdsRecordValues, TruncatedMachineBlockGivesNoFallbackBeyondTheEnd) {
  Bytes b = PdsContentsBuilder().machine(52, 12, 2).bytes();
  // front() requires at least one hit, which machine() provides by writing the MACHINE text.
  const std::size_t m = core::search_string(b, "MACHINE").front();
  b.resize(m + 35);  // the width byte exists, the gauge byte does not
  const auto r = record(b);
  EXPECT_EQ(r.get("宽度(英寸)"), "52");
  EXPECT_EQ(r.get("针/寸"), std::nullopt);
  const MachineInfo info = core::detail::machine_info_from_contents(view(b));
  EXPECT_EQ(info.width, std::nullopt);  // the whole 32-bit number is not there
}

// Key order is part of the record's contract, so the keys are compared as a sequence and not as a
// set. A key added or moved in the reader has to be changed here too.
TEST(PdsRecord, KeysInTheirOrderWithTheIdentifierLast) {
  const auto r = record(platform::sim::build_pds_contents(test::typical_pattern()));
  std::vector<std::string> keys;
  for (const auto& [k, v] : r) keys.push_back(k);
  const std::vector<std::string> expected{
      "文件名", "路径", "机器类型", "宽度(英寸)", "针/寸", "纱嘴(左)", "纱嘴(右)", "机头总针数",
      "机头总行数", "花样总行数", "花样宽度", "编织效率", "编织时间(高速)", "编织时间(中速)",
      "编织时间(低速)", "编织时间(自动)", "纱嘴停放点", "速度", "度目", "罗拉", "最大摇床计数",
      "编译时间", "编译耗时", "机型标识", "标准机型描述"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(r.get("文件名"), "x.pds");
  EXPECT_EQ(r.get("路径"), "D:\\花型\\春季\\前片.pds");
  EXPECT_EQ(r.get("机型标识"), "H2-2");
  EXPECT_EQ(r.get("标准机型描述"), "2系统-基本型");

  // Without an identifier both keys are missing, every other key is present.
  const auto bare = record(PdsContentsBuilder().label("路径", "x").bytes());
  // Of the 25 keys 23 remain, although this stream holds only 路径: a label that is not found keeps
  // its key with no value.
  EXPECT_EQ(bare.size(), expected.size() - 2);
  // get() gives nullopt for a key without a value as well, so only contains() can show that the
  // key itself is gone.
  EXPECT_FALSE(bare.contains("机型标识"));
  EXPECT_FALSE(bare.contains("标准机型描述"));
  EXPECT_TRUE(bare.contains("编译耗时"));
  EXPECT_FALSE(bare.contains("宽度_备用"));
}

// The search near START runs first and wins over an identifier elsewhere. Only when it finds
// nothing is the whole stream searched, where an identifier must be followed by a terminator or
// the end of the data.
TEST(MachineType, SearchAfterStartThenAnywhere) {
  struct Case {
    const char* name;
    Bytes contents;
    std::optional<std::string> expected;
  };
  // In the odd distance case one byte shifts H3-5 out of step with START, and the 01 02 behind it
  // is no terminator, so both searches miss. In "xH2-2" the H2 is followed by "-", so only the
  // longer H2-2 qualifies. H1-3 is judged by its first occurrence, which x follows, and the good
  // second one is not tried. H1-2 beats an earlier H4 because the table decides the order, not the
  // position in the stream.
  const Case cases[] = {
      {"after START, before a 00 00 identifier elsewhere",
       cat({u16("H1-1"), PAD, PdsContentsBuilder().start("H3-2").bytes()}), "H3-2"},
      {"unknown text after START passed over",
       cat({u16("START"), FRAME, u16("H9"), FRAME, u16("H4"), PAD}), "H4"},
      {"CR LF ends the text after START", cat({u16("STARTxH2-5\r\n")}), "H2-5"},
      {"text with spaces trimmed", cat({u16("START H3 "), PAD}), "H3"},
      {"H at an odd distance from START is not seen there",
       cat({u16("START"), {0x00}, u16("H3-5"), {0x01, 0x02}}), std::nullopt},
      {"beyond 500 bytes from START only the anywhere search sees it",
       cat({u16("START"), Bytes(600, 0x20), u16("H3-6"), FRAME}), "H3-6"},
      {"anywhere: H2 head of H2-2 does not qualify",
       cat({u16("xH2-2"), FRAME}), "H2-2"},
      {"anywhere: only the first occurrence counts",
       cat({u16("H1-3x"), PAD, u16("H1-3"), PAD}), std::nullopt},
      {"anywhere: at the very end", cat({u16("aH4-1")}), "H4-1"},
      {"anywhere: one byte left", cat({u16("aH4-1"), {0x05}}), "H4-1"},
      {"anywhere: table order wins", cat({u16("H4"), PAD, u16("H1-2"), PAD}), "H1-2"},
      {"anywhere: CR LF", cat({u16("H2-6\r\n")}), "H2-6"},
      {"nothing", u16("no identifier here"), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::detail::machine_type_from_contents(view(c.contents)), c.expected) << c.name;
  }
}

// No range check applies here, unlike in the record's fallbacks. 0x01020304 needs all four bytes
// in little-endian order, and 300 does not fit in one byte, so a reader that took only the low
// byte would fail.
TEST(MachineInfoReader, ReportsTheBlockNumbersWhole) {
  const auto info = core::detail::machine_info_from_contents(
      view(PdsContentsBuilder().machine(0x01020304, 300, 2).start("H2").bytes()));
  EXPECT_EQ(info, (MachineInfo{"H2", 0x01020304u, 300u}));

  // The identifier and the block are read independently, so a missing block leaves only the two
  // numbers absent.
  const auto no_block =
      core::detail::machine_info_from_contents(view(PdsContentsBuilder().start("H3").bytes()));
  EXPECT_EQ(no_block, (MachineInfo{"H3", std::nullopt, std::nullopt}));

  Bytes b = PdsContentsBuilder().machine(52, 12, 2).bytes();
  // 40 bytes from the label hold the whole width but not the whole gauge, so one number is
  // reported without the other.
  b.resize(core::search_string(b, "MACHINE").front() + 40);
  EXPECT_EQ(core::detail::machine_info_from_contents(view(b)),
            (MachineInfo{std::nullopt, 52u, std::nullopt}));
}

// Members are built in order and destroyed in reverse, so env exists before dir and outlives it.
class PdsFiles : public ::testing::Test {
 protected:
  test::SimEnv env;
  test::TempDir dir;
};

// The files fail at different stages: no file, no compound format, no data, no Contents stream,
// and a container cut in half. The callers see the same absent result for each, without an
// exception.
TEST_F(PdsFiles, UnreadableFilesGiveAbsentResults) {
  test::write_text(dir / "plain.pds", "not a compound file at all");
  test::write_text(dir / "empty.pds", "");
  // A well-formed container without a Contents stream, so opening it works and only the stream
  // lookup can fail.
  ASSERT_TRUE(platform::current().write_compound_file(
      (dir / "other.pds").string(), {{"Preview", {1, 2, 3}}}));
  // Starts as a valid file so that its first half still carries a genuine header, and the damage
  // shows only further in.
  const std::string good = test::write_pds(dir / "good.pds", test::typical_pattern());
  std::string truncated;
  ASSERT_TRUE(core::read_file(good, truncated));
  test::write_text(dir / "truncated.pds", truncated.substr(0, truncated.size() / 2));

  for (const char* name : {"missing.pds", "plain.pds", "empty.pds", "other.pds", "truncated.pds"}) {
    const std::string p = (dir / name).string();
    EXPECT_EQ(core::parse_single_pds(p), std::nullopt) << name;
    // This reader has no optional around its result; failure is a MachineInfo with its fields
    // unset.
    EXPECT_EQ(core::get_pds_machine_info(p), MachineInfo{}) << name;
    EXPECT_EQ(core::get_pds_machine_type(p), std::nullopt) << name;
  }
}

// The 5000-byte stream lies above the 4096-byte limit under which compound files keep streams in
// the mini stream, so it is stored in regular sectors.
TEST_F(PdsFiles, GeneratedFileRoundTripsThroughTheShim) {
  const Bytes contents = platform::sim::build_pds_contents(test::typical_pattern());
  const std::string path = (dir / "款式" / "前片.pds").string();
  std::filesystem::create_directories(dir / "款式");
  ASSERT_TRUE(platform::current().write_compound_file(
      path, {{"Contents", contents}, {"Extra", Bytes(5000, 0xAB)}}));
  EXPECT_EQ(platform::current().read_root_stream(path, "Contents"), contents);
  // Stream names in compound files are matched without regard to case.
  EXPECT_EQ(platform::current().read_root_stream(path, "contents"), contents);
  EXPECT_EQ(platform::current().read_root_stream(path, "Extra"), Bytes(5000, 0xAB));

  const auto r = core::parse_single_pds(path);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get("文件名"), "前片.pds");
  EXPECT_EQ(r->get("编织时间(高速)"), "00:35:12");
  EXPECT_EQ(core::get_pds_machine_info(path), (MachineInfo{"H2-2", 52u, 12u}));

  // The CAD's save-back: machine values patched, other streams kept.
  ASSERT_TRUE(platform::sim::patch_pds_file(path, {"H3-2", 60u, 14u}));
  EXPECT_EQ(core::get_pds_machine_info(path), (MachineInfo{"H3-2", 60u, 14u}));
  // Patching must carry over streams it does not understand, byte for byte.
  EXPECT_EQ(platform::current().read_root_stream(path, "Extra"), Bytes(5000, 0xAB));
  EXPECT_EQ(core::parse_single_pds(path)->get("路径"), r->get("路径"));
}

// The CAD holds the pattern it writes against every other reader for a
// moment; a reader then waits on the Clock and tries again, a bounded number
// of times, and only for that refusal.
TEST_F(PdsFiles, AFileHeldAgainstReadersIsTriedAgainForAWhile) {
  const std::string path = test::write_pds(dir / "held.pds", test::typical_pattern());
  test::write_text(dir / "plain.pds", "not a compound file at all");
  auto& desk = env.platform().desktop();
  auto& cad = env.platform().cad();
  const platform::Pid pid = desk.create_process(u"HxPDS.exe");
  // The hold names the file and the next call makes the process's hold exclusive; later only that
  // flag is switched.
  cad.hold_open(pid, cad.key_of(path));
  cad.hold_exclusively(pid, true);
  // A single direct read shows the refusal itself, with no retry. The error code on the next line
  // must be read before another platform call can replace it, and it is what sets this failure
  // apart from a bad file.
  EXPECT_FALSE(platform::current().read_root_stream(path, "Contents"));
  EXPECT_EQ(platform::current().last_error(), platform::ERROR_SHARING_VIOLATION);

  struct Case {
    const char* what;
    std::string file;
    double released_after;  // < 0: held throughout
    bool read;
    // Bounds for the time that passes on env's clock during the read, in seconds.
    double waited_min, waited_max;
  };
  // The waits are 0.05, 0.1, 0.2, 0.4, 0.8, 1 and 1, which add up to 3.55. With a release at 1 s,
  // the tries at 0.05, 0.15, 0.35 and 0.75 still fail and the one at 1.55 succeeds, hence the
  // upper bound of 1.6.
  const Case cases[] = {
      {"let go after 1 s", path, 1.0, true, 1.0, 1.6},
      {"held throughout: 7 waits of 0.05 s doubling, at most 1 s", path, -1, false, 3.55, 3.56},
      {"no compound file: no second try", (dir / "plain.pds").string(), -1, false, 0, 0},
  };
  for (const auto& c : cases) {
    // Set again for each row, because the release scheduled in the first row has cleared it.
    cad.hold_exclusively(pid, true);
    if (c.released_after >= 0)
      desk.schedule_for(pid, c.released_after, [&] { cad.hold_exclusively(pid, false); });
    // The release is scheduled before the read and falls due during the reader's own waits, so no
    // second thread is needed.
    const double start = env.clock().now();
    EXPECT_EQ(core::read_pds_contents(c.file).has_value(), c.read) << c.what;
    EXPECT_GE(env.clock().now() - start, c.waited_min) << c.what;
    EXPECT_LE(env.clock().now() - start, c.waited_max) << c.what;
  }
  // Once the hold is lifted the file reads normally, so the failed tries left nothing behind.
  cad.hold_exclusively(pid, false);
  EXPECT_EQ(core::get_pds_machine_type(path), "H2-2");
}

}  // namespace
