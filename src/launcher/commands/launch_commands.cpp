// The launch commands: starting an installed version, the launch tweaks and the one-shot
// answers to the launch's questions.
#include "launcher/base/active_jobs.h"
#include "launcher/base/launcher_log.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/launch/crash_doctor.h"
#include "launcher/launch/launch_tweaks.h"
#include "launcher/launch/vanilla_launch.h"

namespace vorn::cmd {

namespace {

// The argument "tweaks"; an unreadable one fails with the argument error.
Result<LaunchTweaks> parse_launch_tweaks(const Args& args) {
  // The lambda passes the JSON to launch_tweaks_from_json, and record returns the outcome as a
  // Result, so callers use TRY and never work with half-read tweaks.
  return args.record<LaunchTweaks>("tweaks",
                                   [](const json& j) { return launch_tweaks_from_json(j); });
}

Result<ordered_json> launch_vanilla(const Args& a, Context& ctx) {
  const std::string version = TRY(a.chosen("versionId", "Не выбрана версия"));
  const std::string nick = TRY(a.chosen("nick", "Не выбран ник"));
  // A plain version has no row of its own here, so its id serves as the row id, the version id and
  // the label. With version "1.20.1" all three fields hold "1.20.1".
  LaunchRequest req;
  req.row_id = version;
  req.version_id = version;
  req.nick = nick;
  req.instance_label = version;
  // The job has to be a named variable: it lives until the function returns and so covers the
  // whole launch_game call. An unnamed temporary would end on this same line.
  const ActiveJob job("подготовка запуска игры");
  return launch_answer(launch_game(ctx.app, req));
}

Result<ordered_json> tweaks_set(const Args& a, Context&) {
  auto given = TRY(parse_launch_tweaks(a));
  // Saves and logs only when the tweaks differ from the stored ones, so repeated saves of the same
  // values leave no log lines. The check below is answered in both cases, because the window needs
  // it even when nothing changed.
  if (!(given == load_launch_tweaks())) {
    TRY(save_launch_tweaks(given));
    launcher_log_write(launch_tweaks_changed_line(given));
  }
  return launch_tweaks_check_to_json(classify_launch_args(given));
}

// Starts from the stored tweaks and switches off three settings, so everything else in the record
// survives the save, including the player's own text.
Result<ordered_json> tweaks_disable(const Args&, Context&) {
  auto t = load_launch_tweaks();
  t.gc.clear();
  t.prealloc = false;
  t.custom_enabled = false;
  TRY(save_launch_tweaks(t));
  launcher_log_write(
      "Параметры запуска: Daradaz-доктор выключил свои параметры, сборщик и выделение памяти "
      "(текст параметров сохранён)");
  // Comes after the save on purpose: if TRY returns an error above, the diagnosis stays pending
  // and the player can try the fix again.
  clear_pending_crash();
  return ordered_json();
}

}  // namespace

void register_launch_commands() {
  register_command("minecraft_launch_vanilla", launch_vanilla);
  register_command("launch_tweaks_get", [](const Args&, Context&) -> Result<ordered_json> {
    return launch_tweaks_to_json(load_launch_tweaks());
  });
  // Classifies the given tweaks without storing them, so the window can check text that is still
  // being edited. launch_tweaks_set gives the same form of answer after saving.
  register_command("launch_tweaks_check", [](const Args& a, Context&) -> Result<ordered_json> {
    auto t = TRY(parse_launch_tweaks(a));
    return launch_tweaks_check_to_json(classify_launch_args(t));
  });
  register_command("launch_tweaks_set", tweaks_set);
  register_command("launch_tweaks_disable", tweaks_disable);
  // Only raises a flag and starts nothing: the launch has to be requested by a separate command.
  // The stored tweaks are not touched.
  register_command("launch_tweaks_skip_once", [](const Args&, Context&) -> Result<ordered_json> {
    skip_launch_tweaks_once.store(true);
    launcher_log_write(
        "Параметры запуска: игрок выбрал «Запустить без моих параметров» (один раз)");
    return ordered_json();
  });
  // Works like launch_tweaks_skip_once, with a flag of its own, so agreeing to the memory warning
  // doesn't also drop the tweaks.
  register_command("launcher_memory_confirm", [](const Args&, Context&) -> Result<ordered_json> {
    skip_memory_check_once.store(true);
    launcher_log_write("Память: игрок выбрал «Всё равно запустить»");
    return ordered_json();
  });
}

}  // namespace vorn::cmd
