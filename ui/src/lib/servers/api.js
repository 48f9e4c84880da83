// The server catalogue's commands.
import { invoke } from '../bridge.js';

export const ServersApi = {
  search: (request) => invoke('servers_search', { request }),
  details: (projectId) => invoke('servers_details', { projectId })
};
