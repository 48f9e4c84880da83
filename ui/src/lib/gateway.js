// The launcher gateway through which pages call launcher commands, and the folder openers that
// several screens offer.
import { invoke } from './bridge.js';

export class CommandRunner {
  constructor(exec = invoke) {
    this.exec = exec;
  }
  run(command, args) {
    return this.exec(command, args);
  }
}

function folderOpeners(run) {
  return {
    launcher: () => run('launcher_open_data_folder'),
    minecraft: () => run('launcher_open_minecraft_game_folder'),
    logs: () => run('launcher_open_log_folder'),
    skins: () => run('skins_open_folder'),
    version: (versionId) => run('launcher_open_version_folder', { versionId }),
    instance: (rowId, relativePath = null) => run('instances_browse_reveal', { rowId, relativePath })
  };
}

/** The folder openers that several screens offer. */
export const FolderOpeners = folderOpeners((command, args) => invoke(command, args));

export class LauncherGateway {
  constructor(runner) {
    this.runner = runner;
  }
  loadPersist = () => this.runner.run('home_load');
  savePersist = (state) => this.runner.run('home_save', { state });
  #folders = folderOpeners((command, args) => this.runner.run(command, args));
  openLauncherDataFolder = () => this.#folders.launcher();
  openMinecraftGameFolder = () => this.#folders.minecraft();
  isVersionInstalled = (versionId) => this.runner.run('launcher_version_installed', { versionId });
  installedVersionIds = () => this.runner.run('launcher_installed_version_ids');
  openVersionFolder = (versionId) => this.#folders.version(versionId);
  installVanillaVersion = (versionId) => this.runner.run('minecraft_install_vanilla', { versionId });
  launchVanilla = (versionId, nick) => this.runner.run('minecraft_launch_vanilla', { versionId, nick });
  applyOfficialVersionUpdate = (baseVersionId) =>
    this.runner.run('minecraft_apply_official_version_update', { baseVersionId });
  declineOfficialVersionUpdate = (baseVersionId, remoteSha1) =>
    this.runner.run('minecraft_decline_official_version_update', { baseVersionId, remoteSha1 });
  loadVersionCatalog = (forceRefresh = false) =>
    this.runner.run('minecraft_fetch_versions', { forceRefresh });
  listSystemJava = (refresh = false) => this.runner.run('java_list_system_installations', { refresh });
  listBundledJava = () => this.runner.run('java_list_bundled_runtimes');
  removeBundledJava = (metaKey) => this.runner.run('java_remove_bundled_runtime', { metaKey });
  openBundledJavaFolder = (metaKey) => this.runner.run('java_open_bundled_runtime_folder', { metaKey });
  installJavaRuntime = (metaKey) => this.runner.run('java_install_runtime', { metaKey });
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
