// Scenario switches from the command line and the environment.
#include <cwctype>

#include "cad.h"

namespace hxpds {

namespace {

// Text of the --scenario switch; empty means that none was given.
std::wstring& forced() {
  static std::wstring s;
  return s;
}

std::wstring lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// Strips spaces and tabs only. Text made of nothing else gives an empty string.
std::wstring trimmed(const std::wstring& s) {
  const auto b = s.find_first_not_of(L" \t");
  if (b == std::wstring::npos) return {};
  const auto e = s.find_last_not_of(L" \t");
  return s.substr(b, e - b + 1);
}

std::wstring stem_of(const std::wstring& path) {
  std::wstring name = base_name(path);
  const auto dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

// Words joined by "+" or ",", in any order: one outcome and any flags.
Scenario parse(const std::wstring& text) {
  Scenario s;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto sep = text.find_first_of(L"+,", start);
    const std::wstring word = lower(trimmed(
        text.substr(start, sep == std::wstring::npos ? std::wstring::npos : sep - start)));
    // Words not listed, "ok" among them, change nothing. Flags add up, while of several outcome
    // words the last one counts: "no-info+splash+error-box" gives ErrorBox with the splash.
    if (word == L"error-box") s.outcome = Outcome::ErrorBox;
    else if (word == L"hidden-end-dialog") s.outcome = Outcome::HiddenEndDialog;
    else if (word == L"ok-disabled") s.outcome = Outcome::OkDisabled;
    else if (word == L"silent-fail") s.outcome = Outcome::SilentFail;
    else if (word == L"no-info") s.outcome = Outcome::NoInfo;
    else if (word == L"hung") s.outcome = Outcome::Hung;
    else if (word == L"splash") s.splash = true;
    else if (word == L"save-ask") s.save_ask = true;
    else if (word == L"no-save" || word == L"save-not-persisted") s.no_save = true;
    if (sep == std::wstring::npos) break;
    start = sep + 1;
  }
  return s;
}

}  // namespace

void set_forced_scenario(const std::wstring& text) { forced() = text; }

Scenario scenario_for(const std::wstring& pattern_path) {
  // A forced scenario applies to every pattern, and the environment is not consulted.
  if (!forced().empty()) return parse(forced());
  wchar_t buf[4096];
  const DWORD n = GetEnvironmentVariableW(L"HXPDS_SCENARIO", buf, 4096);
  // 0 means the variable is unset or empty. A value too long for the buffer returns the size
  // needed, 4096 or more, and is treated as if unset.
  if (n == 0 || n >= 4096) return {};
  const std::wstring env(buf, n);
  const std::wstring stem = lower(stem_of(pattern_path));
  std::wstring fallback = L"ok";
  std::size_t start = 0;
  while (start <= env.size()) {
    const auto semi = env.find(L';', start);
    const std::wstring entry = trimmed(
        env.substr(start, semi == std::wstring::npos ? std::wstring::npos : semi - start));
    const auto eq = entry.find(L'=');
    // With "a=error-box;no-info", the pattern "A.pds" gets error-box and "b.pds" gets no-info. The
    // first matching stem ends the search, wherever the default stands; of several defaults the
    // last one counts. With no document loaded the stem is empty and only a default can apply.
    if (eq == std::wstring::npos) {
      if (!entry.empty()) fallback = entry;
    } else if (!stem.empty() && lower(trimmed(entry.substr(0, eq))) == stem) {
      return parse(entry.substr(eq + 1));
    }
    if (semi == std::wstring::npos) break;
    start = semi + 1;
  }
  return parse(fallback);
}

}  // namespace hxpds
