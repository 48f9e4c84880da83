#pragma once
// Every remote service's base address, and the one seam that changes them: the environment
// variable VORN_URL_REWRITES names a JSON file of [{"from": prefix, "to": replacement}] rules
// applied to every outgoing URL (also to absolute URLs found inside downloaded documents).
// VORN_URL_REWRITES_FALLBACK may name a second file of the same form, asked only when no rule
// of the first matched (the test programs' guard against the real network).
#include <string>
#include <string_view>

namespace vorn::core::endpoints {

// Base addresses (no trailing slash unless noted).
inline constexpr std::string_view kMojangManifest =
    "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
inline constexpr std::string_view kMojangLibraries = "https://libraries.minecraft.net";
inline constexpr std::string_view kMojangResources = "https://resources.download.minecraft.net";
inline constexpr std::string_view kModrinthApi = "https://api.modrinth.com";
inline constexpr std::string_view kModrinthCdn = "https://cdn.modrinth.com";
// The catalogue's mirror: the API's version 2 under "/modrinth/v2", the file host's paths at
// its root.
inline constexpr std::string_view kModrinthMirror = "https://mirror.deradarede.org";
inline constexpr std::string_view kForgeMaven = "https://maven.minecraftforge.net";
inline constexpr std::string_view kForgePromotions =
    "https://files.minecraftforge.net/net/minecraftforge/forge/promotions_slim.json";
inline constexpr std::string_view kNeoForgeMaven = "https://maven.neoforged.net/releases";
// The maker's server: the launcher's update manifest and the Forge profile catalogue.
inline constexpr std::string_view kMakerServer = "https://update.deradarede.org";
// Maven Central: the few jars a Forge launch needs and its profile does not list.
inline constexpr std::string_view kMavenCentral = "https://repo1.maven.org/maven2";
inline constexpr std::string_view kFabricMeta = "https://meta.fabricmc.net";
inline constexpr std::string_view kFabricMaven = "https://maven.fabricmc.net";
inline constexpr std::string_view kQuiltMeta = "https://meta.quiltmc.org";
inline constexpr std::string_view kQuiltMaven = "https://maven.quiltmc.org/repository/release";
inline constexpr std::string_view kTemurinApi = "https://api.adoptium.net";
inline constexpr std::string_view kZuluApi = "https://api.azul.com";
inline constexpr std::string_view kLibericaApi = "https://api.bell-sw.com";
inline constexpr std::string_view kSapMachineReleases = "https://sap.github.io/SapMachine";
// SapMachine publishes its builds, with .sha256.txt companions, as GitHub releases.
inline constexpr std::string_view kSapMachineGithubApi =
    "https://api.github.com/repos/SAP/SapMachine";
inline constexpr std::string_view kMicrosoftLogin = "https://login.microsoftonline.com";
inline constexpr std::string_view kXboxUserAuth = "https://user.auth.xboxlive.com";
inline constexpr std::string_view kXboxXsts = "https://xsts.auth.xboxlive.com";
inline constexpr std::string_view kMinecraftServices = "https://api.minecraftservices.com";
// Skin textures of the Minecraft services (the Ely.by skin lookup allows pictures from here).
inline constexpr std::string_view kMinecraftTextures = "https://textures.minecraft.net";
inline constexpr std::string_view kElySite = "https://ely.by";
inline constexpr std::string_view kElyAuth = "https://authserver.ely.by";
// The authlib-injector API root of Ely.by, handed to the agent at launch.
inline constexpr std::string_view kElyAuthlibInjectorApi =
    "https://authserver.ely.by/api/authlib-injector";
// The skin system is asked over plain HTTP, as its textures are served.
inline constexpr std::string_view kElySkins = "http://skinsystem.ely.by";
// Release metadata of the authlib-injector agent (version, download address, SHA-256).
inline constexpr std::string_view kAuthlibInjector = "https://authlib-injector.yushi.moe";
// The maker's update server: the launcher's own update manifest and packages.
inline constexpr std::string_view kLauncherUpdateServer = "https://update.deradarede.ru";

// Applies the rewrite rules (first matching prefix wins, the fallback file's last). Rules are
// read once per process.
std::string rewrite(std::string_view url);

// Drops the cached rules so the next rewrite reads both variables again (tests).
void reload_rewrites();

}  // namespace vorn::core::endpoints
