// The instance configuration: fixed texts every page of the guestbook uses,
// chosen when the program is built and never changed at run time.
#pragma once

#include <string_view>

inline constexpr std::string_view ProductTitle = "Marrowby";
inline constexpr std::string_view BannerImageUrl = "/marrowby/marrowby.gif";
inline constexpr std::string_view WelcomeText = "Welcome!";
inline constexpr std::string_view ProductNotice = "Marrowby Guestbook (C) 2026 Marrowby Software";

// Every form posts to ScriptUrl and carries FileBaseValue as FILEBASE.
inline constexpr std::string_view ScriptUrl = "/marrowby/marrowby.exe?";
inline constexpr std::string_view FileBaseValue = "MARROWBY";
