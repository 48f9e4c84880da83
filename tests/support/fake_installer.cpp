/*
 * Builds small jars and ZIPs for tests and returns them as byte strings. Java sources held here
 * are compiled by javac into a folder that test processes share. The classes are then zipped with
 * a manifest, properties or extra entries into a scratch file, which finish() reads back and
 * deletes. Plain ZIPs take the same path without the compile step. The functions that compile hold
 * a mutex while they work, and failures of the shell command or the ZIP writer surface as
 * std::runtime_error.
 */
#include "support/fake_installer.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "core/archive.h"
#include "core/hash.h"
#include "support/fake_game.h"
#include "support/temp_home.h"

namespace vorn::test {

namespace fs = std::filesystem;

namespace {

// The padding is 9 entries of 9000 random bytes, 81000 in all, so compression cannot bring the jar
// under 64 KiB (65536); the fixed seed gives the same bytes on each run. A thin jar returns after
// the first entry, and the try block still closes the ZIP. Output is flushed before the require
// check, so a test sees those lines even when the program leaves with 7, in which case nothing is
// recorded or created.
constexpr const char* kInstallerSource = R"(package fake;
import java.io.*; import java.nio.file.*; import java.util.*; import java.util.zip.*;
public class Installer {
  static void fullJar(Path p, boolean thin) throws Exception {
    Files.createDirectories(p.toAbsolutePath().getParent());
    try (ZipOutputStream z = new ZipOutputStream(Files.newOutputStream(p))) {
      z.putNextEntry(new ZipEntry("net/minecraft/client/Minecraft.class"));
      z.write(new byte[] {(byte) 0xCA, (byte) 0xFE});
      if (thin) return;
      Random r = new Random(1);
      for (int i = 0; i < 9; i++) {
        z.putNextEntry(new ZipEntry("pad/p" + i + ".bin"));
        byte[] b = new byte[9000]; r.nextBytes(b); z.write(b);
      }
    }
  }
  public static void main(String[] a) throws Exception {
    Properties p = new Properties();
    try (InputStream in = Installer.class.getResourceAsStream("/fake.properties")) {
      if (in != null) p.load(in);
    }
    for (String l : p.getProperty("stdout", "").split("\\|")) if (!l.isEmpty()) System.out.println(l);
    for (String l : p.getProperty("stderr", "").split("\\|")) if (!l.isEmpty()) System.err.println(l);
    if (p.getProperty("stderr.badutf8") != null) {
      System.err.write(new byte[] {(byte) 0xFF, (byte) 0xFE, 'x', '\n'}); System.err.flush();
      System.err.println("after-bad-err"); System.out.println("after-bad-out");
    }
    System.out.flush(); System.err.flush();
    for (String r : p.getProperty("require", "").split(","))
      if (!r.isEmpty() && !Files.exists(Path.of(r))) { System.err.println("missing " + r); System.exit(7); }
    String record = p.getProperty("record");
    if (record != null)
      Files.writeString(Path.of(record), String.join("\n", a) + "\nuser.dir=" + System.getProperty("user.dir") + "\n");
    for (String c : p.getProperty("create", "").split(",")) {
      if (c.isEmpty()) continue;
      Path path = Path.of(c);
      if (c.endsWith(".json")) { Files.createDirectories(path.toAbsolutePath().getParent()); Files.writeString(path, "{}"); }
      else fullJar(path, false);
    }
    String thin = p.getProperty("create.thin");
    if (thin != null) fullJar(Path.of(thin), true);
    Thread.sleep(Long.parseLong(p.getProperty("sleep", "0")));
    System.exit(Integer.parseInt(p.getProperty("exit", "0")));
  }
}
)";

// Any status but 0 counts as failure, including the -1 that std::system gives when it cannot start
// a shell.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The process id in the name keeps test processes that run side by side out of each other's
// scratch files. Only the path is made here, not the folder.
fs::path work_dir() {
  static const fs::path dir =
      fs::temp_directory_path() / ("vorn-fake-loader-" + std::to_string(getpid()));
  return dir;
}

// The atomic counter gives each call in the process a new name, zip-1.zip, then zip-2.zip, so
// parallel callers do not write to the same file. compiled() also uses it to name its build
// folder.
std::string next_zip_name() {
  static std::atomic<int> n{0};
  return "zip-" + std::to_string(++n) + ".zip";
}

// Compiles one source file into a folder of classes. The folder is named by the source's digest
// and shared by every test process (each test runs in its own): compiled into a private folder,
// then moved into place, so a reader never sees half of it.
fs::path compiled(const std::string& relative_source, const std::string& source) {
  const fs::path shared = fs::temp_directory_path() / "vorn-test-classes";
  // The digest covers the Java home and the file name as well as the source, so a change to one of
  // them leads to a new folder instead of stale classes.
  const fs::path dir =
      shared / core::sha1_hex(std::string(kTestJavaHome) + relative_source + source);
  if (fs::exists(dir / "classes")) return dir / "classes";
  const fs::path own = work_dir() / ("build-" + next_zip_name());
  write_text(own / "src" / relative_source, source);
  const std::string bin = std::string(kTestJavaHome) + "/bin/";
  // The single quotes keep a temp path with spaces together as one shell argument.
  run(bin + "javac -d '" + (own / "classes").string() + "' '" +
      (own / "src" / relative_source).string() + "'");
  fs::create_directories(shared);
  std::error_code ec;
  // Renaming onto a folder that already has content fails, and the error code keeps that from
  // throwing. The loser's build is then deleted by the next line, which finds nothing to delete
  // after a successful rename.
  fs::rename(own, dir, ec);  // another process may have been first: its classes are the same
  fs::remove_all(own, ec);
  return dir / "classes";
}

// Entry names are relative to the root and use forward slashes, as Java expects:
// classes/fake/Installer.class becomes fake/Installer.class. Folders get no entries of their own.
void add_tree(core::ZipWriter& zip, const fs::path& root) {
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), root).generic_string();
    if (!zip.add_file(rel, e.path())) throw std::runtime_error("zip " + rel);
  }
}

// The writer has to finish before the file is read, because a ZIP's central directory comes at its
// end.
std::string finish(core::ZipWriter& zip, const fs::path& path) {
  if (!zip.finish()) throw std::runtime_error("zip finish");
  std::string bytes = read_text(path);
  fs::remove(path);
  return bytes;
}

}  // namespace

std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::create_directories(work_dir());
  const fs::path path = work_dir() / next_zip_name();
  auto zip = core::ZipWriter::create(path);
  if (!zip) throw std::runtime_error(zip.error());
  for (const auto& [name, body] : entries)
    if (!zip->add_bytes(name, body)) throw std::runtime_error("zip " + name);
  return finish(*zip, path);
}

// The lock is held for the whole build, so threads of one process do not compile the installer
// twice at once.
std::string fake_installer_jar(const FakeInstallerSpec& spec) {
  static std::mutex m;
  std::lock_guard lock(m);
  const fs::path classes = compiled("fake/Installer.java", kInstallerSource);
  fs::create_directories(work_dir());
  const fs::path path = work_dir() / next_zip_name();
  auto zip = core::ZipWriter::create(path);
  if (!zip) throw std::runtime_error(zip.error());
  add_tree(*zip, classes);
  // Main-Class is what lets the jar be started with java -jar.
  if (!zip->add_bytes("META-INF/MANIFEST.MF",
                      "Manifest-Version: 1.0\nMain-Class: fake.Installer\n"))
    throw std::runtime_error("manifest");
  std::string props;
  // Values go in unescaped, so Java's Properties rules apply to them: a backslash starts an escape
  // and a line break ends the value. The pair exit and 3 becomes the line exit=3.
  for (const auto& [k, v] : spec.properties) props += k + "=" + v + "\n";
  if (!zip->add_bytes("fake.properties", props)) throw std::runtime_error("props");
  // Only a null document leaves the entry out; an empty object is still written, as {}.
  if (!spec.version_json.is_null() && !zip->add_bytes("version.json", spec.version_json.dump(2)))
    throw std::runtime_error("version.json");
  if (!spec.install_profile.is_null() &&
      !zip->add_bytes("install_profile.json", spec.install_profile.dump(2)))
    throw std::runtime_error("install_profile.json");
  for (const auto& [name, body] : spec.extra)
    if (!zip->add_bytes(name, body)) throw std::runtime_error(name);
  return finish(*zip, path);
}

// Each main class is built once per process. The returned reference stays valid while other
// classes are added, since std::map does not move its elements.
const std::string& fake_loader_main_jar(const std::string& main_class) {
  static std::mutex m;
  static std::map<std::string, std::string> built;
  std::lock_guard lock(m);
  if (auto it = built.find(main_class); it != built.end()) return it->second;
  // The last dot splits the name: cpw.mods.bootstraplauncher.BootstrapLauncher gives the package
  // cpw.mods.bootstraplauncher and the class BootstrapLauncher.
  const std::size_t dot = main_class.rfind('.');
  const std::string package = main_class.substr(0, dot), simple = main_class.substr(dot + 1);
  std::string relative = main_class;
  std::ranges::replace(relative, '.', '/');
  // The first raw string ends inside a Java string literal, right after main=, so that the class
  // name can be spliced in. The second one opens with a backslash and n that stay two characters
  // here and become a line break only in Java.
  const std::string source = "package " + package + ";\npublic class " + simple + R"( {
  public static void main(String[] a) throws Exception {
    StringBuilder sb = new StringBuilder("main=)" +
                             main_class + R"(\n");
    for (String k : new String[] {"forgewrapper.installer", "forgewrapper.minecraft",
                                  "forgewrapper.librariesDir", "libraryDirectory"})
      if (System.getProperty(k) != null) sb.append(k).append('=').append(System.getProperty(k)).append('\n');
    java.nio.file.Files.writeString(java.nio.file.Path.of("fakeloader.txt"), sb.toString());
    Class.forName("net.minecraft.client.main.Main").getMethod("main", String[].class)
        .invoke(null, (Object) a);
  }
}
)";
  const fs::path classes = compiled(relative + ".java", source);
  const fs::path path = work_dir() / next_zip_name();
  auto zip = core::ZipWriter::create(path);
  if (!zip) throw std::runtime_error(zip.error());
  add_tree(*zip, classes);
  // The right side is evaluated first, so if finish() throws, no empty entry is left in the map to
  // be returned later.
  return built[main_class] = finish(*zip, path);
}

std::string full_client_jar_bytes(bool main_class_only) {
  std::vector<std::pair<std::string, std::string>> entries;
  entries.emplace_back(main_class_only ? "net/minecraft/client/main/Main.class"
                                       : "net/minecraft/client/Minecraft.class",
                       "\xCA\xFE");
  // Stored uncompressible padding: the jar stays above the 64 KiB floor.
  std::string noise(9000, '\0');
  // A linear congruential generator with a fixed start gives the same noise on every run; unsigned
  // overflow wraps by definition, and the shift picks the better mixed bits 16 to 23. All nine
  // entries can share one noise string because ZIP compresses each entry on its own, so the
  // repeats do not shrink the jar: 9 times 9000 is 81000 bytes, in 10 entries.
  unsigned x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  for (int i = 0; i < 9; ++i) entries.emplace_back("pad/p" + std::to_string(i) + ".bin", noise);
  return zip_bytes(entries);
}

// One entry with a two-byte body: it has the class a full jar has but fails both the entry count
// and the size floor.
std::string thin_client_jar_bytes() {
  return zip_bytes({{"net/minecraft/client/Minecraft.class", "\xCA\xFE"}});
}

}  // namespace vorn::test
