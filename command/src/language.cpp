// Morvane rollback command: the choice of the windows' language.
#include "morvane/command/language.h"

#include <optional>

namespace morvane::command {

namespace {

// The language a tag names, when it is one the windows speak.
std::optional<Language> LanguageOf(std::string_view tag) {
  const std::string_view language = tag.substr(0, tag.find_first_of("-_.@"));
  const auto is = [&](std::string_view name) {
    if (language.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char c = language[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != name[i]) return false;
    }
    return true;
  };
  if (is("zh")) return Language::Chinese;
  if (is("en")) return Language::English;
  return std::nullopt;
}

}  // namespace

Language ChooseLanguage(std::string_view override, std::string_view systemTag) {
  if (const std::optional<Language> chosen = LanguageOf(override)) return *chosen;
  return LanguageOf(systemTag) == Language::Chinese ? Language::Chinese : Language::English;
}

}  // namespace morvane::command
