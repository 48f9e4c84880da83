// The accounts' commands: the stored accounts, signing in and out.
import { invoke } from '../bridge.js';

export const AccountsApi = {
  list: () => invoke('accounts_list'),
  remove: (uuid) => invoke('accounts_remove', { uuid }),
  login: (page) => invoke('accounts_login', { page }),
  cancelLogin: () => invoke('accounts_login_cancel'),
  elyLogin: (username, password, totp) => invoke('accounts_ely_login', { username, password, totp })
};
