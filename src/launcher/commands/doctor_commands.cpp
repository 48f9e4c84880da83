// The crash doctor dialog's commands: the pending diagnosis and its fixes.
#include "launcher/commands/answers.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/content/content_deps.h"
#include "launcher/launch/crash_doctor.h"

namespace vorn::cmd {

void register_doctor_commands() {
  // An empty optional becomes a default-built ordered_json, which is JSON null, so the window
  // reads null as "no diagnosis pending". Clearing the diagnosis is left to doctor_dismiss.
  register_command("doctor_last_crash", [](const Args&, Context&) -> Result<ordered_json> {
    auto d = pending_crash();
    return d ? serialize_crash_diagnosis(*d) : ordered_json();
  });
  register_command("doctor_dismiss", [](const Args&, Context&) -> Result<ordered_json> {
    clear_pending_crash();
    return ordered_json();
  });
  register_command("doctor_fix_java", [](const Args& a, Context&) {
    return null_answer(doctor_fix_java(a.trimmed("rowId")));
  });
  register_command("doctor_remove_mod_file", [](const Args& a, Context&) {
    return null_answer(doctor_remove_mod_file(a.trimmed("rowId"), a.trimmed("fileName")));
  });
  // The doctor gets the install as a callback, so only this handler needs ctx.app. The lambda
  // captures ctx by reference and is valid only while the handler runs: it must not be stored or
  // called later. TRY returns a failed fix as the command's error.
  register_command("doctor_install_mod", [](const Args& a, Context& ctx) -> Result<ordered_json> {
    // The catalogue's install, seen here and not from the doctor.
    const auto install = [&](const std::string& row, const std::string& project) {
      return install_missing_mod(ctx.app, row, project);
    };
    return ordered_json(TRY(doctor_install_mod(a.trimmed("rowId"), a.trimmed("modId"), install)));
  });
}

}  // namespace vorn::cmd
