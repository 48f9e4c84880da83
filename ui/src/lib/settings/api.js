// The settings dialog's own commands beside the launcher gateway (settings record, folders and
// Java runtimes): the computer's memory, the Discord status, Java vendors and updates, the launch
// tweaks and the controls-copy preference.
import { invoke } from '../bridge.js';
import { CommandRunner } from '../gateway.js';

export const SettingsApi = {
  systemMemoryMb: () => invoke('system_memory_mb'),
  javaVendors: () => invoke('java_list_vendors'),
  installJavaVendor: (vendor, major) => invoke('java_install_vendor', { vendor, major }),
  checkJavaUpdates: () => invoke('java_updates_check_now'),
  launchTweaks: () => invoke('launch_tweaks_get'),
  checkLaunchTweaks: (tweaks) => invoke('launch_tweaks_check', { tweaks }),
  setLaunchTweaks: (tweaks) => invoke('launch_tweaks_set', { tweaks }),
  disableLaunchTweaks: () => invoke('launch_tweaks_disable'),
  transferPrefs: () => invoke('transfer_prefs'),
  setCopyControls: (enabled) => invoke('transfer_set_copy_controls', { enabled })
};

/** The Discord status: every saved setting refreshes it. */
export class DiscordPresence {
  constructor(runner = new CommandRunner()) {
    this.runner = runner;
  }

  sync() {
    return this.runner.run('discord_presence_sync');
  }
}
