// The instance configuration: fixed texts every page of the guestbook uses,
// chosen when the program is built and never changed at run time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr std::string_view ProductTitle = "Marrowby";
inline constexpr std::string_view BannerImageUrl = "/marrowby/marrowby.gif";
inline constexpr std::string_view WelcomeText = "Welcome!";
inline constexpr std::string_view ProductNotice = "Marrowby Guestbook (C) 2026 Marrowby Software";

struct InstanceEntry {
    std::string_view ScriptUrl;      // every form posts here
    std::string_view FileBaseValue;  // every form carries it as FILEBASE
};

inline constexpr std::array<InstanceEntry, 3> InstanceTable{{
    {"/marrowby/marrowby.exe?", "MARROWBY"},
    {"/marrowby/marrowby.exe?", "MARROWBY"},
    {"/marrowby/marrowby.exe?", "MARROWBY"},
}};

inline constexpr std::uint16_t ActiveInstance = 1;

inline constexpr std::string_view ScriptUrl = InstanceTable[ActiveInstance].ScriptUrl;
inline constexpr std::string_view FileBaseValue = InstanceTable[ActiveInstance].FileBaseValue;
