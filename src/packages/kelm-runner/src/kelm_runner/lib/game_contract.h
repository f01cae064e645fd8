#pragma once
// What the runner hands the installed game, which is not ours: the program and its working
// directory, the files beside it that let it start without its launcher, and the Steam
// variables. Only a real Windows game can confirm these; a substitute program honours them.

#include <array>
#include <string_view>

namespace kelm_runner {

// The program, in the runtime layer's root; the root is also its working directory.
inline constexpr std::string_view kGameProgram = "eu4.exe";

// The game's Steam application id, written to kSteamAppIdFile (no line end) and set in each
// of kSteamEnvironment, so that the game starts without Steam's launcher.
inline constexpr std::string_view kSteamAppId = "236850";
inline constexpr std::string_view kSteamAppIdFile = "steam_appid.txt";
inline constexpr std::array<std::string_view, 2> kSteamEnvironment = {"SteamAppId", "SteamGameId"};

// Left empty, so that the game takes its user directory from "-userdir=" alone.
inline constexpr std::string_view kUserDirFile = "userdir.txt";

// The font directory the game expects to exist; the real one is never mirrored.
inline constexpr std::string_view kUnicodeFontDir = "gfx/fonts/eu4-unicode";

}  // namespace kelm_runner
