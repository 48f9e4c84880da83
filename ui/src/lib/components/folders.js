// The folder openers that several screens offer.
import { invoke } from '../bridge.js';

export const FolderOpeners = {
  launcher: () => invoke('launcher_open_data_folder'),
  minecraft: () => invoke('launcher_open_minecraft_game_folder'),
  logs: () => invoke('launcher_open_log_folder'),
  skins: () => invoke('skins_open_folder'),
  version: (versionId) => invoke('launcher_open_version_folder', { versionId }),
  instance: (rowId, relativePath = null) => invoke('instances_browse_reveal', { rowId, relativePath })
};
