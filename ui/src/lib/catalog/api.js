// The content catalogue's commands: searches, project pages, installs into an instance and
// modpacks. Each operation is one call; answers and failures are the launcher's;
// `catalogCommands(exec)` sends them through another exec.
import { invoke } from '../bridge.js';

export const catalogCommands = (exec = invoke) => ({
  search: (request) => exec('content_search', { request }),
  categories: (projectType) => exec('content_categories', { projectType }),
  gameVersions: () => exec('content_game_versions'),
  target: (rowId) => exec('content_target', { rowId }),
  installedDetails: (rowId) => exec('content_installed_details', { rowId }),
  install: (rowId, projectId, projectType, versionId = null) =>
    exec('content_install', { rowId, projectId, projectType, versionId }),
  remove: (rowId, projectId) => exec('content_remove', { rowId, projectId }),
  datapackPlan: (rowId, projectId) => exec('datapack_plan', { rowId, projectId }),
  datapackInstall: (rowId, projectId, world) => exec('datapack_install', { rowId, projectId, world }),
  project: (projectId) => exec('content_project', { projectId }),
  projectVersions: (projectId) => exec('content_project_versions', { projectId }),
  modpackVersions: (projectId) => exec('modpack_versions', { projectId }),
  modpackInstall: (projectId, title, versionId) => exec('modpack_install', { projectId, title, versionId })
});

export const CatalogApi = catalogCommands();
