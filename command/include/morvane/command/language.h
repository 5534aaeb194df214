// Morvane rollback command: the language the windows speak. Chinese for a
// user whose interface is in Chinese, English for every other; MORVANE_LANG
// ("zh" or "en") overrides. A text a window shows is held as a pair, Chinese
// and English, and read in the language chosen. Texts in UTF-8.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvane::command {

enum class Language : std::uint8_t { Chinese, English };

// The environment variable that overrides the system's language.
inline constexpr const char* kLanguageVariable = "MORVANE_LANG";

// The windows' language from MORVANE_LANG's value (empty when it is unset)
// and the system's interface language as a tag ("zh-CN", "zh_TW.UTF-8",
// "en-US", "C"; empty when the system gives none). Each is read by its
// language alone, the part before any '-', '_', '.' or '@', letter case
// aside: a value of "zh" or "en" decides; any other leaves it to the system,
// which gives Chinese for "zh" and English for everything else.
Language ChooseLanguage(std::string_view override, std::string_view systemTag);

// A text in both languages.
struct Text {
  const char* chinese;
  const char* english;
  constexpr const char* In(Language language) const {
    return language == Language::English ? english : chinese;
  }
};

}  // namespace morvane::command
