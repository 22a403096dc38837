// The knitting stages and their default segment numbers. The order matters:
// the machine sheet walks stages in this order and shows the first of several
// stages that share a number.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace tramelo::core {

inline constexpr std::string_view DEFAULT_TITLE = "Wefton上机表";

// The maker's contact handle, written where "wechat" is missing or empty.
// A build-time default: packagers set TRAMELO_DEFAULT_WECHAT.
#ifndef TRAMELO_DEFAULT_WECHAT
#define TRAMELO_DEFAULT_WECHAT "Wefton-kf"
#endif
inline constexpr std::string_view DEFAULT_WECHAT = TRAMELO_DEFAULT_WECHAT;

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 35>
    DEFAULT_STAGE_TABLE{{
        {"乌眼四平", "1"},   {"废纱四平", "1"},   {"拆线", "16"},
        {"主纱起底", "2"},   {"起底空转", "3"},   {"罗纹编织", "4"},
        {"过渡行", "5"},     {"大身", "6"},       {"套口放松", "8"},
        {"夹边插行", "9"},   {"自动插行", "9"},   {"领子", "12"},
        {"落布", "13"},      {"圆领", "14"},      {"落布2", "15"},
        {"棉纱", "11"},      {"附件", "17"},      {"提花吊目", "20"},
        {"带入带出", "21"},  {"打结", "22"},      {"翻针", "23"},
        {"局部提花", "26"},  {"单面接提花处理", "27"}, {"自动跟随", "28"},
        {"编针", "29"},      {"底橡筋", "17"},    {"封口起底", "18"},
        {"接片", "12"},      {"四空", "12"},      {"跟纱嘴", "0"},
        {"起头放跟", "0"},   {"夹边(200色)", "0"}, {"纱嘴移动", "25"},
        {"压针", "0"},       {"罗纹起头", "0"},
    }};

// The settings page shows the stages in 5 columns of 7, filled column by column.
inline constexpr int STAGE_LAYOUT_COLUMNS = 5;
inline constexpr int STAGE_LAYOUT_ROWS = 7;

// Piece rules are stored as exactly this many [code, count] rows.
inline constexpr int PIECE_RULE_ROWS = 7;

inline constexpr std::array<std::pair<std::string_view, std::string_view>, PIECE_RULE_ROWS>
    DEFAULT_PIECE_RULE_TABLE{{
        {"X", "2"},   // sleeve
        {"H", "1"},   // back
        {"QY", "1"},  // front right
        {"QZ", "1"},  // front left
        {"L", "1"},   // collar
        {"", ""},
        {"", ""},
    }};

}  // namespace tramelo::core
