/*
 * Builds a small Java program that stands in for the game, and lays out version folders around it
 * so that a real launch can run without the real game. The jar is compiled once per process and
 * copied into each installed version. The program reports how it was started in fakegame-argv.txt
 * and takes its behaviour from fakegame.properties, both in its working directory;
 * set_fake_game_behaviour writes the latter before a launch.
 */
#include "support/fake_game.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "core/hash.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/launch/launch_tweaks.h"
#include "support/temp_home.h"

namespace vorn::test {

namespace fs = std::filesystem;

namespace {

// The report file is written before the first log line, so a test that has seen a log line can
// read it. The sleep comes after all output, which leaves the process running with its log
// complete. Without a properties file the program prints its log lines and exits at once with 0.
// The mods are sorted because a directory listing has no fixed order.
constexpr const char* kMainSource = R"(package net.minecraft.client.main;
import java.nio.file.*; import java.util.*;
public class Main {
  public static void main(String[] a) throws Exception {
    Properties p = new Properties();
    Path cfg = Path.of("fakegame.properties");
    if (Files.exists(cfg)) try (var r = Files.newBufferedReader(cfg)) { p.load(r); }
    String user = "?";
    for (int i = 0; i + 1 < a.length; i++) if (a[i].equals("--username")) user = a[i + 1];
    Files.writeString(Path.of("fakegame-argv.txt"), String.join("\n", a)
        + "\nuser.dir=" + System.getProperty("user.dir")
        + "\njava.class.path=" + System.getProperty("java.class.path")
        + "\njava.library.path=" + System.getProperty("java.library.path")
        + "\nfile.encoding=" + System.getProperty("file.encoding")
        + "\nmaxMemory=" + Runtime.getRuntime().maxMemory()
        + "\nDRI_PRIME=" + System.getenv("DRI_PRIME")
        + "\nmods=" + mods() + "\n" + jvmArgs());
    System.out.println("[12:00:00] [main/INFO]: Setting user: " + user);
    System.out.println("[12:00:01] [Render thread/INFO]: Backend library: LWJGL version 3.3.3");
    System.out.println("[12:00:02] [Render thread/INFO]: Reloading ResourceManager: vanilla");
    System.out.println("[12:00:03] [Sound Library Loader/INFO]: Sound engine started");
    System.out.println("[12:00:04] [Render thread/INFO]: Created: 1024x512x4 minecraft:textures/atlas/blocks.png-atlas");
    for (String l : p.getProperty("stderr", "").split("\\|")) if (!l.isEmpty()) System.err.println(l);
    Thread.sleep(Long.parseLong(p.getProperty("sleepMs", "0")));
    System.exit(Integer.parseInt(p.getProperty("exitCode", "0")));
  }
  // What the JVM itself was given before the main class, one "jvm.arg=" line each.
  static String jvmArgs() {
    StringBuilder out = new StringBuilder();
    for (String arg : java.lang.management.ManagementFactory.getRuntimeMXBean().getInputArguments())
      out.append("jvm.arg=").append(arg).append('\n');
    return out.toString();
  }
  // The files the game would load from its mods folder, by name.
  static String mods() throws Exception {
    Path dir = Path.of("mods");
    if (!Files.isDirectory(dir)) return "";
    List<String> names = new ArrayList<>();
    try (var s = Files.list(dir)) { s.filter(Files::isRegularFile).forEach(f -> names.add(f.getFileName().toString())); }
    Collections.sort(names);
    return String.join(",", names);
  }
}
)";

// Goes through the shell, which is why callers put paths in single quotes. Any non-zero status
// throws, so a failed compile stops the test at its cause.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

fs::path test_java() {
  return fs::path(kTestJavaHome) / "bin" / "java";
}

const fs::path& fake_game_jar() {
  static std::once_flag once;
  static fs::path jar;
  // If a step throws, call_once leaves the flag unset and the next caller tries again; jar is
  // assigned last, so it names only a finished build.
  std::call_once(once, [] {
    // The process id keeps test programs that run side by side from writing into each other's
    // build folder.
    fs::path dir = fs::temp_directory_path() / ("vorn-fake-game-" + std::to_string(getpid()));
    fs::create_directories(dir / "src/net/minecraft/client/main");
    write_text(dir / "src/net/minecraft/client/main/Main.java", kMainSource);
    const std::string bin = std::string(kTestJavaHome) + "/bin/";
    run(bin + "javac -d '" + (dir / "classes").string() + "' '" +
        (dir / "src/net/minecraft/client/main/Main.java").string() + "'");
    run(bin + "jar cf '" + (dir / "fake.jar").string() + "' -C '" + (dir / "classes").string() +
        "' .");
    jar = dir / "fake.jar";
  });
  return jar;
}

// The newer document form, with argument lists and rules. The osx entry and the demo entry are
// conditional: on Linux, for a user who is not a demo user, neither -XstartOnFirstThread nor
// --demo should reach the report file.
nlohmann::json fake_modern_document(const std::string& id) {
  auto doc = nlohmann::json::parse(R"({
    "type": "release", "mainClass": "net.minecraft.client.main.Main",
    "javaVersion": {"majorVersion": 17},
    "assetIndex": {"id": "fake", "url": "https://example.invalid/fake.json"},
    "libraries": [],
    "arguments": {
      "jvm": [
        {"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
        "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"],
      "game": ["--username", "${auth_player_name}", "--version", "${version_name}",
               "--gameDir", "${game_directory}", "--assetsDir", "${assets_root}",
               "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
               "--accessToken", "${auth_access_token}", "--clientId", "${clientid}",
               "--userType", "${user_type}",
               {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"}]
    }
  })");
  doc["id"] = id;
  return doc;
}

// The older form: one minecraftArguments string and no JVM arguments, so java.library.path and the
// class path have to come from the launcher itself. It also names no javaVersion.
nlohmann::json fake_legacy_document(const std::string& id) {
  auto doc = nlohmann::json::parse(R"({
    "type": "release", "mainClass": "net.minecraft.client.main.Main",
    "assets": "fake",
    "assetIndex": {"id": "fake", "url": "https://example.invalid/fake.json"},
    "libraries": [],
    "minecraftArguments": "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir ${game_assets} --assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} --userProperties ${user_properties} --userType ${user_type}"
  })");
  doc["id"] = id;
  return doc;
}

// The folder, the JSON file and the jar must all carry the same id. The jar is overwritten, so
// installing an id again with another document works.
void install_fake_version(const fs::path& root, const std::string& id, const nlohmann::json& doc) {
  fs::create_directories(root / "versions" / id);
  write_text(root / "versions" / id / (id + ".json"), doc.dump(2));
  fs::copy_file(fake_game_jar(), root / "versions" / id / (id + ".jar"),
                fs::copy_options::overwrite_existing);
  // The name matches the assetIndex id "fake" in both documents, and the empty object list leaves
  // no assets to fetch.
  write_text(root / "assets/indexes/fake.json", R"({"objects":{}})");
}

namespace {

// A downloads entry for a file already in place.
nlohmann::json download_entry(const fs::path& file, const std::string& path) {
  // Hash and size are read from the file itself, so they match what is on disk. The file must
  // therefore exist before its entry is built.
  return {{"path", path},
          {"sha1", *core::sha1_file(file)},
          {"size", fs::file_size(file)},
          {"url", "https://libraries.minecraft.net/" + path}};
}

}  // namespace

// Covers the library cases of old versions in one document: a plain jar, a jar for macOS only, a
// natives jar, and the plain jar listed a second time. Libraries go under home/<id>/libraries,
// while the version itself goes under versions/<id>.
void install_fake_legacy_version(const fs::path& root, const std::string& id) {
  const fs::path libs = root / "home" / id / "libraries";
  const std::string plain = "com/example/lib/1.0/lib-1.0.jar";
  const std::string mac = "com/example/maconly/1.0/maconly-1.0.jar";
  const std::string natives =
      "org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar";
  fs::create_directories((libs / plain).parent_path());
  fs::copy_file(fake_game_jar(), libs / plain, fs::copy_options::overwrite_existing);
  // The macOS jar is really put on disk, so if it is left out of the class path, that is due to
  // its rule and not to a missing file.
  fs::create_directories((libs / mac).parent_path());
  fs::copy_file(fake_game_jar(), libs / mac, fs::copy_options::overwrite_existing);

  // The natives jar holds one shared library.
  const fs::path work = fake_game_jar().parent_path() / ("natives-" + id);
  write_text(work / "liblwjgl64.so", "not really a library");
  fs::create_directories((libs / natives).parent_path());
  // The jar tool adds a META-INF manifest of its own, which gives the extract exclusion in the
  // document something to leave out.
  run(std::string(kTestJavaHome) + "/bin/jar cf '" + (libs / natives).string() + "' -C '" +
      work.string() + "' liblwjgl64.so");

  auto doc = fake_legacy_document(id);
  nlohmann::json lib = {{"name", "com.example:lib:1.0"},
                        {"downloads", {{"artifact", download_entry(libs / plain, plain)}}}};
  // The linux value in natives is the key looked up in classifiers, so the two must agree. The
  // windows one has no download entry.
  doc["libraries"] = nlohmann::json::array(
      {lib,
       {{"name", "com.example:maconly:1.0"},
        {"downloads", {{"artifact", download_entry(libs / mac, mac)}}},
        {"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}},
       {{"name", "org.lwjgl.lwjgl:lwjgl-platform:2.9.4"},
        {"natives", {{"linux", "natives-linux"}, {"windows", "natives-windows"}}},
        {"extract", {{"exclude", {"META-INF/"}}}},
        {"downloads",
         {{"classifiers", {{"natives-linux", download_entry(libs / natives, natives)}}}}}},
       lib});
  install_fake_version(root, id, doc);
}

void launch_on_test_java() {
  // Starts from the stored settings, or from defaults if they can't be loaded, so the other
  // settings keep their values.
  HomePersist settings = load_launcher_settings().value_or(HomePersist{});
  settings.use_custom_java = true;
  settings.custom_java_executable = test_java().string();
  if (!save_launcher_settings(settings)) throw std::runtime_error("launcher settings not saved");
  // Cleared so that a skip left over from an earlier test does not carry into this launch.
  skip_memory_check_once = false;
  skip_launch_tweaks_once = false;
}

// Several stderr lines are joined with |, since a newline would end the property: "a|b" prints a
// and then b. With exit code 3 and sleep 500 the program prints its output, waits half a second
// and exits with 3. game_dir must be the folder the game is started in.
void set_fake_game_behaviour(const fs::path& game_dir, int exit_code, int sleep_ms,
                             const std::string& stderr_lines) {
  write_text(game_dir / "fakegame.properties", "exitCode=" + std::to_string(exit_code) +
                                                   "\nsleepMs=" + std::to_string(sleep_ms) +
                                                   "\nstderr=" + stderr_lines + "\n");
}

}  // namespace vorn::test
