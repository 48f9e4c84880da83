// The settings dialog's commands beside the launcher gateway's settings record: the computer's
// memory, the Java runtimes, vendors and updates, the launch tweaks, the controls-copy
// preference, the game folder's place and the Discord status. `settingsCommands(exec)` sends
// them through another exec.
import { invoke } from '../bridge.js';
import { CommandRunner } from '../gateway.js';

export const settingsCommands = (exec = invoke) => ({
  systemMemoryMb: () => exec('system_memory_mb'),
  listSystemJava: (refresh = false) => exec('java_list_system_installations', { refresh }),
  listBundledJava: () => exec('java_list_bundled_runtimes'),
  removeBundledJava: (metaKey) => exec('java_remove_bundled_runtime', { metaKey }),
  openBundledJavaFolder: (metaKey) => exec('java_open_bundled_runtime_folder', { metaKey }),
  installJavaRuntime: (metaKey) => exec('java_install_runtime', { metaKey }),
  javaVendors: () => exec('java_list_vendors'),
  installJavaVendor: (vendor, major) => exec('java_install_vendor', { vendor, major }),
  checkJavaUpdates: () => exec('java_updates_check_now'),
  launchTweaks: () => exec('launch_tweaks_get'),
  checkLaunchTweaks: (tweaks) => exec('launch_tweaks_check', { tweaks }),
  setLaunchTweaks: (tweaks) => exec('launch_tweaks_set', { tweaks }),
  disableLaunchTweaks: () => exec('launch_tweaks_disable'),
  transferPrefs: () => exec('transfer_prefs'),
  setCopyControls: (enabled) => exec('transfer_set_copy_controls', { enabled }),
  storageInfo: () => exec('storage_info'),
  pickStorageFolder: (title, accept, cancel) => exec('storage_pick_folder', { title, accept, cancel }),
  planStorageMove: (target) => exec('storage_plan_move', { target }),
  moveStorage: (target) => exec('storage_move', { target }),
  cancelStorageMove: () => exec('storage_move_cancel')
});

export const SettingsApi = settingsCommands();

/** The Discord status: every saved setting refreshes it. */
export class DiscordPresence {
  constructor(runner = new CommandRunner()) {
    this.runner = runner;
  }

  sync() {
    return this.runner.run('discord_presence_sync');
  }
}
