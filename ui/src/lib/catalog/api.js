// The content catalogue's commands: searches, project pages, installs into an instance and
// modpacks. Each operation is one call; answers and failures are the launcher's.
import { invoke } from '../bridge.js';

export const CatalogApi = {
  search: (request) => invoke('content_search', { request }),
  categories: (projectType) => invoke('content_categories', { projectType }),
  gameVersions: () => invoke('content_game_versions'),
  target: (rowId) => invoke('content_target', { rowId }),
  installedDetails: (rowId) => invoke('content_installed_details', { rowId }),
  install: (rowId, projectId, projectType, versionId = null) =>
    invoke('content_install', { rowId, projectId, projectType, versionId }),
  remove: (rowId, projectId) => invoke('content_remove', { rowId, projectId }),
  datapackPlan: (rowId, projectId) => invoke('datapack_plan', { rowId, projectId }),
  datapackInstall: (rowId, projectId, world) => invoke('datapack_install', { rowId, projectId, world }),
  project: (projectId) => invoke('content_project', { projectId }),
  projectVersions: (projectId) => invoke('content_project_versions', { projectId }),
  modpackVersions: (projectId) => invoke('modpack_versions', { projectId }),
  modpackInstall: (projectId, title, versionId) => invoke('modpack_install', { projectId, title, versionId })
};
