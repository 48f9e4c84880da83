// The launcher gateway: the launcher's own settings record and its one writer, the game versions
// (catalogue, install, launch, official updates) and the folder openers several screens offer.
import { invoke } from './bridge.js';

export const HOME_PERSIST_EVENT = 'vorn-home-persist-updated';

export class CommandRunner {
  constructor(exec = invoke) {
    this.exec = exec;
  }
  run(command, args) {
    return this.exec(command, args);
  }
}

/** The folder openers that several screens offer. */
export const FolderOpeners = {
  launcher: () => invoke('launcher_open_data_folder'),
  minecraft: () => invoke('launcher_open_minecraft_game_folder'),
  logs: () => invoke('launcher_open_log_folder'),
  version: (versionId) => invoke('launcher_open_version_folder', { versionId })
};

let persistChain = Promise.resolve();

/**
 * Applies a patch to the stored launcher settings: loads them, applies the patch, saves the
 * whole record and tells the other views. Writes run one after another, so two views that save
 * different fields never undo each other. Resolves with the saved record.
 */
export function savePersist(patch, exec = invoke) {
  const gateway = new LauncherGateway(new CommandRunner(exec));
  const run = persistChain.then(async () => {
    const stored = await gateway.loadPersist();
    const state = { ...stored, ...patch };
    await gateway.savePersist(state);
    if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(HOME_PERSIST_EVENT));
    return state;
  });
  persistChain = run.catch(() => {});
  return run;
}

export class LauncherGateway {
  constructor(runner) {
    this.runner = runner;
  }
  loadPersist = () => this.runner.run('home_load');
  savePersist = (state) => this.runner.run('home_save', { state });
  isVersionInstalled = (versionId) => this.runner.run('launcher_version_installed', { versionId });
  installedVersionIds = () => this.runner.run('launcher_installed_version_ids');
  installVanillaVersion = (versionId) => this.runner.run('minecraft_install_vanilla', { versionId });
  launchVanilla = (versionId, nick) => this.runner.run('minecraft_launch_vanilla', { versionId, nick });
  applyOfficialVersionUpdate = (baseVersionId) =>
    this.runner.run('minecraft_apply_official_version_update', { baseVersionId });
  declineOfficialVersionUpdate = (baseVersionId, remoteSha1) =>
    this.runner.run('minecraft_decline_official_version_update', { baseVersionId, remoteSha1 });
  loadVersionCatalog = (forceRefresh = false) =>
    this.runner.run('minecraft_fetch_versions', { forceRefresh });
  cancelMinecraftOperation = () => this.runner.run('minecraft_operation_cancel');
}

export class LauncherScreen {
  constructor(gateway) {
    for (const [name, fn] of Object.entries(gateway)) if (typeof fn === 'function') this[name] = fn;
  }
}

export function createLauncherScreen(exec = invoke) {
  return new LauncherScreen(new LauncherGateway(new CommandRunner(exec)));
}
