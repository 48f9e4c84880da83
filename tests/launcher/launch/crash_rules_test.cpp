// The crash doctor on crash output shaped like the real thing: loader reports of Fabric, Quilt,
// Forge and NeoForge, Java version errors, memory errors, JVM fatal errors, broken jars, mixin
// and mod failures, duplicates; each with the kind and the fields it must yield.
#include "launcher/launch/crash_rules.h"

#include <gtest/gtest.h>

#include "core/archive.h"
#include "core/timefmt.h"
#include "core/unicode_text.h"
#include "launcher/base/storage.h"
#include "launcher/launch/crash_doctor.h"
#include "support/peak_memory.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::write_text;

// Writes a zip at path with one entry for each name and text pair, enough to pass for a mod's jar
// in these tests. It returns void because the ASSERT macros need that. A failed one leaves only
// this helper, so the caller goes on to its next jar and the run still counts as failed.
void make_jar(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
  auto zip = core::ZipWriter::create(path);
  // This has to be an ASSERT: the next lines dereference zip, which holds no writer when create()
  // failed.
  ASSERT_TRUE(zip) << zip.error();
  for (const auto& [name, text] : files) ASSERT_TRUE(zip->add_bytes(name, text));
  ASSERT_TRUE(zip->finish());
}

// Builds the mods.toml of a mod that depends on forge, naming the dependency table after the id:
// "jei" gives [[dependencies.jei]]. The id and name go into double-quoted TOML strings as they
// are, so neither may hold a double quote or a backslash; the apostrophe in "Mowzie's Mobs" is
// fine. The extra text lands right after the forge dependency, so it must open a table of its own,
// or its keys would join that dependency.
std::string mods_toml(const std::string& id, const std::string& name,
                      const std::string& extra = "") {
  // The version stays the literal placeholder ${file.jarVersion}, which Forge fills in from the
  // jar's manifest, so this text gives no version number. The description is a multi-line string,
  // so its middle line is not a key and value.
  return "modLoader = \"javafml\"\nloaderVersion = \"[47,)\"\nlicense = \"MIT\"\n\n[[mods]]\n"
         "modId = \"" +
         id + "\"\nversion = \"${file.jarVersion}\"\ndisplayName = \"" + name +
         "\"\ndescription = '''\nA mod.\n'''\n\n[[dependencies." + id +
         "]]\nmodId = \"forge\"\nmandatory = true\nversionRange = \"[47,)\"\n" + extra;
}

// An instance's game folder with the mods these crashes talk about.
class CrashRules : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The folder and its jars are shared by the tests
  // that follow, so a test may add crash reports but has to clear them away, and must leave the
  // mods as they are.
  static void SetUpTestSuite() {
    home_ = new test::TempHome();
    // The reset is called while the temporary home exists, here just after it is made and in the
    // teardown just before it is deleted. Keep both calls inside the life of home_.
    reset_data_root_for_tests();
    game_ = home_->root() / "game";
    const fs::path mods = game_ / "mods";
    fs::create_directories(mods);
    // The second config has "sodium" in its name yet belongs to iris. The case that prints
    // mixins.iris.compat.sodium.json expects iris, so the owner has to come from this list and not
    // from a word in the config's name.
    make_jar(mods / "iris-mc1.20.1-1.6.9.jar",
             {{"fabric.mod.json",
               R"({"schemaVersion": 1, "id": "iris", "version": "1.6.9+1.20.1", "name": "Iris",
                   "mixins": ["mixins.iris.json", "mixins.iris.compat.sodium.json"],
                   "depends": {"fabricloader": ">=0.12.3", "sodium": "0.5.3"}})"}});
    // The file name carries 0.5.11 while iris asks for 0.5.3, the same pair of versions the
    // wrong-version case prints. This metadata names no version, so the "have" value expected
    // there comes from the log line.
    make_jar(mods / "sodium-fabric-mc1.20.1-0.5.11.jar",
             {{"fabric.mod.json", R"({"id": "sodium", "name": "Sodium",
                                      "mixins": ["sodium.mixins.json"]})"}});
    // This jar names no mixin config. The cases reach it by its id, and expect no project for it
    // because of the folder recorded in content.json below.
    make_jar(mods / "lithium-fabric-mc1.20.1-0.11.2.jar",
             {{"fabric.mod.json", R"({"id": "lithium", "name": "Lithium"})"}});
    // Here the mixin entry is an object with a "config" key, the other form Fabric metadata allows
    // beside a plain string. The mod has no entry in content.json, so its projectId is expected to
    // be null.
    make_jar(mods / "modmenu-7.2.2.jar",
             {{"fabric.mod.json", R"({"id": "modmenu", "name": "Mod Menu",
                                      "mixins": [{"config": "mixins.modmenu.json"}]})"}});
    // Quilt metadata nests what Fabric keeps at the top: the id sits under quilt_loader and the
    // name under its metadata, while "mixin" is a single string beside them. The Quilt case
    // expects both the title and the jar to be found.
    make_jar(mods / "lambdynlights-2.3.2+1.20.1.jar",
             {{"quilt.mod.json", R"({"schema_version": 1, "quilt_loader": {"id": "lambdynlights",
                 "version": "2.3.2", "metadata": {"name": "LambDynamicLights"}},
                 "mixin": "lambdynlights.mixins.json"})"}});
    // The mixin configs are in the manifest, not in mods.toml. A manifest value goes on in the
    // next line when that line starts with a space, so "flywheel.mixins.jso" and "n" make
    // flywheel.mixins.json. The case with that config expects create, which a reader that does not
    // join the lines would miss.
    make_jar(mods / "create-1.20.1-0.5.1.f.jar",
             {{"META-INF/mods.toml", mods_toml("create", "Create")},
              {"META-INF/MANIFEST.MF",
               "Manifest-Version: 1.0\r\nMixinConfigs: create.mixins.json,flywheel.mixins.jso\r\n "
               "n\r\n\r\n"}});
    make_jar(mods / "jei-1.20.1-forge-15.2.0.27.jar",
             {{"META-INF/mods.toml", mods_toml("jei", "Just Enough Items")}});
    make_jar(mods / "jei-1.20.1-forge-15.3.0.4.jar",
             {{"META-INF/mods.toml", mods_toml("jei", "Just Enough Items")}});
    // Uses NeoForge's own metadata file name. The config comes in through the extra text, which
    // opens a [[mixins]] table so that "config" does not become a key of the forge dependency.
    make_jar(mods / "mowziesmobs-1.6.4.jar",
             {{"META-INF/neoforge.mods.toml",
               mods_toml("mowziesmobs", "Mowzie's Mobs",
                         "\n[[mixins]]\nconfig = \"mowzie.mixins.json\"\n")}});
    // Plain text, so it does not open as a zip. The case whose zip error names no file expects
    // this jar to be picked as the one that fails to open; a second unreadable .jar in this folder
    // would leave that case without a clear answer.
    write_text(mods / "broken.jar", "this was cut short while downloading");
    // Not a zip either, but its name does not end in .jar. If disabled files were counted, there
    // would be two that fail to open and the unnamed zip error could no longer be pinned on
    // broken.jar.
    write_text(mods / "off.jar.disabled", "not loaded");
    // Ties project ids to files; the expected projectId values come from here. The "packonly"
    // entry names Lithium's jar but in the resourcepacks folder, and the Lithium cases expect a
    // null projectId, so a match on the file name alone is not enough. Mod Menu, LambDynamicLights
    // and Mowzie's Mobs have no entry.
    write_text(game_ / ".vorn/content.json", R"({"projects": {
      "YL57xq9U": {"versionId": "v1", "fileName": "iris-mc1.20.1-1.6.9.jar", "folder": "mods"},
      "AANobbMI": {"versionId": "v2", "fileName": "sodium-fabric-mc1.20.1-0.5.11.jar", "folder": "mods"},
      "LNytGWDc": {"versionId": "v3", "fileName": "create-1.20.1-0.5.1.f.jar", "folder": "mods"},
      "u6dRKJwZ": {"versionId": "v4", "fileName": "jei-1.20.1-forge-15.2.0.27.jar", "folder": "mods"},
      "brkn1234": {"versionId": "v5", "fileName": "broken.jar", "folder": "mods"},
      "packonly": {"versionId": "v6", "fileName": "lithium-fabric-mc1.20.1-0.11.2.jar", "folder": "resourcepacks"}
    }})");
  }
  // Runs once after the last test of the suite.
  static void TearDownTestSuite() {
    reset_data_root_for_tests();
    delete home_;
    // Cleared so that nothing keeps a pointer to the deleted home. If the suite is run again in
    // the same process, the setup makes a new one.
    home_ = nullptr;
  }

  // Static because gtest builds a new fixture object for each test while the folder has to outlast
  // them. A pointer lets the setup choose when the home is made and the teardown when it goes,
  // instead of tying both to the life of the program.
  static test::TempHome* home_;
  // Set by the setup to a folder inside the temporary home, so it names nothing usable before the
  // suite starts or after it ends.
  static fs::path game_;
};
test::TempHome* CrashRules::home_ = nullptr;
fs::path CrashRules::game_;

// What else a case's run left behind, and how it ran.
struct Run {
  // Empty means that no file is written, not that an empty one is. The same holds for hs_err.
  std::string report;  // a crash report written during the run
  std::string hs_err;  // the JVM's fatal error file
  // The player's own launch arguments shift the blame for the same kind of output. An unrecognized
  // VM option gives launchArgs with them and badJava without; a heap size Java cannot take stays
  // tooMuchMemory even with them.
  bool own_args = false;
  // Whether the memory was set by hand. It splits the native memory failures: tooMuchMemory when
  // set, outOfMemory when automatic.
  bool memory_set = false;
  // Kept apart from the tail: a case may give launcher text in the tail and still say false here,
  // as the one with more heap than the computer has does.
  bool any_output = true;
  // Seconds from start to end. It also sets how far back the start time lies, so it decides which
  // files count as written during the run. The cases about an early end use 0, 1 or 3; the default
  // of 60 stands for a game that got going.
  int ran = 60;
};

// One crash: what was printed, what else was left behind, and the fields the diagnosis must have.
struct Case {
  const char* name;
  std::string tail;
  // Fields that are not listed here are not checked, so a case names just what its rule is about.
  // Give a field as null when finding a value there would be a mistake, such as a modId for a
  // crash that no mod can be blamed for.
  json expect;  // the fields it must yield (null: must be absent)
  Run run = {};
};

// Serves both as the game's Java path and as the expected javaPath, so the two cannot drift apart.
const std::string kJava =
    "/home/p/.local/share/DERadarede/launcher/java/vers/temurin-java17/bin/java";

// Builds the table at the time of the call by joining shared texts with each case's own lines. The
// shared texts end in a newline, so what a case adds starts on a fresh line; keep that when adding
// one, or two log lines will run together and the line rules will see something the game never
// prints.
std::vector<Case> cases() {
  // Ends where Fabric proposes a solution. The cases go on with a proposal such as "Install
  // fabric-api", which also names mods and versions, and then the "Mod ... requires" line; the
  // expected fields are those of the second, since the proposal does not say which mod asked.
  const std::string fabric_head =
      "[12:00:00] [main/INFO]: Loading Minecraft 1.20.1 with Fabric Loader 0.14.21\n"
      "[12:00:01] [main/ERROR]: Incompatible mods found!\n"
      "net.fabricmc.loader.impl.FormattedException: Some of your mods are incompatible with the "
      "game or each other!\n"
      "A potential solution has been determined, this may resolve your problem:\n";
  // Quilt's report has no proposal, so the line with the requirement follows at once.
  const std::string quilt_head =
      "[12:00:00] [main/INFO]: Loading Minecraft 1.20.1 with Quilt Loader 0.19.1\n"
      "[12:00:01] [main/ERROR]: Failed to solve mod set!\n"
      "org.quiltmc.loader.impl.FormattedException: Incompatible mod set!\n";
  // The rows that follow it give the missing id first and the mod that asked for it second, the
  // reverse of Fabric's order. In "Mod ID: 'cloth_config', Requested by: 'create'" the diagnosis
  // has modId create and dependencyId cloth_config.
  const std::string forge_sorter =
      "[12:00:02] [main/ERROR] [net.minecraftforge.fml.loading.ModSorter/LOADING]: Missing or "
      "unsupported mandatory dependencies:\n";
  // The same wording as Forge's with another package name, so the rows below it must be understood
  // whichever of the two loaders wrote them.
  const std::string neo_sorter =
      "[12:00:02] [main/ERROR] [net.neoforged.fml.loading.ModSorter/LOADING]: Missing or "
      "unsupported mandatory dependencies:\n";
  // A stack frame put after the first Fabric report, to show that a trace following the report
  // does not disturb its fields.
  const std::string at =
      "\tat net.fabricmc.loader.impl.FormattedException.ofLocalized(FormattedException.java:51)\n";
  // Java prints these lines after it has refused to start, whatever the cause. They end three
  // cases with three different kinds, tooMuchMemory, badJava and launchArgs, so the kind has to
  // come from the line before them and from how the game was run.
  const std::string vm_error =
      "Error: Could not create the Java Virtual Machine.\nError: A fatal exception has occurred. "
      "Program will exit.\n";
  // Builds the head of a JVM fatal error file. The frame decides the kind: one in libjvm.so or
  // jvm.dll, marked V, is badJava, while one in a graphics driver, marked C, is unknown. The other
  // lines name Java in both, so finding the word there proves nothing.
  auto hs_err = [](const std::string& signal, const std::string& frame) {
    return "#\n# A fatal error has been detected by the Java Runtime Environment:\n#\n#  " +
           signal +
           "\n#\n# JRE version: OpenJDK Runtime Environment Temurin-17.0.8+7 (17.0.8+7) (build "
           "17.0.8+7)\n# Java VM: OpenJDK 64-Bit Server VM Temurin-17.0.8+7 (17.0.8+7, mixed mode, "
           "sharing, tiered, compressed oops, compressed class space, g1 gc, linux-amd64)\n"
           "# Problematic frame:\n# " +
           frame +
           "\n#\n# No core dump will be written. Core dumps have been disabled.\n#\n"
           "# If you would like to submit a bug report, please visit:\n"
           "#   https://github.com/adoptium/adoptium-support/issues\n#\n";
  };
  // The start of a Forge crash report, up to the rule of dashes. It says that mod loading failed
  // but names no mod, so the fields have to come from the sections a case adds, such as "-- MOD
  // create --".
  const std::string forge_report_head =
      "---- Minecraft Crash Report ----\n// Who set us up the TNT?\n\nTime: 2024-05-09 "
      "14:03:07\nDescription: Mod loading error has occurred\n\njava.lang.Exception: Mod Loading "
      "has failed\n\tat net.minecraftforge.logging.CrashReportExtender.dumpModLoadingCrashReport"
      "(CrashReportExtender.java:60) ~[forge-1.20.1-47.2.0-universal.jar%23196!/:?]\n\n"
      "A detailed walkthrough of the error, its code path and all known details is as follows:\n"
      "---------------------------------------------------------------------------------------\n\n";
  // A json made without a value is null, so this can stand in the lists below as the expected
  // value of a field.
  const json null;
  // An unmet need is missingDependency when nothing is installed and outdatedDependency when the
  // wrong version is; when what is needed is the game or the loader itself it becomes
  // wrongVersion, and when it is java, java. "0.83.0 or later" is reworded in Russian, while exact
  // versions and Forge ranges stay as printed. A class file version gives the Java number less 44:
  // 65.0 is 21, 61.0 is 17, 52.0 is 8. The first number in such a message is the class's, the
  // second what the running Java can read.
  return {
      // ---- Fabric ----
      {"fabric: a missing library",
       fabric_head +
           "\t - Install fabric-api, any version.\nMore details:\n"
           "\t - Mod 'Iris' (iris) 1.6.9+1.20.1 requires any version of fabric-api, which is "
           "missing!\n" +
           at,
       {{"kind", "missingDependency"},
        {"modId", "iris"},
        {"modName", "Iris"},
        {"modFile", "iris-mc1.20.1-1.6.9.jar"},
        {"projectId", "YL57xq9U"},
        {"dependencyId", "fabric-api"},
        {"dependencyName", "Fabric API"},
        {"dependencyProjectId", "fabric-api"},
        {"need", null},
        {"have", null}}},
      // Loaders before 0.12 name no version of the mod and write "mod" before the dependency.
      {"fabric, older wording: a missing library",
       "[12:00:01] [main/ERROR]: Incompatible mod set!\n"
       "net.fabricmc.loader.discovery.ModResolutionException: Errors were found!\n"
       " - Mod 'Mod Menu' (modmenu) requires any version of mod fabric, which is missing!\n",
       {{"kind", "missingDependency"},
        {"modId", "modmenu"},
        {"modName", "Mod Menu"},
        {"modFile", "modmenu-7.2.2.jar"},
        {"dependencyId", "fabric"},
        {"dependencyName", "Fabric API"},
        {"dependencyProjectId", "fabric-api"},
        {"need", null}}},
      {"fabric, older wording: a least version of a missing library",
       " - Mod 'Iris' (iris) requires version 0.4.0 or later of mod sodium, which is missing!\n",
       {{"kind", "missingDependency"},
        {"modId", "iris"},
        {"dependencyId", "sodium"},
        {"dependencyName", "Sodium"},
        {"need", "0.4.0 или новее"}}},
      {"fabric: a missing library of a least version",
       fabric_head + "\t - Install fabric-api, version 0.83.0 or later.\nMore details:\n"
                     "\t - Mod 'Mod Menu' (modmenu) 7.2.2 requires version 0.83.0 or later of "
                     "fabric-api, which is missing!\n",
       {{"kind", "missingDependency"},
        {"modId", "modmenu"},
        {"modName", "Mod Menu"},
        {"modFile", "modmenu-7.2.2.jar"},
        {"projectId", null},
        {"dependencyId", "fabric-api"},
        {"need", "0.83.0 или новее"}}},
      {"fabric: the installed library is the wrong version",
       fabric_head + "\t - Replace mod 'Sodium' (sodium) 0.5.11+mc1.20.1 with version 0.5.3.\n"
                     "More details:\n\t - Mod 'Iris' (iris) 1.6.9+1.20.1 requires version 0.5.3 of "
                     "sodium, but only the wrong version is present: 0.5.11+mc1.20.1!\n",
       {{"kind", "outdatedDependency"},
        {"modId", "iris"},
        {"dependencyId", "sodium"},
        {"dependencyName", "Sodium"},
        {"dependencyProjectId", "AANobbMI"},
        {"need", "0.5.3"},
        {"have", "0.5.11+mc1.20.1"}}},
      {"fabric 0.12: a named dependency too old",
       "net.fabricmc.loader.impl.discovery.ModResolutionException: Mod resolution encountered an "
       "incompatible mod set!\nA potential solution has been determined:\n\t - Install fabric, "
       "version 0.28.0 or later.\nUnmet dependency listing:\n"
       "\t - Mod 'Sodium' (sodium) 0.4.1 requires version 0.28.0 or later of mod 'Fabric API' "
       "(fabric), but only the wrong version is present: 0.27.0!\n",
       {{"kind", "outdatedDependency"},
        {"modId", "sodium"},
        {"dependencyId", "fabric"},
        {"dependencyName", "Fabric API"},
        {"dependencyProjectId", "fabric-api"},
        {"need", "0.28.0 или новее"},
        {"have", "0.27.0"}}},
      {"fabric: made for another minecraft",
       fabric_head +
           "\t - Replace mod 'Lithium' (lithium) 0.11.2 with a version that supports 1.20.1.\n"
           "More details:\n\t - Mod 'Lithium' (lithium) 0.11.2 requires version 1.20.2 of "
           "minecraft, but only the wrong version is present: 1.20.1!\n",
       {{"kind", "wrongVersion"},
        {"modId", "lithium"},
        {"modName", "Lithium"},
        {"modFile", "lithium-fabric-mc1.20.1-0.11.2.jar"},
        {"projectId", null},
        {"dependencyId", "minecraft"},
        {"need", "1.20.2"},
        {"have", "1.20.1"}}},
      {"fabric: needs a newer loader",
       fabric_head +
           "\t - Replace mod 'Fabric Loader' (fabricloader) 0.14.21 with version 0.15.6 or later.\n"
           "More details:\n\t - Mod 'Fabric API' (fabric-api) 0.92.2+1.20.1 requires version "
           "0.15.6 or later of fabricloader, but only the wrong version is present: 0.14.21!\n",
       {{"kind", "wrongVersion"},
        {"modId", "fabric-api"},
        {"modName", "Fabric API"},
        {"modFile", null},
        {"dependencyId", "fabricloader"},
        {"need", "0.15.6 или новее"},
        {"have", "0.14.21"}}},
      {"fabric: the game needs a newer java",
       fabric_head + "\t - Replace 'OpenJDK 64-Bit Server VM' (java) 17 with version 21 or later.\n"
                     "More details:\n\t - Mod 'Minecraft' (minecraft) 1.20.5 requires version 21 "
                     "or later of java, but only the wrong version is present: 17!\n",
       {{"kind", "java"},
        {"java", 21},
        {"modId", null},
        {"javaSource", "launcher"},
        {"javaPath", kJava}}},
      {"fabric: an incompatible mod is present",
       fabric_head + "\t - Remove mod 'OptiFabric' (optifabric) 1.13.25.\nMore details:\n"
                     "\t - Mod 'Iris' (iris) 1.6.9+1.20.1 is incompatible with any version of "
                     "optifabric, but a matching version is present: 1.13.25!\n",
       {{"kind", "conflict"},
        {"modId", "iris"},
        {"modName", "Iris"},
        {"projectId", "YL57xq9U"},
        {"dependencyId", "optifabric"},
        {"have", "1.13.25"}}},
      // ---- Quilt ----
      {"quilt: a missing library named by its title",
       quilt_head + "\t - Mod 'LambDynamicLights' (lambdynlights) 2.3.2+1.20.1 requires any "
                    "version of 'Quilted Fabric API' (quilted_fabric_api), which is missing!\n",
       {{"kind", "missingDependency"},
        {"modId", "lambdynlights"},
        {"modName", "LambDynamicLights"},
        {"modFile", "lambdynlights-2.3.2+1.20.1.jar"},
        {"dependencyId", "quilted_fabric_api"},
        {"dependencyName", "Quilted Fabric API"},
        {"dependencyProjectId", "qsl"}}},
      {"quilt: needs a newer loader",
       quilt_head + "\t - Mod 'Quilted Fabric API' (quilted_fabric_api) 7.4.0+0.90.0-1.20.1 "
                    "requires version 0.19.2 or later of 'Quilt Loader' (quilt_loader), but only "
                    "the wrong version is present: 0.19.1!\n",
       {{"kind", "wrongVersion"},
        {"dependencyId", "quilt_loader"},
        {"dependencyName", "Quilt Loader"},
        {"need", "0.19.2 или новее"},
        {"have", "0.19.1"}}},
      // ---- Forge ----
      {"forge: a missing library",
       forge_sorter +
           "\tMod ID: 'cloth_config', Requested by: 'create', Expected range: '[11.0,)', Actual "
           "version: '[MISSING]'\n"
           "[12:00:02] [main/ERROR] [net.minecraftforge.fml.loading.LoadingModList/LOADING]: "
           "Failed to load mods",
       {{"kind", "missingDependency"},
        {"modId", "create"},
        {"modName", "Create"},
        {"modFile", "create-1.20.1-0.5.1.f.jar"},
        {"projectId", "LNytGWDc"},
        {"dependencyId", "cloth_config"},
        {"dependencyName", "Cloth Config API"},
        {"dependencyProjectId", "cloth-config"},
        {"need", "[11.0,)"},
        {"have", null}}},
      {"forge: made for another minecraft",
       forge_sorter + "\tMod ID: 'minecraft', Requested by: 'jei', Expected range: "
                      "'[1.20.1,1.20.2)', Actual version: '1.20.4'\n",
       {{"kind", "wrongVersion"},
        {"modId", "jei"},
        {"modName", "Just Enough Items"},
        {"modFile", "jei-1.20.1-forge-15.2.0.27.jar"},
        {"projectId", "u6dRKJwZ"},
        {"dependencyId", "minecraft"},
        {"need", "[1.20.1,1.20.2)"},
        {"have", "1.20.4"}}},
      {"forge: needs a newer forge",
       forge_sorter + "\tMod ID: 'forge', Requested by: 'create', Expected range: '[47.1.3,)', "
                      "Actual version: '47.0.3'\n",
       {{"kind", "wrongVersion"},
        {"modId", "create"},
        {"dependencyId", "forge"},
        {"need", "[47.1.3,)"},
        {"have", "47.0.3"}}},
      {"forge: an old library",
       forge_sorter + "\tMod ID: 'jei', Requested by: 'create', Expected range: '[15.3,)', Actual "
                      "version: '15.2.0.27'\n",
       {{"kind", "outdatedDependency"},
        {"modId", "create"},
        {"dependencyId", "jei"},
        {"dependencyName", "Just Enough Items"},
        {"dependencyProjectId", "u6dRKJwZ"},
        {"need", "[15.3,)"},
        {"have", "15.2.0.27"}}},
      {"forge 1.12: a missing mod",
       "[12:00:03] [Client thread/ERROR] [FML]: The following problems were captured during this "
       "phase\n"
       "net.minecraftforge.fml.common.MissingModsException: Mod pamhc2foodcore (Pam's HarvestCraft "
       "2 - Food Core) requires [pamhc2crops@[1.12.2a,)]\n"
       "\tat net.minecraftforge.fml.common.Loader.sortModList(Loader.java:266) ~[Loader.class:?]\n",
       {{"kind", "missingDependency"},
        {"modId", "pamhc2foodcore"},
        {"modName", "Pam's HarvestCraft 2 - Food Core"},
        {"dependencyId", "pamhc2crops"},
        {"need", "[1.12.2a,)"}}},
      {"forge: one mod twice",
       "[12:00:01] [main/ERROR] [net.minecraftforge.fml.loading.UniqueModListBuilder/]: Found "
       "duplicate mods:\n"
       "\tMod ID: 'jei' from mod files: jei-1.20.1-forge-15.2.0.27.jar, "
       "jei-1.20.1-forge-15.3.0.4.jar\n"
       "net.minecraftforge.fml.loading.EarlyLoadingException: Duplicate mods found\n",
       {{"kind", "conflict"},
        {"modId", "jei"},
        {"modName", "Just Enough Items"},
        {"modFile", "jei-1.20.1-forge-15.2.0.27.jar"},
        {"projectId", "u6dRKJwZ"},
        {"dependencyId", "jei"},
        {"dependencyName", "jei-1.20.1-forge-15.3.0.4.jar"}}},
      // ---- NeoForge ----
      {"neoforge: a missing library",
       neo_sorter + "\tMod ID: 'geckolib', Requested by: 'mowziesmobs', Expected range: "
                    "'[4.4.9,)', Actual version: '[MISSING]'\n",
       {{"kind", "missingDependency"},
        {"modId", "mowziesmobs"},
        {"modName", "Mowzie's Mobs"},
        {"modFile", "mowziesmobs-1.6.4.jar"},
        {"dependencyId", "geckolib"},
        {"dependencyName", "GeckoLib"},
        {"dependencyProjectId", "geckolib"}}},
      {"neoforge: needs a newer neoforge",
       neo_sorter + "\tMod ID: 'neoforge', Requested by: 'mowziesmobs', Expected range: "
                    "'[21.1.77,)', Actual version: '21.1.1'\n",
       {{"kind", "wrongVersion"},
        {"modId", "mowziesmobs"},
        {"dependencyId", "neoforge"},
        {"need", "[21.1.77,)"},
        {"have", "21.1.1"}}},
      {"neoforge: one mod twice",
       "[12:00:01] [main/ERROR] [net.neoforged.fml.loading.UniqueModListBuilder/LOADING]: Found "
       "duplicate mods:\n"
       "\tMod ID: 'mowziesmobs' from mod files: mowziesmobs-1.6.4.jar, mowziesmobs-1.6.3.jar\n",
       {{"kind", "conflict"},
        {"modId", "mowziesmobs"},
        {"modFile", "mowziesmobs-1.6.4.jar"},
        {"dependencyName", "mowziesmobs-1.6.3.jar"}}},
      // ---- Java versions ----
      {"the game needs java 21",
       "Exception in thread \"main\" java.lang.UnsupportedClassVersionError: "
       "net/minecraft/client/main/Main has been compiled by a more recent version of the Java "
       "Runtime (class file version 65.0), this version of the Java Runtime only recognizes class "
       "file versions up to 61.0\n"
       "\tat java.base/java.lang.ClassLoader.defineClass1(Native Method)\n",
       {{"kind", "java"}, {"java", 21}}},
      {"the java launcher's own wording, java 17",
       "Error: LinkageError occurred while loading main class net.minecraft.client.main.Main\n"
       "\tjava.lang.UnsupportedClassVersionError: net/minecraft/client/main/Main has been compiled "
       "by a more recent version of the Java Runtime (class file version 61.0), this version of "
       "the Java Runtime only recognizes class file versions up to 52.0\n",
       {{"kind", "java"}, {"java", 17}},
       {.any_output = false, .ran = 1}},
      {"a mod built for a newer java, in the crash report",
       "[12:00:05] [main/INFO]: Loading 42 mods\n",
       {{"kind", "java"}, {"java", 21}},
       {.report = forge_report_head +
                  "-- MOD create --\nDetails:\n\tCaused by 0: "
                  "java.lang.UnsupportedClassVersionError: com/simibubi/create/Create has been "
                  "compiled by a more recent version of the Java Runtime (class file version "
                  "65.0), this version of the Java Runtime only recognizes class file versions up "
                  "to 61.0\n"}},
      {"old java refuses a java 8 class",
       "Exception in thread \"main\" java.lang.UnsupportedClassVersionError: "
       "net/minecraft/client/main/Main : Unsupported major.minor version 52.0\n",
       {{"kind", "java"}, {"java", 8}}},
      {"forge 1.12 on a modern java",
       "[12:00:00] [main/INFO] [LaunchWrapper]: Loading tweak class name "
       "net.minecraftforge.fml.common.launcher.FMLTweaker\n"
       "Exception in thread \"main\" java.lang.ClassCastException: class "
       "jdk.internal.loader.ClassLoaders$AppClassLoader cannot be cast to class "
       "java.net.URLClassLoader (jdk.internal.loader.ClassLoaders$AppClassLoader and "
       "java.net.URLClassLoader are in module java.base of loader 'bootstrap')\n",
       {{"kind", "java"}, {"java", 8}}},
      // ---- memory ----
      {"heap",
       "[12:10:00] [Render thread/ERROR]: Exception in thread \"Render thread\" "
       "java.lang.OutOfMemoryError: Java heap space\n",
       {{"kind", "outOfMemory"}, {"modId", null}}},
      {"metaspace",
       "Exception in thread \"Worker-Main-4\" java.lang.OutOfMemoryError: Metaspace\n",
       {{"kind", "outOfMemory"}}},
      {"garbage collector overhead, in the crash report",
       "[12:10:00] [Server thread/INFO]: Saving chunks\n",
       {{"kind", "outOfMemory"}},
       {.report = "---- Minecraft Crash Report ----\nDescription: Exception in server tick "
                  "loop\n\njava.lang.OutOfMemoryError: GC overhead limit exceeded\n"}},
      {"more heap than the computer has",
       "Error occurred during initialization of VM\nCould not reserve enough space for 16777216KB "
       "object heap\n",
       {{"kind", "tooMuchMemory"}},
       {.memory_set = true, .any_output = false, .ran = 1}},
      {"a heap size java cannot take, even with own arguments",
       "Invalid maximum heap size: -Xmx100000000M\nThe specified size exceeds the maximum "
       "representable size.\n" +
           vm_error,
       {{"kind", "tooMuchMemory"}},
       {.own_args = true, .memory_set = true, .any_output = false, .ran = 1}},
      {"native memory ran out with the memory set",
       "[12:00:03] [Render thread/INFO]: Reloading ResourceManager: vanilla\n",
       {{"kind", "tooMuchMemory"}},
       {.hs_err = "#\n# There is insufficient memory for the Java Runtime Environment to "
                  "continue.\n# Native memory allocation (mmap) failed to map 8589934592 bytes "
                  "for committing reserved memory.\n",
        .memory_set = true}},
      {"native memory ran out with the memory automatic",
       "[12:00:03] [Render thread/INFO]: Reloading ResourceManager: vanilla\n",
       {{"kind", "outOfMemory"}},
       {.hs_err = "#\n# There is insufficient memory for the Java Runtime Environment to "
                  "continue.\n# Native memory allocation (malloc) failed to allocate 1048576 "
                  "bytes for Chunk::new\n"}},
      // ---- the JVM itself ----
      {"a crash inside the JVM on linux",
       "[12:00:03] [Render thread/INFO]: Reloading ResourceManager: vanilla\n",
       {{"kind", "badJava"}, {"javaSource", "launcher"}, {"javaPath", kJava}},
       {.hs_err = hs_err("SIGSEGV (0xb) at pc=0x00007f3c1d6c3a1e, pid=4242, tid=4243",
                         "V  [libjvm.so+0x5c3a1e]  "
                         "G1ParScanThreadState::trim_queue_to_threshold(unsigned int)+0x2ae")}},
      {"a crash inside the JVM on windows",
       "",
       {{"kind", "badJava"}},
       {.hs_err = hs_err("EXCEPTION_ACCESS_VIOLATION (0xc0000005) at pc=0x00007ffb8a1c2e3f, "
                         "pid=4242, tid=5432",
                         "V  [jvm.dll+0x1c2e3f]")}},
      {"a crash in the graphics driver is not Java's fault",
       "[12:00:03] [Render thread/INFO]: Backend library: LWJGL version 3.3.1 build 7\n",
       {{"kind", "unknown"}},
       {.hs_err = hs_err("EXCEPTION_ACCESS_VIOLATION (0xc0000005) at pc=0x00007ffd6c3e5c5a, "
                         "pid=4242, tid=6789",
                         "C  [atio6axx.dll+0x195c5a]")}},
      {"a runtime with files missing",
       "Error: could not open "
       "`/home/p/.local/share/DERadarede/launcher/java/vers/temurin-java17/lib/jvm.cfg'\n",
       {{"kind", "badJava"}},
       {.ran = 0}},
      {"nothing at all was printed",
       "",
       {{"kind", "badJava"}, {"java", 17}},
       {.any_output = false, .ran = 0}},
      {"java refuses an option the launcher never adds",
       "Unrecognized VM option 'UseZGC'\n" + vm_error,
       {{"kind", "badJava"}},
       {.ran = 0}},
      // ---- the player's own launch arguments ----
      {"an option of the player's that java does not know",
       "Unrecognized VM option 'UseShenandoahGCX'\n" + vm_error,
       {{"kind", "launchArgs"}},
       {.own_args = true, .ran = 0}},
      {"an early end without a word, with own arguments",
       "",
       {{"kind", "launchArgs"}},
       {.own_args = true, .any_output = false, .ran = 3}},
      // ---- broken jars ----
      {"fabric: a jar cut short",
       "[12:00:00] [main/INFO]: Loading Minecraft 1.20.1 with Fabric Loader 0.14.21\n"
       "Exception in thread \"main\" java.lang.RuntimeException: "
       "net.fabricmc.loader.impl.FormattedException: java.lang.RuntimeException: Error analyzing "
       "[/home/p/.local/share/DERadarede/minecraft/home/_instances/c0123456789abcdef/mods/"
       "broken.jar]: java.util.zip.ZipException: zip END header not found\n",
       {{"kind", "corruptFile"}, {"modFile", "broken.jar"}, {"projectId", "brkn1234"}}},
      {"forge: a damaged jar on windows, named a line earlier",
       "[12:00:01] [main/ERROR] [ne.mi.fm.lo.mo.AbstractModProvider/SCAN]: Failed to load mod file "
       "C:\\Users\\p\\AppData\\Roaming\\DERadarede\\minecraft\\home\\1.20.1-forge\\mods\\create-1."
       "20.1-0.5.1.f.jar\n"
       "java.util.zip.ZipException: invalid CEN header (bad signature)\n\tat "
       "java.util.zip.ZipFile$Source.zerror(ZipFile.java:1769)\n",
       {{"kind", "corruptFile"},
        {"modFile", "create-1.20.1-0.5.1.f.jar"},
        {"projectId", "LNytGWDc"},
        {"modName", "Create"}}},
      {"forge 1.12: a zip that fails to read",
       "[12:00:02] [Client thread/WARN] [FML]: Zip file Botania r1.10-363.jar failed to read "
       "properly, it will be ignored\n"
       "java.util.zip.ZipException: error in opening zip file\n",
       {{"kind", "corruptFile"}, {"modFile", "Botania r1.10-363.jar"}, {"projectId", null}}},
      {"a zip error that names no file: the one jar that does not open",
       "java.util.zip.ZipException: zip END header not found\n\tat "
       "java.base/java.util.zip.ZipFile$Source.findEND(ZipFile.java:1469)\n",
       {{"kind", "corruptFile"}, {"modFile", "broken.jar"}, {"projectId", "brkn1234"}}},
      // ---- mixins ----
      {"fabric: a mixin of a mod fails",
       "[12:00:04] [main/ERROR]: Mixin apply for mod sodium failed "
       "sodium.mixins.json:core.MixinMinecraftClient from mod sodium -> net.minecraft.class_310: "
       "org.spongepowered.asm.mixin.injection.throwables.InvalidInjectionException Critical "
       "injection failure: @Inject annotation on postInit could not find any targets matching "
       "'method_1514'\n",
       {{"kind", "modError"},
        {"modId", "sodium"},
        {"modName", "Sodium"},
        {"modFile", "sodium-fabric-mc1.20.1-0.5.11.jar"},
        {"projectId", "AANobbMI"}}},
      {"forge: a mixin config named in the jar manifest",
       "org.spongepowered.asm.mixin.transformer.throwables.MixinTransformerError: An unexpected "
       "critical error was encountered\n"
       "Caused by: org.spongepowered.asm.mixin.throwables.MixinApplyError: Mixin "
       "[flywheel.mixins.json:LevelRendererMixin] from phase [DEFAULT] in config "
       "[flywheel.mixins.json] FAILED during APPLY\n",
       {{"kind", "modError"}, {"modId", "create"}, {"modFile", "create-1.20.1-0.5.1.f.jar"}}},
      {"neoforge: a mixin config named in neoforge.mods.toml",
       "Caused by: org.spongepowered.asm.mixin.throwables.MixinApplyError: Mixin "
       "[mowzie.mixins.json:MixinLivingEntity] from phase [DEFAULT] in config [mowzie.mixins.json] "
       "FAILED during APPLY\n",
       {{"kind", "modError"}, {"modId", "mowziesmobs"}, {"modName", "Mowzie's Mobs"}}},
      {"a mixin config of a fabric mod's list",
       "Mixin [mixins.iris.compat.sodium.json:MixinChunkRenderManager] from phase [DEFAULT] in "
       "config [mixins.iris.compat.sodium.json] FAILED during APPLY\n",
       {{"kind", "modError"}, {"modId", "iris"}, {"projectId", "YL57xq9U"}}},
      // ---- mods that fail ----
      {"forge: a mod section in the crash report",
       "[12:00:09] [main/FATAL]: Crash report saved\n",
       {{"kind", "modError"},
        {"modId", "create"},
        {"modName", "Create"},
        {"modFile", "create-1.20.1-0.5.1.f.jar"},
        {"projectId", "LNytGWDc"}},
       {.report = forge_report_head +
                  "-- Head --\nThread: Render thread\n\n-- MOD create --\nDetails:\n"
                  "\tCaused by 0: java.lang.NullPointerException: Cannot invoke "
                  "\"Object.getClass()\" because \"x\" is null\n"
                  "\tMod File: "
                  "/C:/Users/p/AppData/Roaming/DERadarede/minecraft/home/1.20.1-forge/"
                  "mods/create-1.20.1-0.5.1.f.jar\n"
                  "\tFailure message: Create (create) encountered an error during the "
                  "common_setup event phase\n"}},
      {"forge 1.16: has failed to load correctly",
       "[12:00:05] [Render thread/FATAL] [ne.mi.fm.ModLoader/LOADING]: Failed to complete "
       "lifecycle event CONSTRUCT, 1 errors found\n"
       "\tFailure message: Just Enough Items (jei) has failed to load correctly\n",
       {{"kind", "modError"}, {"modId", "jei"}, {"modName", "Just Enough Items"}}},
      // NeoForge lists its failures; the list's dash is no part of the mod's name, which its
      // crash report writes plain.
      {"neoforge: a listed mod failed to load",
       "[12:00:05] [main/ERROR] [net.neoforged.fml.loading.LoadingModList/]: Mod loading failed\n"
       "net.neoforged.fml.ModLoadingException: Loading errors encountered:\n"
       "\t- Controlify (controlify) has failed to load correctly\n"
       "§7java.lang.NoSuchMethodError: 'void net.minecraft.client.Options.x()'\n",
       {{"kind", "modError"}, {"modId", "controlify"}, {"modName", "Controlify"}}},
      {"neoforge: the same failure in the crash report",
       "[12:00:09] [main/FATAL]: Crash report saved\n",
       {{"kind", "modError"}, {"modId", "controlify"}, {"modName", "Controlify"}},
       {.report = "---- Minecraft Crash Report ----\nDescription: Mod loading failures have "
                  "occurred; consult the issue messages for more details\n\n"
                  "-- Mod loading issue for: controlify --\nDetails:\n"
                  "\tMod file: /home/p/.local/share/DERadarede/minecraft/home/1.21.1-neoforge/"
                  "mods/controlify-2.0.0.jar\n"
                  "\tFailure message: Controlify (controlify) has failed to load correctly\n"}},
      {"a dashed list line of the launcher log",
       "[12:00:05] [main/ERROR]: - Just Enough Items (jei) has failed to load correctly\n",
       {{"kind", "modError"}, {"modId", "jei"}, {"modName", "Just Enough Items"}}},
      {"fabric: an entrypoint fails",
       "java.lang.RuntimeException: Could not execute entrypoint stage 'client' due to errors, "
       "provided by 'modmenu'!\n"
       "\tat "
       "net.fabricmc.loader.impl.entrypoint.EntrypointUtils.lambda$invoke0$0(EntrypointUtils.java:"
       "51)\n",
       {{"kind", "modError"}, {"modId", "modmenu"}, {"modFile", "modmenu-7.2.2.jar"}}},
      {"a suspected mod in the crash report",
       "[12:30:00] [Render thread/INFO]: Stopping!\n",
       {{"kind", "modError"}, {"modId", "lithium"}, {"modName", "Lithium"}, {"projectId", null}},
       {.report = "---- Minecraft Crash Report ----\nDescription: Ticking entity\n\n"
                  "java.lang.NullPointerException\n-- Head --\nThread: Server thread\n"
                  "Suspected Mods: \n\tLithium (lithium), Version: 0.11.2\n\t\tIssue tracker "
                  "URL: https://github.com/CaffeineMC/lithium-fabric/issues\n"}},
      {"no mod suspected: unknown",
       "[12:30:00] [Render thread/INFO]: Stopping!\n",
       {{"kind", "unknown"}},
       {.report = "---- Minecraft Crash Report ----\nDescription: Unexpected error\n\n"
                  "java.lang.IllegalStateException: Bad state\n-- Head --\nThread: Render "
                  "thread\nSuspected Mods: NONE\n"}},
      {"a plain crash",
       "[12:30:00] [Render thread/ERROR]: Reported exception "
       "thrown!\njava.lang.NullPointerException: Cannot read field \"x\" because \"y\" is null\n",
       {{"kind", "unknown"},
        {"modId", null},
        {"modFile", null},
        {"java", 17},
        {"javaSource", "launcher"}}},
  };
}

// Takes each case the whole way: files on disk and the printed tail are gathered into evidence,
// classified, and turned into JSON, whose fields are compared. A case is judged on its own, since
// what the one before left on disk is removed first.
TEST_F(CrashRules, RealCrashOutput) {
  const auto table = cases();
  // A table that came back empty or badly cut would otherwise pass without checking much.
  EXPECT_GE(table.size(), 30u);
  // Used for both the name of the fatal error file and the game's pid. They must agree, since the
  // file belongs to the run by its number: hs_err_pid4242.log.
  const int pid = 4242;
  for (const Case& c : table) {
    // Failures in this loop come from the same few lines, so the case's name is what tells them
    // apart.
    SCOPED_TRACE(c.name);
    // The game folder outlives a case, and a report left in it would pass for the next one's. The
    // cleaning comes first, so files of the last case would stay for later tests; the table now
    // ends with a case that writes none.
    fs::remove_all(game_ / "crash-reports");
    fs::remove(game_ / ("hs_err_pid" + std::to_string(pid) + ".log"));
    // Written just now, so its time falls after the start set below and it counts as this run's
    // report.
    if (!c.run.report.empty())
      write_text(game_ / "crash-reports/crash-2024-05-09_14.03.07-client.txt", c.run.report);
    if (!c.run.hs_err.empty())
      write_text(game_ / ("hs_err_pid" + std::to_string(pid) + ".log"), c.run.hs_err);
    // Filled in by hand to look like a game that has just ended; nothing is started.
    EndedGame ended;
    ended.game.row_id = "c0123456789abcdef";
    ended.game.game_dir = game_;
    ended.game.pid = pid;
    // These Java fields come back in the diagnosis. The 17 is also the expected "java" where the
    // output speaks of no version, as in the plain crash, while output that does name one wins:
    // class file version 65.0 gives 21.
    ended.game.java_source = "launcher";
    ended.game.java_executable = kJava;
    ended.game.java_major_needed = 17;
    ended.game.own_launch_args = c.run.own_args;
    // Set back by the length of the run, so the files written above lie between the start and now.
    // With the default the game began 60 seconds ago.
    ended.game.started_at = core::unix_now() - c.run.ran;
    ended.exit_code = 1;
    ended.any_output = c.run.any_output;
    ended.ran = std::chrono::seconds(c.run.ran);
    // The tail is held line by line, so the case's text is split here; each piece is copied into a
    // string of its own.
    for (auto line : core::text_lines(c.tail)) ended.tail.push_back({false, std::string(line)});
    // The report and the fatal error file reach the evidence only through the game folder, so they
    // have to be written before this call.
    CrashEvidence evidence = gather_crash_evidence(ended);
    // Set on the evidence itself, after gathering and before classifying: put earlier it would
    // have nowhere to go, and put later it could not sway the kind.
    evidence.memory_set = c.run.memory_set;
    // Writing the JSON out and reading it back means the comparison is with what a reader of the
    // text would get, Russian wording included.
    const json got = json::parse(serialize_crash_diagnosis(classify_crash(evidence)).dump());
    EXPECT_EQ(got["rowId"], "c0123456789abcdef");
    // A braced list becomes a json object only if every element is a pair that starts with a
    // string; otherwise it is an array. The loop below would then walk indexes instead of field
    // names, so a slip in the table has to stop the test here.
    ASSERT_TRUE(c.expect.is_object()) << c.expect.dump();
    // A case without a kind would check details of a diagnosis without saying which diagnosis it
    // should be.
    ASSERT_TRUE(c.expect.contains("kind"));
    // EXPECT rather than ASSERT, so that one run shows all the fields a case got wrong, each with
    // its name.
    for (const auto& [key, value] : c.expect.items()) EXPECT_EQ(got[key], value) << key;
    EXPECT_FALSE(got["title"].get<std::string>().empty());
    // The explanation is made from a text with places to fill. This checks that the mod's place is
    // filled even when no mod is known, as in the memory and plain crash cases.
    EXPECT_FALSE(got["explanation"].get<std::string>().contains("{mod}"));
  }
}

// A game may print anything, as long as it likes: a line of a megabyte in the shape of each
// rule costs no more than a short one and hides nothing printed after it.
TEST_F(CrashRules, AMegabyteLineCostsNothing) {
  // 1,048,576 letters with no space, quote or bracket, so a rule that looks for the end of a name
  // or a version finds none before the megabyte is over.
  const std::string mib(1 << 20, 'x');
  // An ordinary report of normal length, printed after the long line. Finding iris in it proves
  // that the long line neither stopped the search nor took its place.
  const std::string missing =
      "\t - Mod 'Iris' (iris) 1.6.9+1.20.1 requires any version of fabric-api, which is missing!";
  // Hides the Case of the main table inside this test.
  struct Case {
    const char* name;
    std::string line;
    // Left empty where the long line has to decide the kind by itself.
    std::string after;  // printed next
    const char* kind;
  };
  // Plays the same part as the report above for the rules about failing mods: it names sodium, and
  // no long line does.
  const std::string provided = "\tat Entrypoint.run(Unknown Source) provided by 'sodium'";
  // Most lines begin the way a rule expects and then run on for a megabyte, in the place of a
  // version, an id or a name. The list of suspects is a million opening brackets, each a possible
  // start of an id that never closes. The last lines have nothing after them: known words at the
  // start must still be recognized with a megabyte behind them, and a line with no known words
  // must end as unknown.
  const Case table[] = {
      {"a Fabric report", "\t - Mod 'A' (a) 1.0 requires " + mib, missing, "missingDependency"},
      {"an older Fabric report", "Mod 'A' (a) requires version " + mib + " of mod b", missing,
       "missingDependency"},
      {"a Forge report", "\tMod ID: '" + mib + "', Requested by: 'x'", missing,
       "missingDependency"},
      {"an old Forge report", "Mod a (" + mib + ") requires [b@[1.0," + mib, missing,
       "missingDependency"},
      {"a mixin failure", "Mixin [" + mib + ":a] FAILED during APPLY", provided, "modError"},
      {"a suspect list", "Suspected Mod: " + std::string(1 << 20, '('), provided, "modError"},
      {"a mod that failed to load", mib + " (" + mib + ") has failed to load correctly", provided,
       "modError"},
      {"a broken jar", "java.util.zip.ZipException: invalid LOC header " + mib, "", "corruptFile"},
      {"the rule's words at the start", "java.lang.OutOfMemoryError: Java heap space " + mib, "",
       "outOfMemory"},
      {"nothing known", mib, "", "unknown"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    EndedGame ended;
    // No crash report or fatal error file is written here, so the evidence about the crash is in
    // the tail.
    ended.game.game_dir = game_;
    ended.game.started_at = core::unix_now() - 60;
    ended.any_output = true;
    ended.exit_code = 1;
    ended.tail.push_back({true, c.line});
    if (!c.after.empty()) ended.tail.push_back({true, c.after});
    // Comes after the table and the tail are built, so the peak measured below is that of
    // gathering and classifying and not of making the long lines.
    test::reset_peak_memory();
    const CrashDiagnosis d = classify_crash(gather_crash_evidence(ended));
    // A rule that copied the line many times over, or kept a state for each of its characters,
    // would go past this bound.
    EXPECT_LT(test::peak_memory_bytes(), test::kBigInputMemoryBound);
    EXPECT_EQ(d.kind, c.kind);
    // A string_view, because comparing the const char* with a literal would compare addresses and
    // not text.
    const std::string_view kind = c.kind;
    // The kind alone is not proof: the first long line is also about a missing dependency, but of
    // mod "a". The id shows that the answer came from the line printed after it, iris for the
    // dependency rules and sodium for the failing mods.
    if (kind == "missingDependency" || kind == "modError") {
      EXPECT_EQ(d.mod_id, kind == "modError" ? "sodium" : "iris");
    }
  }
}

// A report that an earlier run left in the folder must not explain this one. Its text alone would
// give outOfMemory.
TEST_F(CrashRules, AnOldCrashReportIsNotThisRunsOne) {
  write_text(game_ / "crash-reports/crash-old.txt",
             "java.lang.OutOfMemoryError: Java heap space\n");
  // The name carries no date, so the file's own time is the one sign of its age. Two hours ago is
  // well before the start 60 seconds ago; without this line the file would be as new as this run.
  fs::last_write_time(game_ / "crash-reports/crash-old.txt",
                      fs::file_time_type::clock::now() - std::chrono::hours(2));
  EndedGame ended;
  ended.game.game_dir = game_;
  ended.game.started_at = core::unix_now() - 60;
  ended.any_output = true;
  // There is no tail either, so once the old report is set aside nothing is left to go by and the
  // kind is unknown.
  EXPECT_EQ(classify_crash(gather_crash_evidence(ended)).kind, "unknown");
  // The game folder is shared, so the report must not stay behind for another test.
  fs::remove_all(game_ / "crash-reports");
}

// The diagnosis names the instance that crashed, whatever the home screen shows meanwhile: a
// copy by its own name, a primary row by its version (its row id), which the interface words.
TEST_F(CrashRules, TheDiagnosisNamesTheInstanceThatCrashed) {
  struct Case {
    const char* row;
    const char* label;
    // What rowLabel must be. It is null where the label is just the row id again, as with
    // 1.20.1-fabric, since that is no name a player gave.
    json row_label;
  };
  // One copy with a name of its own and one primary row whose label equals its id; the second must
  // not have that id passed on as if it were a name.
  for (const Case& c : {Case{"c0123456789abcdef", "Хардкор с друзьями", "Хардкор с друзьями"},
                        Case{"1.20.1-fabric", "1.20.1-fabric", nullptr}}) {
    SCOPED_TRACE(c.row);
    EndedGame ended;
    ended.game.row_id = c.row;
    ended.game.instance_label = c.label;
    ended.game.game_dir = game_;
    ended.game.started_at = core::unix_now() - 60;
    ended.any_output = true;
    ended.exit_code = 1;
    // Any crash would do. The kind is not checked here, since the row and its label are what
    // matter.
    ended.tail.push_back({false, "java.lang.OutOfMemoryError: Java heap space"});
    const json got =
        json::parse(serialize_crash_diagnosis(classify_crash(gather_crash_evidence(ended))).dump());
    EXPECT_EQ(got["rowId"], c.row);
    EXPECT_EQ(got["rowLabel"], c.row_label);
  }
}

// Checks the wording by itself, on diagnoses filled in by hand, so it needs neither the fixture's
// folder nor the rules. The texts are compared whole where the names and versions in them matter.
TEST(CrashWords, TheExplanationNamesTheMods) {
  CrashDiagnosis d;
  d.kind = "missingDependency";
  // No mod_name is set, so the text falls back to the id and says «iris». The dependency has both,
  // and its name is the one shown: «Fabric API», not fabric-api.
  d.mod_id = "iris";
  d.dependency_id = "fabric-api";
  d.dependency_name = "Fabric API";
  word_crash_diagnosis(d);
  EXPECT_EQ(d.title, "Не хватает одного мода");
  EXPECT_EQ(d.explanation,
            "Мод «iris» дружит только с модом «Fabric API», а его в сборке нет. Давай поставим "
            "«Fabric API» — или уберём «iris», если он не нужен.");
  // Emptied before each new diagnosis, or names and versions from the last one would slip into the
  // next text.
  d = {};
  d.kind = "wrongVersion";
  d.mod_name = "Lithium";
  // The id minecraft is what makes the text speak of another version of the game; need and have
  // then fill in the two numbers, 1.20.2 and 1.20.1.
  d.dependency_id = "minecraft";
  d.need = "1.20.2";
  d.have = "1.20.1";
  word_crash_diagnosis(d);
  EXPECT_EQ(d.explanation,
            "Мод «Lithium» сделан для другой версии Minecraft. Ему нужна 1.20.2, а у тебя 1.20.1. "
            "Поставь подходящую версию мода или убери его.");
  d = {};
  d.kind = "modError";
  // With neither a name nor an id the text has to say "one of the mods" instead of leaving empty
  // quotes.
  word_crash_diagnosis(d);
  EXPECT_TRUE(d.explanation.contains("«один из модов»"));
  d = {};
  d.kind = "java";
  // The number is put into the sentence as it is, so the text names Java 21.
  d.java = 21;
  word_crash_diagnosis(d);
  EXPECT_EQ(d.explanation,
            "Этой игре нужна Java 21. Давай я скачаю её и буду запускать эту игру на ней?");
}

}  // namespace
}  // namespace vorn
